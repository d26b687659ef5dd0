// The maker's firmware of the simulated drive, driven directly with AtaExchanges: the latched
// vendor-unique block and its data phase, the READ BUFFER pair keyed on the vendor signature,
// and the pages they answer with.
#include "sim/Drive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The one drive every machine in these tests declares, and the path DriveOf looks up.
const char* kPath = "\\\\.\\PhysicalDrive0";

std::unique_ptr<sim::Machine> MachineWith(const std::string& keys) {
    return sim::Machine::FromText("[drive]\npath = \\\\.\\PhysicalDrive0\n" + keys, QB_SOURCE_DIR "/tests/fixtures");
}

// Dereferences the lookup unchecked, relying on MachineWith always declaring a drive at kPath.
sim::Drive& DriveOf(const sim::Machine& machine) { return *machine.FindAs<sim::Drive>(kPath); }

// One command as the pass-through half would hand it over.
struct Step {
    // The command register; 0xFF carries the vendor-unique block and data phase, told apart by
    // features.
    uint8_t command;
    uint8_t features;
    sim::DataPhase phase;
    // Size of the data buffer in bytes, independent of count, so cases can make the two disagree.
    size_t length;
    // The sector count register, checked against length by the firmware.
    uint8_t count;
    VuCommandBytes block;  // the data of a 0xFC
    bool signature;        // READ BUFFER: the vendor signature in LBA low, mid, high
    // The expected outcome: true means the drive must answer 0x51 with 0x04 in features and return
    // no data.
    bool aborted;
};

constexpr auto In = sim::DataPhase::In;
constexpr auto Out = sim::DataPhase::Out;
constexpr auto None = sim::DataPhase::None;

// A vendor-unique block is one 512-byte data-out sector under features 0xFC.
Step Block(const VuCommandBytes& bytes, bool aborted = false) {
    return {0xFF, 0xFC, Out, 512, 1, bytes, false, aborted};
}
// The data phase that answers a latched block is features 0xFD; by default one 512-byte data-in
// sector.
Step Data(bool aborted, sim::DataPhase phase = In, size_t length = 512, uint8_t count = 1) {
    return {0xFF, 0xFD, phase, length, count, {}, false, aborted};
}
// READ BUFFER with a sector count of 0; features 0xFE is the first of the pair, 0x01 the page.
Step ReadBuffer(uint8_t features, bool aborted, bool signature = true) {
    return {0xE4, features, In, 512, 0, {}, signature, aborted};
}

// Builds the exchange from the step, runs it on the drive in place and returns it with the drive's
// registers, data and byte count.
sim::AtaExchange Send(sim::Machine& machine, const Step& step) {
    sim::AtaExchange exchange;
    exchange.current.command = step.command;
    exchange.current.features = step.features;
    exchange.current.sectorCount = step.count;
    exchange.current.device = 0x40;
    if (step.signature) {
        exchange.current.lbaLow = kEepromSignature[0];
        exchange.current.lbaMid = kEepromSignature[1];
        exchange.current.lbaHigh = kEepromSignature[2];
    }
    exchange.phase = step.phase;
    // The buffer is zeroed to the step's length, so a page read back holds only what the drive
    // wrote over the zeros.
    exchange.data.assign(step.length, 0);
    // Only a data-out step carries the block, copied to the front of the buffer; the block of any
    // other step is ignored.
    if (step.phase == Out) std::copy(step.block.begin(), step.block.end(), exchange.data.begin());
    DriveOf(machine).ExecuteAta(machine, exchange);
    return exchange;
}

// Each case gets its own machine, so the latched block and the first READ BUFFER carry over only
// between the steps of one case.
TEST(MakerFirmware, CommandSequences) {
    const struct {
        const char* name;
        const char* keys;
        std::vector<Step> steps;
    } cases[] = {
        {"block, then its page", "", {Block(kVuSataSpeed), Data(false)}},
        {"data phase without a block", "", {Data(true)}},
        {"unknown request code", "", {Block({0x30}, true), Data(true)}},
        {"request code with other parameters", "", {Block({0x0D, 0x52}, true)}},
        {"one block serves one data phase", "", {Block(kVuDriveInformation), Data(false), Data(true)}},
        {"a new block replaces the latched one", "", {Block(kVuFirmwareName), Block(kVuReservedSpace), Data(false)}},
        {"data phase sent as data-out", "", {Block(kVuDriveInformation), Data(true, Out), Data(true)}},
        {"data phase without data", "", {Block(kVuDriveInformation), Data(true, None, 0, 0)}},
        {"data phase of two blocks", "", {Block(kVuDriveInformation), Data(true, In, 1024, 2)}},
        {"data phase whose count disagrees", "", {Block(kVuDriveInformation), Data(true, In, 512, 2)}},
        {"block sent as data-in", "", {{0xFF, 0xFC, In, 512, 1, {}, false, true}}},
        {"block of two sectors", "", {{0xFF, 0xFC, Out, 1024, 2, kVuSataSpeed, false, true}}},
        {"other features", "", {{0xFF, 0x00, None, 0, 0, {}, false, true}}},
        {"another maker's drive", "maker-firmware = no\n", {Block(kVuSataSpeed, true), Data(true)}},
        {"READ BUFFER pair", "", {ReadBuffer(0xFE, false), ReadBuffer(0x01, false)}},
        {"page without the first", "", {ReadBuffer(0x01, true)}},
        {"first serves one page", "", {ReadBuffer(0xFE, false), ReadBuffer(0x01, false), ReadBuffer(0x01, true)}},
        {"without the signature", "", {ReadBuffer(0xFE, true, false), ReadBuffer(0x01, true)}},
        {"second with other features", "", {ReadBuffer(0xFE, false), ReadBuffer(0x02, true)}},
        {"READ BUFFER of another maker", "maker-firmware = no\n", {ReadBuffer(0xFE, true)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty keys string means a drive with maker-firmware on; the two cases for another
        // maker's drive replace it with maker-firmware = no.
        auto machine = MachineWith(*c.keys ? std::string(c.keys) : "maker-firmware = yes\n");
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = c.steps[i];
            const sim::AtaExchange exchange = Send(*machine, step);
            EXPECT_EQ(exchange.currentOut.command, step.aborted ? 0x51 : 0x50);
            EXPECT_EQ(exchange.currentOut.features, step.aborted ? 0x04 : 0x00);
            // A page comes back only from a data-in step that succeeded, and it is always a full
            // 512 bytes.
            const bool page = !step.aborted && step.phase == In;
            EXPECT_EQ(exchange.bytesReturned, page ? 512u : 0u);
        }
    }
}

TEST(MakerFirmware, PagesOfEachRequest) {
    auto machine = MachineWith(R"(maker-firmware = yes
firmware = KRA10A01
serial = KV2561234567890
wwn = 5002538E00000001
platform = QUASK
platform-version = 1.5
sata-speed = 2
reserved-space = -3
pcba = PB-0042
)");
    // A page takes two commands: the block latches the request and the data phase that follows
    // reads its page.
    auto page = [&](const VuCommandBytes& request) {
        Send(*machine, Block(request));
        return Send(*machine, Data(false)).data;
    };
    const std::vector<uint8_t> info = page(kVuDriveInformation);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data())), "QUASK");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + 16)), "1.5");
    // "AGING" and the text at 160 come from no key in the description, so they are fixed in the
    // information page.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.data() + 32)), "AGING");
    EXPECT_EQ(std::string(info.begin() + 160, info.begin() + 176), "1ST VACTABLESIZE");

    const std::vector<uint8_t> speed = page(kVuSataSpeed);
    EXPECT_EQ(std::string(speed.begin(), speed.begin() + 4), "TrVo");
    // sata-speed = 2 is stored at 0x10 as a little-endian 32-bit number.
    EXPECT_EQ(std::vector<uint8_t>(speed.begin() + 0x10, speed.begin() + 0x14), (std::vector<uint8_t>{2, 0, 0, 0}));
    const std::vector<uint8_t> reserved = page(kVuReservedSpace);
    EXPECT_EQ(std::vector<uint8_t>(reserved.begin() + 0x10, reserved.begin() + 0x14),
              (std::vector<uint8_t>{0xFD, 0xFF, 0xFF, 0xFF}));
    const std::vector<uint8_t> name = page(kVuFirmwareName);
    // The eight-character firmware name is followed by a NUL, checked as the ninth byte.
    EXPECT_EQ(std::string(name.begin(), name.begin() + 9), std::string("KRA10A01\0", 9));

    // The first READ BUFFER of the pair returns nothing the test needs; it only unlocks the page
    // read by the second.
    Send(*machine, ReadBuffer(0xFE, false));
    const std::vector<uint8_t> eeprom = Send(*machine, ReadBuffer(0x01, false)).data;
    EXPECT_EQ(std::vector<uint8_t>(eeprom.begin() + 0xB8, eeprom.begin() + 0xC0),
              (std::vector<uint8_t>{0x50, 0x02, 0x53, 0x8E, 0, 0, 0, 1}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(eeprom.data() + 0xC0)), "KV2561234567890");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(eeprom.data() + 0xE0)), "PB-0042");
}

TEST(MakerFirmware, BadMagicSpoilsTheTaggedPage) {
    // The fault rule targets the 0xFF command with features 0xFD, and times 1 limits it to the
    // first data phase.
    auto machine = MachineWith("maker-firmware = yes\nfault = 0xFF/0xFD bad-magic times 1\n");
    Send(*machine, Block(kVuSataSpeed));
    const std::vector<uint8_t> spoilt = Send(*machine, Data(false)).data;
    EXPECT_EQ(std::vector<uint8_t>(spoilt.begin(), spoilt.begin() + 4), std::vector<uint8_t>(4, 0));
    // Only the magic bytes are zeroed; the speed value 3, reported here with no sata-speed key
    // set, is left in place.
    EXPECT_EQ(spoilt[0x10], 3) << "the value stays";
    Send(*machine, Block(kVuSataSpeed));
    const std::vector<uint8_t> good = Send(*machine, Data(false)).data;
    EXPECT_EQ(std::string(good.begin(), good.begin() + 4), "TrVo");
}

// Each value sits one past its limit: 17 bytes of platform, 9 of firmware-name, 0x100000000 one
// above the 32-bit range, and a 511-byte page file.
TEST(MakerFirmware, DescriptionKeysNameTheirLine) {
    const struct {
        const char* keys;
        const char* expected;
    } cases[] = {
        {"platform = 12345678901234567", "'platform' is longer than 16 bytes"},
        {"firmware-name = KRA10A012", "'firmware-name' is longer than 8 bytes"},
        {"sata-speed = 0x100000000", "'sata-speed' takes a signed 32-bit number: 0x100000000"},
        {"reserved-space = lots", "'reserved-space' takes a signed 32-bit number: lots"},
        {"info-page = page-511-bytes.bin", "'info-page' must be a file of 512 bytes, not 511"},
        {"fault = 0xFF/0xFD bad-magic 4", "'fault' kind 'bad-magic' takes nothing more"},
    };
    for (const auto& c : cases) {
        try {
            MachineWith(std::string(c.keys) + "\n");
            ADD_FAILURE() << "accepted: " << c.keys;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), std::string("description:3: [drive] ") + c.expected) << c.keys;
        }
    }
}

}  // namespace
