// The simulated drive's ATA model, driven directly with AtaExchanges.
#include "sim/Drive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>
#include <stdexcept>
#include <string>

namespace {

// Command fills every data buffer with this byte, so any byte that still equals it after an answer
// was not written by the drive.
constexpr uint8_t kUntouched = 0xEE;  // what the host's buffer holds before the drive writes

// The drive path that every description here gives, and that DriveOf looks up.
const char* kPath = "\\\\.\\PhysicalDrive0";

std::unique_ptr<sim::Machine> MachineWith(const std::string& keys) {
    return sim::Machine::FromText("[drive]\npath = \\\\.\\PhysicalDrive0\n" + keys, QB_SOURCE_DIR "/tests/fixtures");
}

// The result of FindAs is dereferenced unchecked, so the machine must hold a drive at kPath.
sim::Drive& DriveOf(const sim::Machine& machine) { return *machine.FindAs<sim::Drive>(kPath); }

// A nonzero inLength gives a data-in phase with a buffer of that size, and zero gives no data
// phase and an empty buffer. For example, Command(0xEC) is an IDENTIFY with a 512-byte in buffer.
sim::AtaExchange Command(uint8_t command, uint8_t features = 0, size_t inLength = 512) {
    sim::AtaExchange exchange;
    exchange.current.command = command;
    exchange.current.features = features;
    exchange.phase = inLength ? sim::DataPhase::In : sim::DataPhase::None;
    exchange.data.assign(inLength, kUntouched);
    return exchange;
}

sim::AtaExchange Smart(uint8_t features, size_t inLength = 512) {
    // A S.M.A.R.T. command: 0xB0 with lbaMid 0x4F and lbaHigh 0xC2, which the drive demands. The
    // features byte picks the subcommand, with 0xD0 reading data, 0xD1 reading thresholds and 0xD8
    // enabling operations.
    sim::AtaExchange exchange = Command(0xB0, features, inLength);
    exchange.current.lbaMid = 0x4F;
    exchange.current.lbaHigh = 0xC2;
    return exchange;
}

template <class Bytes>
uint16_t Word(const Bytes& page, int word) {
    // Reads ATA word `word` little-endian from bytes 2w and 2w+1; word 100, for example, is bytes
    // 200 (low) and 201 (high).
    return static_cast<uint16_t>(page[2 * word] | page[2 * word + 1] << 8);
}

template <class Bytes>
uint8_t Sum(const Bytes& page) {
    // Sums the first 512 bytes modulo 256, so a page whose checksum byte is right sums to 0.
    return static_cast<uint8_t>(std::accumulate(page.begin(), page.begin() + 512, 0u));
}

// Copies a page into a vector so it compares directly with an exchange's data.
std::vector<uint8_t> Bytes(const sim::AtaPage& page) { return {page.begin(), page.end()}; }

// Runs one command on the drive of a machine and returns the exchange as answered.
sim::AtaExchange Answer(sim::Machine& machine, sim::AtaExchange exchange) {
    // ExecuteAta answers in place. Answer takes the exchange by value, so the caller's copy keeps
    // its original buffer for comparison.
    DriveOf(machine).ExecuteAta(machine, exchange);
    return exchange;
}

TEST(DriveIdentifyPage, WordsComeFromTheProfile) {
    sim::DriveProfile profile;
    profile.model = "KORVANE KR256";
    profile.serial = "KV01";
    profile.firmware = "KRA1";
    profile.additionalProductId = "QTR05A01";
    profile.lba28 = 0x0FFFFFFF;
    profile.lba48 = 500118192;
    profile.worldWideName = 0x5001B44A7C3D2E1F;
    const sim::AtaPage page = sim::BuildIdentifyPage(profile);

    // ATA strings: two characters a word, swapped, padded with blanks.
    EXPECT_EQ(std::string(page.begin() + 20, page.begin() + 40), "VK10                ");
    // The firmware "KRA1" is in words 23 to 26 (bytes 46 to 53) and reads "RK1A".
    EXPECT_EQ(std::string(page.begin() + 46, page.begin() + 54), "RK1A    ");
    // The model takes words 27 to 46. "KORVANE KR256" splits into KO RV AN "E " KR 25 "6 ", and
    // swapping each pair gives the expected text.
    EXPECT_EQ(std::string(page.begin() + 54, page.begin() + 94), "OKVRNA ERK52 6" + std::string(26, ' '));
    // additionalProductId goes to words 170 to 173 (bytes 340 to 347), so "QTR05A01" reads
    // "TQ0RA510".
    EXPECT_EQ(std::string(page.begin() + 340, page.begin() + 348), "TQ0RA510");
    // lba28 0x0FFFFFFF is split into words 60 and 61, low word first: 0xFFFF, then 0x0FFF.
    EXPECT_EQ(Word(page, 60), 0xFFFF);
    EXPECT_EQ(Word(page, 61), 0x0FFF);
    // Bit 10 of words 83 and 86 is set while supports48Bit keeps its default; the 28-bit-only
    // cases in ProfileCases clear it.
    EXPECT_EQ(Word(page, 83) & 0x0400, 0x0400);
    EXPECT_EQ(Word(page, 86) & 0x0400, 0x0400);
    // lba48 500118192 is 0x1DCF32B0, so words 100 to 103 hold 0x32B0, 0x1DCF, 0 and 0, least
    // significant word first.
    EXPECT_EQ(Word(page, 100), 0x32B0);
    EXPECT_EQ(Word(page, 101), 0x1DCF);
    EXPECT_EQ(Word(page, 102), 0);
    EXPECT_EQ(Word(page, 103), 0);
    // The world wide name, most significant word first; the bytes as a host finds them.
    EXPECT_EQ(std::vector<uint8_t>(page.begin() + 216, page.begin() + 224),
              std::vector<uint8_t>({0x01, 0x50, 0x4A, 0xB4, 0x3D, 0x7C, 0x1F, 0x2E}));
    // Along with the world wide name, word 87 has bit 8 set.
    EXPECT_EQ(Word(page, 87) & 0x0100, 0x0100);
    // The default profile is non-rotating and reports 1 in word 217; the "rotating" case shows
    // 7200 there instead.
    EXPECT_EQ(Word(page, 217), 1);
    // Byte 510 holds the signature 0xA5, and byte 511 the checksum that makes the whole page sum
    // to 0.
    EXPECT_EQ(page[510], 0xA5);
    EXPECT_EQ(Sum(page), 0);
}

TEST(DriveIdentifyPage, ProfileCases) {
    struct Case {
        const char* name;
        std::function<void(sim::DriveProfile&)> change;
        int word;
        uint16_t expected;
    };
    using P = sim::DriveProfile;
    // Words 82 and 85 carry S.M.A.R.T. in bit 0 and security in bit 1, so with the default
    // S.M.A.R.T. support, security turns 0x0001 into 0x0003. Word 128 gets one bit per security
    // flag, each independent of the others. identifyWords are applied after everything else, which
    // is why 0x0109 survives. Word 28 is the model's second word, so "AB" leaves it pure padding,
    // and zero padding makes it 0.
    const Case cases[] = {
        {"no security", [](P&) {}, 128, 0x0000},
        {"security supported (82)", [](P& p) { p.security.supported = true; }, 82, 0x0003},
        {"security supported (128)", [](P& p) { p.security.supported = true; }, 128, 0x0001},
        {"security enabled (85)", [](P& p) { p.security.enabled = true; }, 85, 0x0003},
        {"security enabled (128)", [](P& p) { p.security.enabled = true; }, 128, 0x0002},
        {"locked", [](P& p) { p.security.locked = true; }, 128, 0x0004},
        {"frozen", [](P& p) { p.security.frozen = true; }, 128, 0x0008},
        {"count expired", [](P& p) { p.security.countExpired = true; }, 128, 0x0010},
        {"level maximum", [](P& p) { p.security.levelMaximum = true; }, 128, 0x0100},
        {"without S.M.A.R.T.", [](P& p) { p.smartSupported = false; }, 82, 0x0000},
        {"28-bit only (83)", [](P& p) { p.supports48Bit = false; }, 83, 0x4000},
        {"28-bit only (86)", [](P& p) { p.supports48Bit = false; }, 86, 0x0000},
        {"rotating", [](P& p) { p.nonRotating = false; }, 217, 7200},
        {"no signature", [](P& p) { p.identifySignature = false; }, 255, 0x0000},
        {"a word set last", [](P& p) { p.identifyWords = {{128, 0x0109}, {217, 0}}; }, 128, 0x0109},
        {"zero padding", [](P& p) { p.model = "AB"; p.textPadding = '\0'; }, 28, 0x0000},
    };
    for (const Case& c : cases) {
        sim::DriveProfile profile;
        // Each case starts from a default profile and changes one thing.
        c.change(profile);
        const sim::AtaPage page = sim::BuildIdentifyPage(profile);
        EXPECT_EQ(Word(page, c.word), c.expected) << c.name;
        // Without the signature, byte 510 and the checksum stay zero, so the page need not sum to
        // 0.
        if (profile.identifySignature) {
            EXPECT_EQ(Sum(page), 0) << c.name;
        }
    }
}

TEST(DriveDescription, ProfileKeys) {
    auto machine = MachineWith(R"(
model = " KR\x01 "
serial = "S\"1\\"
firmware = KRA10A01
text-padding = zeros
wwn = 0x5001B44A7C3D2E1F
security = supported enabled locked frozen expired maximum
non-rotating = no
smart = no
identify-signature = no
identify-word = 160 0x0FF0
command-time = 0.25
)");
    const sim::DriveProfile& p = DriveOf(*machine).Profile();
    EXPECT_EQ(p.model, std::string(" KR\x01 "));
    EXPECT_EQ(p.serial, "S\"1\\");
    EXPECT_EQ(p.firmware, "KRA10A01");
    EXPECT_EQ(p.textPadding, '\0');
    EXPECT_EQ(p.worldWideName, 0x5001B44A7C3D2E1Fu);
    EXPECT_TRUE(p.security.supported && p.security.enabled && p.security.locked && p.security.frozen &&
                p.security.countExpired && p.security.levelMaximum);
    EXPECT_FALSE(p.nonRotating);
    EXPECT_FALSE(p.smartSupported);
    EXPECT_FALSE(p.identifySignature);
    EXPECT_EQ(p.identifyWords, (std::vector<std::pair<int, uint16_t>>{{160, 0x0FF0}}));
    EXPECT_EQ(p.commandSeconds, 0.25);
}

TEST(DriveDescription, Capacities) {
    struct Case {
        const char* keys;
        uint32_t lba28;
        uint64_t lba48;
        bool supports48Bit;
    };
    // With no sectors line the capacities default to 0x0FFFFFFF and 500118192. A sector count sets
    // both, but lba28 is capped at 0x0FFFFFFF, as 0x1DCF32B0 shows. Turning 48-bit support off
    // leaves lba48 at 0, and lba28 or lba48 lines override the sector count.
    for (const Case& c : {Case{"", 0x0FFFFFFF, 500118192, true},
                          Case{"sectors = 1000000\n", 1000000, 1000000, true},
                          Case{"sectors = 0x1DCF32B0\n", 0x0FFFFFFF, 500118192, true},
                          Case{"sectors = 1000000\nsupports-48bit = no\n", 1000000, 0, false},
                          Case{"sectors = 1000000\nlba28 = 7\nlba48 = 9\n", 7, 9, true}}) {
        auto machine = MachineWith(c.keys);
        const sim::DriveProfile& p = DriveOf(*machine).Profile();
        EXPECT_EQ(p.lba28, c.lba28) << c.keys;
        EXPECT_EQ(p.lba48, c.lba48) << c.keys;
        EXPECT_EQ(p.supports48Bit, c.supports48Bit) << c.keys;
    }
}

TEST(DriveDescription, AttributeAndThresholdLines) {
    // Attribute fields are named and optional, and an attribute with id 0 is still kept as an
    // entry; a threshold line is an id followed by its value.
    auto machine = MachineWith(R"(
attribute = 0xE1 flags=0x0032 current=97 worst=95 raw=0xFFFFFFFFFFFF reserved=3
attribute = 0x00
attribute = 0x09 current=80
threshold = 0xE1 10
)");
    const sim::DriveProfile& p = DriveOf(*machine).Profile();
    ASSERT_EQ(p.attributes.size(), 3u);
    EXPECT_EQ(p.attributes[0].id, 0xE1);
    EXPECT_EQ(p.attributes[0].flags, 0x0032);
    EXPECT_EQ(p.attributes[0].current, 97);
    EXPECT_EQ(p.attributes[0].worst, 95);
    EXPECT_EQ(p.attributes[0].raw, 0xFFFFFFFFFFFFu);
    EXPECT_EQ(p.attributes[0].reserved, 3);
    EXPECT_EQ(p.attributes[1].id, 0);
    EXPECT_EQ(p.attributes[2].worst, 80);  // worst follows current when not given
    ASSERT_EQ(p.thresholds.size(), 1u);
    EXPECT_EQ(p.thresholds[0].id, 0xE1);
    EXPECT_EQ(p.thresholds[0].value, 10);
}

TEST(DriveSmartPages, EntriesRevisionAndChecksum) {
    sim::DriveProfile profile;
    // The 0x00 attribute keeps its slot, so it becomes a zeroed entry between the other two.
    profile.attributes = {{0x09, 0x0032, 100, 99, 0x0000123456789ABC, 7}, {0x00}, {0xE1, 0, 1, 2, 64, 0}};
    profile.thresholds = {{0x09, 0}, {0xE1, 10}};
    const sim::AtaPage data = sim::BuildSmartDataPage(profile);
    // The page starts with revision 0x0010 in word 0. Entries of 12 bytes follow from byte 2: id,
    // flags low and high, current, worst, six raw bytes least significant first, and reserved.
    EXPECT_EQ(Word(data, 0), 0x0010);
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 2, data.begin() + 14),
              std::vector<uint8_t>({0x09, 0x32, 0x00, 100, 99, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 7}));
    EXPECT_EQ(data[14], 0x00);  // the gap
    // The third entry starts at byte 2 + 2 × 12 = 26, so its raw value's low byte, 64, is at byte
    // 26 + 5 = 31.
    EXPECT_EQ(data[26], 0xE1);
    EXPECT_EQ(data[31], 64);
    EXPECT_EQ(Sum(data), 0);

    const sim::AtaPage thresholds = sim::BuildSmartThresholdPage(profile);
    EXPECT_EQ(Word(thresholds, 0), 0x0010);
    // Threshold entries are 12 bytes too, with the id, the threshold and ten zeros. They follow
    // the thresholds list itself, so 0xE1 is second at byte 14, not lined up with the data page's
    // 26.
    EXPECT_EQ(std::vector<uint8_t>(thresholds.begin() + 2, thresholds.begin() + 28),
              std::vector<uint8_t>({0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE1, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Sum(thresholds), 0);
}

TEST(DriveModel, IdentifyFillsTheBufferAndIsLogged) {
    auto machine = MachineWith("model = KORVANE KR256\n");
    const std::vector<uint8_t> page = Bytes(sim::BuildIdentifyPage(DriveOf(*machine).Profile()));

    sim::AtaExchange exchange = Command(0xEC);
    // The device register goes out as it came in, so the host sees its 0xA0 again.
    exchange.current.device = 0xA0;
    exchange = Answer(*machine, exchange);
    EXPECT_EQ(exchange.ioctlError, 0u);
    EXPECT_EQ(exchange.bytesReturned, 512u);
    EXPECT_EQ(exchange.data, page);
    // 0x50 is the status of a completed command; aborted commands answer 0x51, with bit 0 set, and
    // error 0x04.
    EXPECT_EQ(exchange.currentOut.command, 0x50);
    EXPECT_EQ(exchange.currentOut.features, 0x00);
    EXPECT_EQ(exchange.currentOut.device, 0xA0);

    // The log keeps the command as sent, with its phase and buffer length, not the answer.
    ASSERT_EQ(DriveOf(*machine).AtaLog().size(), 1u);
    const sim::AtaRecord& record = DriveOf(*machine).AtaLog()[0];
    EXPECT_EQ(record.current.command, 0xEC);
    EXPECT_EQ(record.phase, sim::DataPhase::In);
    EXPECT_EQ(record.length, 512u);
}

TEST(DriveModel, DataInNeverPassesTheBuffer) {
    auto machine = MachineWith("");
    const std::vector<uint8_t> page = Bytes(sim::BuildIdentifyPage(DriveOf(*machine).Profile()));

    // A 256-byte buffer receives the first 256 bytes of the page, and the byte count says 256.
    sim::AtaExchange small = Answer(*machine, Command(0xEC, 0, 256));
    EXPECT_EQ(small.bytesReturned, 256u);
    EXPECT_EQ(small.data, std::vector<uint8_t>(page.begin(), page.begin() + 256));

    // A 1024-byte buffer receives the 512-byte page only; every byte after it keeps kUntouched.
    sim::AtaExchange large = Answer(*machine, Command(0xEC, 0, 1024));
    EXPECT_EQ(large.bytesReturned, 512u);
    EXPECT_TRUE(std::equal(page.begin(), page.end(), large.data.begin()));
    EXPECT_EQ(large.data[512], kUntouched);
    EXPECT_EQ(large.data[1023], kUntouched);

}

// A command sent with a data phase its protocol does not have is aborted and moves no data.
TEST(DriveModel, PhaseMismatchesAreAborted) {
    auto machine = MachineWith("");
    const struct {
        const char* name;
        sim::AtaExchange exchange;
        sim::DataPhase phase;
    } cases[] = {
        {"IDENTIFY without data", Command(0xEC, 0, 0), sim::DataPhase::None},
        {"IDENTIFY with data out", Command(0xEC), sim::DataPhase::Out},
        {"READ DATA without data", Smart(0xD0, 0), sim::DataPhase::None},
        {"READ THRESHOLDS with data out", Smart(0xD1), sim::DataPhase::Out},
        {"ENABLE OPERATIONS with data in", Smart(0xD8), sim::DataPhase::In},
        {"ENABLE OPERATIONS with data out", Smart(0xD8), sim::DataPhase::Out},
    };
    // Each case is copied because cases is const and the loop overwrites the phase.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer was built for the command's own phase, and only the phase is changed to a
        // wrong one.
        c.exchange.phase = c.phase;
        const sim::AtaExchange answered = Answer(*machine, c.exchange);
        EXPECT_EQ(answered.currentOut.command, 0x51);
        EXPECT_EQ(answered.currentOut.features, 0x04);
        EXPECT_EQ(answered.bytesReturned, 0u);
        EXPECT_EQ(answered.data, c.exchange.data) << "the host's buffer stays as it was";
    }
}

// S.M.A.R.T. supported but disabled: the pages are refused until ENABLE OPERATIONS.
TEST(DriveModel, DisabledSmartReadsNoPagesUntilEnabled) {
    // smart = disabled leaves S.M.A.R.T. supported but off, so the data and threshold reads are
    // refused until an ENABLE OPERATIONS.
    auto machine = MachineWith("smart = disabled\nattribute = 0x09 raw=5\n");
    const sim::AtaPage identify = sim::BuildIdentifyPage(DriveOf(*machine).Profile());
    EXPECT_EQ(Word(identify, 82) & 1, 1) << "supported";
    EXPECT_EQ(Word(identify, 85) & 1, 0) << "not enabled";
    for (uint8_t features : {0xD0, 0xD1}) {
        const sim::AtaExchange refused = Answer(*machine, Smart(features));
        EXPECT_EQ(refused.currentOut.command, 0x51) << int(features);
        EXPECT_EQ(refused.bytesReturned, 0u) << int(features);
    }
    // ENABLE OPERATIONS has no data phase, hence its empty buffer.
    EXPECT_EQ(Answer(*machine, Smart(0xD8, 0)).currentOut.command, 0x50);
    for (uint8_t features : {0xD0, 0xD1}) {
        const sim::AtaExchange read = Answer(*machine, Smart(features));
        EXPECT_EQ(read.currentOut.command, 0x50) << int(features);
        EXPECT_EQ(read.bytesReturned, 512u) << int(features);
    }
    // A page built from Profile() now shows bit 0 of word 85, so enabling changed the drive's own
    // profile.
    EXPECT_EQ(Word(sim::BuildIdentifyPage(DriveOf(*machine).Profile()), 85) & 1, 1) << "IDENTIFY reports it enabled";
}

// The request's time-out: a command that takes longer fails with ERROR_SEM_TIMEOUT after the
// time-out, returns nothing, and has still reached the drive.
TEST(DriveModel, CommandsPastTheirTimeOutFail) {
    auto machine = MachineWith("command-time = 2\n");
    struct Case {
        double timeout;
        DWORD error;
        uint32_t bytes;
        double seconds;
    };
    // With a command time of 2 s, time-outs of 3 and 2 both succeed after 2 s, so a time-out equal
    // to the command time is enough. A time-out of 1.5 fails at 1.5 s with no bytes.
    for (const Case& c : {Case{3, 0, 512, 2}, Case{2, 0, 512, 2}, Case{1.5, ERROR_SEM_TIMEOUT, 0, 1.5}}) {
        SCOPED_TRACE(c.timeout);
        sim::AtaExchange command = Command(0xEC);
        command.timeoutSeconds = c.timeout;
        const double before = machine->Clock().Seconds();
        const sim::AtaExchange answered = Answer(*machine, command);
        EXPECT_EQ(answered.ioctlError, c.error);
        EXPECT_EQ(answered.bytesReturned, c.bytes);
        EXPECT_NEAR(machine->Clock().Seconds() - before, c.seconds, 1e-6);
    }
    // Every command is logged, the timed-out one too.
    EXPECT_EQ(DriveOf(*machine).AtaLog().size(), 3u);
}

TEST(DriveModel, SmartNeedsItsSignatureAndKnownFeatures) {
    auto machine = MachineWith("attribute = 0x09 raw=5\nthreshold = 0x09 3\n");
    const sim::DriveProfile& profile = DriveOf(*machine).Profile();
    const std::vector<uint8_t> data = Bytes(sim::BuildSmartDataPage(profile));
    const std::vector<uint8_t> thresholds = Bytes(sim::BuildSmartThresholdPage(profile));
    struct Case {
        uint8_t features, mid, high;
        uint8_t status, error;
        const std::vector<uint8_t>* page;  // null: nothing transferred
    };
    // Only the pair 0x4F/0xC2 is accepted; zeros, a half-right pair and the swapped pair are all
    // aborted. 0xDA is refused even with the right pair. In every case the answer echoes lbaMid
    // and lbaHigh as they were sent.
    for (const Case& c : {Case{0xD8, 0x4F, 0xC2, 0x50, 0x00, nullptr},
                          Case{0xD0, 0x4F, 0xC2, 0x50, 0x00, &data},
                          Case{0xD1, 0x4F, 0xC2, 0x50, 0x00, &thresholds},
                          Case{0xD0, 0x00, 0x00, 0x51, 0x04, nullptr},
                          Case{0xD0, 0x4F, 0x00, 0x51, 0x04, nullptr},
                          Case{0xD0, 0xC2, 0x4F, 0x51, 0x04, nullptr},
                          Case{0xD8, 0x00, 0xC2, 0x51, 0x04, nullptr},
                          Case{0xDA, 0x4F, 0xC2, 0x51, 0x04, nullptr}}) {
        // 0xD8 carries no data, so it gets no buffer, while every other case gets 512 bytes.
        sim::AtaExchange exchange = Smart(c.features, c.features == 0xD8 ? 0 : 512);
        exchange.current.lbaMid = c.mid;
        exchange.current.lbaHigh = c.high;
        exchange = Answer(*machine, exchange);
        const std::string name = "features " + std::to_string(c.features) + " mid " + std::to_string(c.mid) +
                                 " high " + std::to_string(c.high);
        EXPECT_EQ(exchange.currentOut.command, c.status) << name;
        EXPECT_EQ(exchange.currentOut.features, c.error) << name;
        EXPECT_EQ(exchange.currentOut.lbaMid, c.mid) << name;
        EXPECT_EQ(exchange.currentOut.lbaHigh, c.high) << name;
        if (c.page) {
            EXPECT_EQ(exchange.bytesReturned, 512u) << name;
            EXPECT_EQ(exchange.data, *c.page) << name;
        } else {
            EXPECT_EQ(exchange.bytesReturned, 0u) << name;
            // An aborted command leaves the whole buffer as Command filled it.
            EXPECT_EQ(exchange.data, std::vector<uint8_t>(exchange.data.size(), kUntouched)) << name;
        }
    }
}

TEST(DriveModel, OtherCommandsAndUnsupportedSmartAreAborted) {
    auto machine = MachineWith("smart = no\n");
    // 0xE7 and 0x25 are not handled, and with smart = no the S.M.A.R.T. commands are refused too;
    // each is still logged.
    for (sim::AtaExchange exchange : {Command(0xE7, 0, 0), Command(0x25, 0, 512), Smart(0xD0), Smart(0xD8, 0)}) {
        exchange = Answer(*machine, exchange);
        EXPECT_EQ(exchange.currentOut.command, 0x51);
        EXPECT_EQ(exchange.currentOut.features, 0x04);
        EXPECT_EQ(exchange.bytesReturned, 0u);
    }
    EXPECT_EQ(DriveOf(*machine).AtaLog().size(), 4u);
}

TEST(DriveModel, PagesFromFilesEqualTheBuiltOnes) {
    // kr256-fields describes the drive by its fields, and kr256-pages gives the same drive's pages
    // as files.
    auto fields = sim::Machine::Load(QB_SOURCE_DIR "/tests/fixtures/kr256-fields.machine");
    auto pages = sim::Machine::Load(QB_SOURCE_DIR "/tests/fixtures/kr256-pages.machine");
    const sim::DriveProfile& profile = DriveOf(*fields).Profile();
    // Without a loaded IDENTIFY page, the comparison below would compare two built pages.
    ASSERT_TRUE(DriveOf(*pages).Profile().identifyPage.has_value());

    for (const sim::AtaExchange& command : {Command(0xEC), Smart(0xD0), Smart(0xD1)}) {
        const sim::AtaExchange built = Answer(*fields, command);
        const sim::AtaExchange loaded = Answer(*pages, command);
        EXPECT_EQ(loaded.bytesReturned, 512u);
        EXPECT_EQ(loaded.data, built.data) << "command " << int(command.current.command) << " features "
                                           << int(command.current.features);
    }
    // The committed pages are what the builders make of the fixture's fields.
    EXPECT_EQ(Answer(*pages, Command(0xEC)).data, Bytes(sim::BuildIdentifyPage(profile)));
    EXPECT_EQ(Answer(*pages, Smart(0xD0)).data, Bytes(sim::BuildSmartDataPage(profile)));
    EXPECT_EQ(Answer(*pages, Smart(0xD1)).data, Bytes(sim::BuildSmartThresholdPage(profile)));
}

TEST(DriveModel, AGivenPageWinsOverTheFields) {
    // The identify-page file wins over the model line, but the attribute line still feeds the
    // S.M.A.R.T. data page.
    auto machine = MachineWith("identify-page = kr256-identify.bin\nmodel = SOMETHING ELSE\nattribute = 0x05 raw=1\n");
    const sim::AtaExchange identify = Answer(*machine, Command(0xEC));
    // Bytes 54 to 59 come from the file's model, not from SOMETHING ELSE.
    EXPECT_EQ(std::string(identify.data.begin() + 54, identify.data.begin() + 60), "OKVRNA");
    // Pages not given as files are still built from the fields.
    EXPECT_EQ(Answer(*machine, Smart(0xD0)).data[2], 0x05);
}

// One command as answered: what a fault script makes of it. A request failed at the driver
// returns no registers.
struct Outcome {
    // The defaults are a clean IDENTIFY with no command-time: status 0x50, 512 bytes, checksum sum
    // 0, no virtual time. A default Outcome is the `ok` row of the fault table.
    DWORD ioctlError = 0;
    uint8_t status = 0x50;
    uint8_t error = 0;
    uint32_t bytes = 512;
    uint8_t sum = 0;
    double seconds = 0;

    // Compares every member, the seconds exactly.
    bool operator==(const Outcome&) const = default;
};

// Lets gtest print an Outcome when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    return out << "{ioctl " << o.ioctlError << ", status " << int(o.status) << ", error " << int(o.error) << ", bytes "
               << o.bytes << ", sum " << int(o.sum) << ", " << o.seconds << " s}";
}

Outcome RunTimed(sim::Machine& machine, const sim::AtaExchange& command) {
    // The seconds are virtual: they are read from the machine's clock before and after the
    // command.
    const double before = machine.Clock().Seconds();
    const sim::AtaExchange e = Answer(machine, command);
    // With an ioctl error the registers are not read, so status and error are 0 and no checksum is
    // taken.
    if (e.ioctlError) return {e.ioctlError, 0, 0, e.bytesReturned, 0, machine.Clock().Seconds() - before};
    return {e.ioctlError, e.currentOut.command, e.currentOut.features, e.bytesReturned,
            e.bytesReturned == 512 ? Sum(e.data) : uint8_t(0), machine.Clock().Seconds() - before};
}

TEST(DriveFaults, EachKindForItsCount) {
    const Outcome ok;
    struct Case {
        const char* fault;
        Outcome first, later;  // the first two commands, then the third
    };
    // A fault without a count lasts for good, like always; "times 2" spoils the first two
    // commands. "from 3" starts at the third command, and a 0xB0 fault leaves IDENTIFY alone.
    // bad-checksum without a value makes the page sum 0x01. slow adds its seconds to a command
    // that otherwise takes none.
    const Case cases[] = {
        {"0xEC error 0x51 0x04 times 2", {0, 0x51, 0x04}, ok},
        {"0xEC error 0x51 0x04", {0, 0x51, 0x04}, {0, 0x51, 0x04}},
        {"0xEC error 0x51 0x04 always", {0, 0x51, 0x04}, {0, 0x51, 0x04}},
        {"0xEC no-data times 2", {0, 0x50, 0, 0}, ok},
        {"0xEC short-data 100 times 2", {0, 0x50, 0, 100}, ok},
        {"0xEC bad-checksum times 2", {0, 0x50, 0, 512, 0x01}, ok},
        {"0xEC bad-checksum 0x5A times 2", {0, 0x50, 0, 512, 0x5A}, ok},
        {"0xEC ioctl-error 50 times 2", {50, 0, 0, 0}, ok},
        {"0xEC slow 61 times 2", {0, 0x50, 0, 512, 0, 61}, ok},
        {"0xEC slow 0.5 times 2", {0, 0x50, 0, 512, 0, 0.5}, ok},
        {"0xB0 error 0x51 0x04 times 2", ok, ok},
        {"0xEC error 0x51 0x04 from 3", ok, {0, 0x51, 0x04}},
        {"0xEC error 0x51 0x04 from 3 times 1", ok, {0, 0x51, 0x04}},
        {"0xEC ioctl-error 50 from 3 always", ok, {50, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        auto machine = MachineWith(std::string("fault = ") + c.fault + "\n");
        EXPECT_EQ(RunTimed(*machine, Command(0xEC)), c.first) << c.fault;
        EXPECT_EQ(RunTimed(*machine, Command(0xEC)), c.first) << c.fault;
        EXPECT_EQ(RunTimed(*machine, Command(0xEC)), c.later) << c.fault;
        // Every command reaches the log, even one failed with an ioctl error.
        EXPECT_EQ(DriveOf(*machine).AtaLog().size(), 3u) << c.fault;
    }
}

TEST(DriveFaults, ShortAndMissingDataLeaveTheRestOfTheBuffer) {
    // The 0xB0 fault names no features, so it covers the S.M.A.R.T. data read too.
    auto machine = MachineWith("fault = 0xEC short-data 100 times 1\nfault = 0xB0 no-data\n");
    const sim::AtaExchange identify = Answer(*machine, Command(0xEC));
    // Byte 99, the last of the 100 bytes sent, comes from the page, while byte 100 onward keeps
    // kUntouched.
    EXPECT_EQ(identify.data[99], Bytes(sim::BuildIdentifyPage(DriveOf(*machine).Profile()))[99]);
    EXPECT_EQ(identify.data[100], kUntouched);
    EXPECT_EQ(Answer(*machine, Smart(0xD0)).data, std::vector<uint8_t>(512, kUntouched));
}

TEST(DriveFaults, FeaturesSelectAndFaultsCombine) {
    // "0xB0/0xD1" limits a fault to that feature, so the 0xD0 read is untouched. Faults on one
    // command stack: the first 0xD1 is aborted and moves no data. IDENTIFY takes 0.5 + 2 + 3 = 5.5
    // s, with both slow faults added to the command time.
    auto machine = MachineWith(R"(
fault = 0xB0/0xD1 error 0x51 0x04 times 1
fault = 0xB0/0xD1 no-data times 1
fault = 0xEC bad-checksum 0x5A
fault = 0xEC error 0x51 0x04
fault = 0xEC slow 2
fault = 0xEC slow 3
command-time = 0.5
)");
    EXPECT_EQ(RunTimed(*machine, Smart(0xD0)), (Outcome{0, 0x50, 0, 512, 0, 0.5}));
    EXPECT_EQ(RunTimed(*machine, Smart(0xD1)), (Outcome{0, 0x51, 0x04, 0, 0, 0.5}));
    // Both 0xD1 faults were used up after one command each, so the second read is clean.
    EXPECT_EQ(RunTimed(*machine, Smart(0xD1)), (Outcome{0, 0x50, 0, 512, 0, 0.5}));
    // An IDENTIFY that ends in error still sends its (spoilt) page.
    EXPECT_EQ(RunTimed(*machine, Command(0xEC)), (Outcome{0, 0x51, 0x04, 512, 0x5A, 5.5}));
}

// Another unit answers from the second IDENTIFY on, once: its page at once, though the drive is
// erasing, and the drive's own page before and after.
TEST(DriveFaults, AnotherUnitsPageFromTheKthCommandOn) {
    auto machine = MachineWith("fault = 0xEC other-page kr256-identify.bin from 2 times 1\n");
    auto pages = sim::Machine::Load(QB_SOURCE_DIR "/tests/fixtures/kr256-pages.machine");
    const std::vector<uint8_t> own = Bytes(sim::BuildIdentifyPage(DriveOf(*machine).Profile()));
    const std::vector<uint8_t> other = Bytes(*DriveOf(*pages).Profile().identifyPage);
    ASSERT_NE(own, other);
    EXPECT_EQ(Answer(*machine, Command(0xEC)).data, own);
    // Sets an erase an hour ahead, in ticks: kFrequency ticks per second times 3600 s.
    DriveOf(*machine).Security.eraseEndsAt = machine->Clock().Ticks() + 3600 * sim::VirtualClock::kFrequency;
    sim::AtaExchange identify = Command(0xEC);
    // With only 60 s to wait, an IDENTIFY that had to wait for the erase would time out.
    identify.timeoutSeconds = 60;
    const Outcome second = RunTimed(*machine, identify);
    // The other unit answers with a full page that sums to 0, taking no time despite the erase.
    EXPECT_EQ(second, (Outcome{0, 0x50, 0, 512, 0, 0}));
    EXPECT_EQ(Answer(*machine, Command(0xEC)).data, own) << "the drive waits for its erase, untimed";
}

TEST(DriveDescription, FaultsNameTheirLine) {
    struct Case {
        const char* keys;
        const char* expected;
    };
    const Case cases[] = {
        {"identify-page = page-511-bytes.bin", "'identify-page' must be a file of 512 bytes, not 511"},
        {"fault = 0xEC melt", "'fault' has no kind 'melt'"},
        {"fault = 0xEC", "'fault' needs a command and a kind: 0xEC"},
        {"fault = 0xEC error 0x51", "'fault' kind 'error' takes a status and an error value"},
        {"fault = 0xEC no-data 5", "'fault' kind 'no-data' takes nothing more"},
        {"fault = 0x1EC no-data", "'fault' takes a command from 0 to 255: 0x1EC"},
        {"fault = 0xEC no-data times 0", "'fault' takes a count of at least 1"},
        {"fault = 0xEC slow soon", "'fault' takes a number of seconds: soon"},
        {"fault = 0xEC ioctl-error 0", "'fault' takes an error code other than 0"},
        {"fault = 0xEC bad-checksum 0", "'fault' takes a sum other than 0"},
        {"fault = 0xEC no-data from 0", "'fault' takes a place of at least 1 after from"},
        {"fault = 0xEC other-page page-511-bytes.bin",
         "'fault' names a file of 511 bytes, not 512: page-511-bytes.bin"},
        {"fault = 0xEC other-page", "'fault' kind 'other-page' takes the name of a 512-byte file"},
        {"fault = 0xF4 bridge-answer 0x02 0x0B", "'fault' kind 'bridge-answer' takes a SCSI status, then a sense "
                                                 "key, ASC and ASCQ, then in and seconds, each pair optional"},
        {"fault = 0xF4 bridge-answer 0x08 in soon", "'fault' takes a number of seconds: soon"},
        {"model = 12345678901234567890123456789012345678901", "'model' is longer than 40 bytes"},
        {"serial = \"S\\q\"", "'serial' has a bad escape: \\q"},
        {"wwn = 5001B44A", "'wwn' takes 16 hexadecimal digits: 5001B44A"},
        {"security = supported hot", "'security' has no flag 'hot'"},
        {"miniport-data-length = never", "'miniport-data-length' takes moved or as-sent: never"},
        {"sat-data-length = never", "'sat-data-length' takes moved or as-sent: never"},
        {"geometry-bytes = 25", "'geometry-bytes' takes 0 to 24: 25"},
        {"text-padding = dots", "'text-padding' takes blanks or zeros: dots"},
        {"smart = maybe", "'smart' takes yes, no or disabled: maybe"},
        {"lba28 = 0x100000000", "'lba28' takes a number from 0 to 4294967295: 0x100000000"},
        {"identify-word = 255 0xA5A5", "'identify-word' takes a word number from 0 to 254: 255"},
        {"attribute = 0x09 colour=red", "'attribute' has no field 'colour=red'"},
        {"attribute = 0x09 raw=0x1000000000000", "'attribute' takes a raw value from 0 to 281474976710655: 0x1000000000000"},
        {"threshold = 0x09", "'threshold' takes an id and a threshold: 0x09"},
        {"model = A\nmodel = B", "'model' given twice"},
    };
    for (const Case& c : cases) {
        try {
            MachineWith(std::string(c.keys) + "\n");
            ADD_FAILURE() << "accepted: " << c.keys;
        } catch (const std::runtime_error& e) {
            // The key lines start at line 3, after the heading and the path.
            const int line = 3 + static_cast<int>(std::count(c.keys, c.keys + strlen(c.keys), '\n'));
            // FromText gets no name here, so messages begin "description:", then the line and the
            // section.
            EXPECT_EQ(e.what(), "description:" + std::to_string(line) + ": [drive] " + c.expected) << c.keys;
        }
    }
    // A page has room for 30 entries.
    std::string attributes;
    // Ids 1 to 31 make one attribute more than a page holds.
    for (int i = 1; i <= 31; ++i) attributes += "attribute = " + std::to_string(i) + "\n";
    EXPECT_THROW(MachineWith(attributes), std::runtime_error);
    // Dropping the first line leaves exactly 30 attributes, which are accepted.
    EXPECT_NO_THROW(MachineWith(attributes.substr(attributes.find('\n') + 1)));
}

}  // namespace
