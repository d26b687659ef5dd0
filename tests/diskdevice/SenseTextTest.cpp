/*
 * Tests the text made from SCSI status bytes and sense buffers, and the lookup of an ATA Status
 * Return descriptor. Helpers build fixed-format and descriptor-format sense, and every buffer is
 * placed so that its last byte touches an unreadable page. A read past the given length therefore
 * faults instead of passing quietly. Each test compares the lines that sg_get_sense_lines or
 * sg_get_scsi_status_lines appends with an expected list. A seeded random round checks the same
 * bound on arbitrary input.
 */
#include "diskdevice/SenseText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// Two pages, the second one unreadable: bytes copied to the end of the first page are followed
// directly by memory that faults when read, so any read past the given length stops the test.
class GuardedBytes {
public:
    // Allocates two adjacent pages and makes only the second one inaccessible. A failed allocation
    // or protection change is reported as a test failure rather than thrown.
    GuardedBytes() {
        SYSTEM_INFO info{};
        ::GetSystemInfo(&info);
        // The system page size decides where the guard page starts, so the layout does not assume
        // a fixed size.
        page_ = info.dwPageSize;
        base_ = static_cast<uint8_t*>(
            ::VirtualAlloc(nullptr, 2 * page_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD previous = 0;
        // Only the upper page becomes PAGE_NOACCESS; the lower page stays writable so Place can
        // copy into its end.
        if (!base_ || !::VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &previous))
            ADD_FAILURE() << "guard page not set up";
    }
    // MEM_RELEASE needs size 0 and the base returned by VirtualAlloc, and it frees both pages at
    // once.
    ~GuardedBytes() { ::VirtualFree(base_, 0, MEM_RELEASE); }
    // Copying is deleted so the two pages are released exactly once.
    GuardedBytes(const GuardedBytes&) = delete;
    GuardedBytes& operator=(const GuardedBytes&) = delete;

    // Puts the bytes at the very end of the readable page, so the first byte past them is the
    // guard page. For example, 18 bytes on a 4096-byte page start at offset 4078. An empty buffer
    // yields a pointer to the guard itself, so even one read faults. Each call reuses the same
    // page, which invalidates the pointer from the previous call.
    const uint8_t* Place(const Bytes& bytes) {
        uint8_t* start = base_ + page_ - bytes.size();
        if (!bytes.empty()) std::memcpy(start, bytes.data(), bytes.size());
        return start;
    }

private:
    // Stays null until VirtualAlloc succeeds.
    uint8_t* base_ = nullptr;
    DWORD page_ = 0;
};

// Uses a fresh guard for each call. With raw left true, most cases also end in the "Raw sense
// data" hex dump.
Lines SenseLines(const Bytes& bytes, bool raw = true, const char* leadIn = nullptr) {
    GuardedBytes guarded;
    Lines lines;
    sg_get_sense_lines(leadIn, guarded.Place(bytes), int(bytes.size()), raw, lines);
    return lines;
}

// Fixed-format sense: response code, sense key byte, additional length 10, then the given bytes
// from byte 8 on; 18 bytes in all unless `extra` adds more.
Bytes FixedSense(uint8_t s0, uint8_t s2, Bytes fromByte8 = {}, Bytes extra = {}) {
    // Byte 7 states 10 additional bytes, so the header promises 18 bytes in all.
    Bytes sense = {s0, 0x00, s2, 0x00, 0x00, 0x00, 0x00, 0x0A};
    // Pads or cuts to exactly 10 bytes so the stated length matches. Bytes in `extra` lie past the
    // stated length, and the "cut to its additional length" case shows they are not printed.
    fromByte8.resize(10, 0x00);
    sense.insert(sense.end(), fromByte8.begin(), fromByte8.end());
    sense.insert(sense.end(), extra.begin(), extra.end());
    return sense;
}

// Descriptor-format sense whose additional length covers exactly the given descriptors.
Bytes DescriptorSense(uint8_t key, uint8_t asc, uint8_t ascq, const Bytes& descriptors) {
    // Byte 7 is set to the descriptors' total size, so the stated length ends exactly at the
    // buffer's end.
    Bytes sense(8 + descriptors.size());
    // Response code 0x72 is current descriptor format; the sense key, ASC and ASCQ sit in bytes 1
    // to 3, unlike fixed format.
    const uint8_t header[8] = {0x72, key, asc, ascq, 0x00, 0x00, 0x00, uint8_t(descriptors.size())};
    std::copy(std::begin(header), std::end(header), sense.begin());
    std::copy(descriptors.begin(), descriptors.end(), sense.begin() + 8);
    return sense;
}

// Builds a dump line as the formatter does: four blanks of indent, then padding to 60 characters.
// Sixteen bytes take 49 characters with the gap after the eighth byte, so 7 blanks follow.
std::string Hex(const char* pairs) {
    std::string line = std::string("    ") + pairs;
    line.resize(60, ' ');
    return line;
}

// raw defaults to true, so a case must opt out to drop the hex dump.
struct SenseCase {
    const char* name;
    Bytes sense;
    Lines expected;
    bool raw = true;
};

}  // namespace

// The rows show that 0x03 and 0x82 read like 0x02, while 0x06 and 0x7E are unknown. Bit 0 and the
// top bits therefore do not change the name.
TEST(SenseText, StatusLines) {
    struct Row { int status; const char* name; };
    for (const Row row : {Row{0x00, "Good"}, Row{0x02, "Check Condition"}, Row{0x03, "Check Condition"},
                          Row{0x82, "Check Condition"}, Row{0x04, "Condition Met"}, Row{0x08, "Busy"},
                          Row{0x10, "Intermediate (obsolete)"},
                          Row{0x14, "Intermediate-Condition Met (obs)"},
                          Row{0x18, "Reservation Conflict"},
                          Row{0x22, "Command Terminated (obsolete)"}, Row{0x28, "Task set Full"},
                          Row{0x30, "ACA Active"}, Row{0x40, "Task Aborted"},
                          Row{0x06, "Unknown status"}, Row{0x7E, "Unknown status"}}) {
        // Each status starts from an empty vector, and exactly one line is expected.
        Lines lines;
        sg_get_scsi_status_lines(row.status, lines);
        EXPECT_EQ(lines, Lines{std::string("SCSI Status : ") + row.name}) << row.status;
    }
}

TEST(SenseText, SenseBuffersToLines) {
    const std::string invalidOpcode = "Additional sense: Invalid command operation code";
    // The expected texts follow the bits. In the non-extended case, 0x85 gives AdValid 1 (bit 7),
    // class 0 (bits 6:4) and code 5, and the low five bits of 0xF2 joined with 0x34 and 0x56 give
    // lba 0x123456. In the deferred fixed case, 0x71 marks deferred sense, and 0xC4 gives key 4
    // with FMK (0x80) and EOM (0x40). Fewer than 4 bytes yield one line even with the raw flag.
    const SenseCase cases[] = {
        {"too short, even with the raw flag", {0x05, 0x00, 0x00}, {"sense buffer too short (4 byte minimum)"}},
        {"descriptor header in three bytes", {0x72, 0x05, 0x24},
         {"Descriptor format, current;    Sense key: Illegal Request",
          "Additional sense: Invalid field in cdb", "Raw sense data (in hex):", Hex("72 05 24 ")}},
        {"zeros: not extended sense", Bytes(32, 0x00),
         {"Probably uninitialized data.", "  Try to view as SCSI-1 non-extended sense:",
          "  AdValid=0  Error class=0  Error code=0", "Raw sense data (in hex):",
          Hex("00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 "),
          Hex("00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00 ")}},
        {"non-extended sense with an address", {0x85, 0xF2, 0x34, 0x56},
         {"Probably uninitialized data.", "  Try to view as SCSI-1 non-extended sense:",
          "  AdValid=1  Error class=0  Error code=5", "  lba=0x123456\n"},
         false},
        {"fixed, cut to its additional length", FixedSense(0x70, 0x05, {0, 0, 0, 0, 0x20}, Bytes(14, 0xEE)),
         {"Fixed format, current;    Sense key: Illegal Request", invalidOpcode, "Raw sense data (in hex):",
          Hex("70 00 05 00 00 00 00 0a  00 00 00 00 20 00 00 00 "), Hex("00 00 ")}},
        {"fixed, valid information field", {0xF0, 0x00, 0x03, 0x00, 0x00, 0x01, 0x00, 0x00},
         {"Fixed format, current;    Sense key: Medium Error", "  Info fld=0x100 [256] "},
         false},
        {"fixed, valid information field and ILI", {0xF0, 0x00, 0x23, 0x00, 0x00, 0x01, 0x00, 0x00},
         {"Fixed format, current;    Sense key: Medium Error", "  Info fld=0x100 [256]  ILI"},
         false},
        {"fixed, information without the valid bit", {0x71, 0x00, 0xC4, 0x12, 0x34, 0x56, 0x78},
         {"Fixed format, <<<deferred>>>;    Sense key: Hardware Error",
          "  Valid=0, Info fld=0x12345678 [305419896]  FMK EOM"},
         false},
        {"fixed, a flag alone", {0x70, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00},
         {"Fixed format, current;    Sense key: No Sense", " ILI"}, false},
        {"fixed, two bytes", {0x70, 0x00},
         {"Fixed format, current;    Sense key: No Sense", " fixed descriptor length too short, len=2",
          "Raw sense data (in hex):", Hex("70 00 ")}},
        {"fixed, replaceable unit and retry count",
         FixedSense(0x70, 0x03, {0, 0, 0, 0, 0x11, 0x00, 0x07, 0x80, 0x01, 0x02}),
         {"Fixed format, current;    Sense key: Medium Error",
          "Additional sense: Unrecovered read error", "  Field replaceable unit code: 7",
          "  Actual retry count: 0x0102"},
         false},
        {"reserved response code", {0x74, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         {"Unknown response code: 0x74;    Sense key: Unit Attention"}, false},
        {"ATA status return, 48-bit",
         DescriptorSense(0x01, 0x00, 0x1D,
                         {0x09, 0x0C, 0x01, 0x04, 0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x40, 0x50}),
         {"Descriptor format, current;    Sense key: Recovered Error",
          "Additional sense: ATA pass through information available", "Descriptor type: ATA Status Return",
          "    extend=1  error=0x4  sector_count=0x1234", "    lba=0x553311664422",
          "    device=0x40  status=0x50"},
         false},
        {"ATA status return, 28-bit",
         DescriptorSense(0x01, 0x00, 0x1D,
                         {0x09, 0x0C, 0x00, 0x04, 0x12, 0x34, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x40, 0x50}),
         {"Descriptor format, current;    Sense key: Recovered Error",
          "Additional sense: ATA pass through information available", "Descriptor type: ATA Status Return",
          "    extend=0  error=0x4  sector_count=0x34", "    lba=0x664422", "    device=0x40  status=0x50"},
         false},
        {"descriptor cut by the given length",
         {0x72, 0x05, 0x24, 0x00, 0x00, 0x00, 0x00, 0x30, 0x05, 0x02, 0x00, 0x20, 0x00, 0x0A, 0x80, 0x00,
          0x01, 0x02},
         {"Descriptor format, current;    Sense key: Illegal Request", "Additional sense: Invalid field in cdb",
          "Descriptor type: Block commands", "    Incorrect Length Indicator (ILI) set",
          "Descriptor type: Information", "    80 00 01 02 ", "Raw sense data (in hex):",
          Hex("72 05 24 00 00 00 00 30  05 02 00 20 00 0a 80 00 "), Hex("01 02 ")}},
        {"descriptor on the last byte", DescriptorSense(0x00, 0x00, 0x00, {0x05, 0x02, 0x00, 0x00, 0x03}),
         {"Descriptor format, current;    Sense key: No Sense", "Additional sense: No additional sense information",
          "Descriptor type: Block commands", "    Incorrect Length Indicator (ILI) clear",
          "Descriptor type: Field replaceable unit", "    short descriptor"},
         false},
        {"25 undecoded bytes", [] {
             // A vendor type 0x80 with 25 data bytes: the dump holds 24 bytes on the first line
             // and puts the 25th on a line of its own.
             Bytes descriptor = {0x80, 25};
             for (uint8_t i = 0; i < 25; ++i) descriptor.push_back(i);
             return DescriptorSense(0x00, 0x00, 0x00, descriptor);
         }(),
         {"Descriptor format, current;    Sense key: No Sense", "Additional sense: No additional sense information",
          "Descriptor type: Unknown or vendor specific [0x80]",
          "    00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11 12 13 14 15 16 17 ", "18 "},
         false},
        {"information, command specific, replaceable unit, stream, progress",
         DescriptorSense(0x02, 0x04, 0x01,
                         {0x00, 0x0A, 0x80, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                          0x01, 0x0A, 0x00, 0x00, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x0A, 0x0B,
                          0x03, 0x02, 0x00, 0x05, 0x04, 0x02, 0x00, 0xE0, 0x04, 0x02, 0x00, 0x00,
                          0x0A, 0x06, 0x02, 0x04, 0x01, 0x00, 0x80, 0x00}),
         {"Descriptor format, current;    Sense key: Not Ready",
          "Additional sense: Logical unit is in process of becoming ready", "Descriptor type: Information",
          "    0x0102030405060708", "Descriptor type: Command specific", "    0xa0b0c0d0e0f00a0b",
          "Descriptor type: Field replaceable unit", "    code=0x5\n", "Descriptor type: Stream commands",
          "    FILEMARK    End Of Medium (EOM)    Incorrect Length Indicator (ILI)",
          "Descriptor type: Stream commands", "Descriptor type: Progress indication",
          "    50.00% [sense_key=0x2 asc,ascq=0x4,0x1]"},
         false},
        {"user data segment referral",
         DescriptorSense(0x00, 0x00, 0x00,
                         {0x0B, 31, 0x01, 0x00,
                          0x00, 0x00, 0x00, 0x01, 0, 0, 0, 0, 0, 0x12, 0x34, 0xAB, 0, 0, 0, 0x01, 0, 0, 0, 0,
                          0x0E, 0x00, 0x00, 0x05,
                          0x00, 0x00, 0x00, 0x02, 0x00}),
         {"Descriptor format, current;    Sense key: No Sense", "Additional sense: No additional sense information",
          "Descriptor type: User data segment referral", "   Not all referrals: 1\n", "    Descriptor 1",
          "      first uds LBA: 0x001234AB", "      last uds LBA:  0x100000000",
          "        tpg: 5  state: offline", "    Descriptor 2", "      truncated descriptor, stop"},
         false},
        {"forwarded sense data",
         DescriptorSense(0x00, 0x00, 0x00,
                         {0x0C, 10, 0x81, 0x02, 0x70, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}),
         {"Descriptor format, current;    Sense key: No Sense", "Additional sense: No additional sense information",
          "Descriptor type: Forwarded sense data", "    FSDT: set",
          "    Sense data source: Extended Copy command source device", "    Forwarded status: Check Condition",
          " vvvvvvvvvvvvvvvv", "Fixed format, current;    Sense key: Illegal Request", " ^^^^^^^^^^^^^^^^"},
         false},
        {"hex dump of 17 bytes", [] {
             // Byte 0 is 0, so the buffer is read as non-extended sense. Seventeen bytes give one
             // full dump line and a second line holding 0x10.
             Bytes bytes;
             for (uint8_t i = 0; i < 17; ++i) bytes.push_back(i);
             return bytes;
         }(),
         {"Probably uninitialized data.", "  Try to view as SCSI-1 non-extended sense:",
          "  AdValid=0  Error class=0  Error code=0", "Raw sense data (in hex):",
          Hex("00 01 02 03 04 05 06 07  08 09 0a 0b 0c 0d 0e 0f "), Hex("10 ")}},
        {"hex dump of 25 bytes", [] {
             // The first byte 0x30 puts 3 in bits 6:4, hence error class 3. Twenty-five bytes
             // leave 9 for the second dump line, with the gap after its eighth byte.
             Bytes bytes;
             for (uint8_t i = 0; i < 25; ++i) bytes.push_back(0x30 + i);
             return bytes;
         }(),
         {"Probably uninitialized data.", "  Try to view as SCSI-1 non-extended sense:",
          "  AdValid=0  Error class=3  Error code=0", "Raw sense data (in hex):",
          Hex("30 31 32 33 34 35 36 37  38 39 3a 3b 3c 3d 3e 3f "), Hex("40 41 42 43 44 45 46 47  48 ")}},
    };
    // In the 48-bit ATA case, lba is read from bytes 10, 8, 6, 11, 9 and 7 of the descriptor,
    // giving 0x553311664422. With extend 0 only bytes 11, 9 and 7 count, giving 0x664422 and count
    // 0x34. Each table is compared whole, with the case name on failure.
    for (const SenseCase& c : cases) EXPECT_EQ(SenseLines(c.sense, c.raw), c.expected) << c.name;
}

// The drive's registers in a translator's sense: only a whole ATA Status Return descriptor of
// descriptor-format sense, within the additional length and the bytes given.
TEST(SenseText, AtaStatusReturnDescriptorIsFoundOnlyWhole) {
    using Bytes = std::vector<uint8_t>;
    // Type 0x09 with additional length 0x0C makes the descriptor 14 bytes long.
    const Bytes ata = {0x09, 0x0C, 0, 0x04, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x40, 0x51};
    // lengthCut lowers the stated additional length below the bytes appended; with cut 1, the
    // header claims 13 bytes for a 14-byte descriptor.
    const auto sense = [&](uint8_t code, Bytes descriptors, int lengthCut = 0) {
        Bytes bytes = {code, 0x0B, 0, 0, 0, 0, 0, uint8_t(descriptors.size() - lengthCut)};
        for (const uint8_t byte : descriptors) bytes.push_back(byte);
        return bytes;
    };
    // A sense-key-specific descriptor of 2 + 6 bytes, so the ATA descriptor after it starts at 8 +
    // 8 = 16.
    Bytes afterAnother = {0x02, 0x06, 0, 0x80, 0x01, 0, 0, 0};
    afterAnother.insert(afterAnother.end(), ata.begin(), ata.end());
    // A given count of 21 leaves the 22-byte buffer one byte short. A count of 7 cuts even the
    // 8-byte header.
    const struct {
        const char* name;
        Bytes sense;
        int given;        // bytes given; -1: all
        int at;           // where the descriptor starts; -1: not found
    } cases[] = {
        {"the descriptor first", sense(0x72, ata), -1, 8},
        {"deferred sense", sense(0x73, ata), -1, 8},
        {"after a sense-key-specific descriptor", sense(0x72, afterAnother), -1, 16},
        {"a bridge's own sense: no descriptor", sense(0x72, {}), -1, -1},
        {"fixed format", Bytes{0x70, 0, 0x0B, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, -1, -1},
        {"cut by the additional length", sense(0x72, ata, 1), -1, -1},
        {"cut by the bytes given", sense(0x72, ata), 21, -1},
        {"a header only", sense(0x72, {}), 7, -1},
    };
    for (const auto& c : cases) {
        // A negative `given` means the whole buffer.
        const int given = c.given < 0 ? int(c.sense.size()) : c.given;
        const uint8_t* found = AtaStatusReturnDescriptor(c.sense.data(), given);
        // The result is turned into an offset from the start, or -1 when nothing is found.
        EXPECT_EQ(found ? int(found - c.sense.data()) : -1, c.at) << c.name;
    }
    // A null buffer yields null whatever length is claimed.
    EXPECT_EQ(AtaStatusReturnDescriptor(nullptr, 64), nullptr);
}

TEST(SenseText, HexLinesAreSixtyCharactersWithTheGapAfterTheEighthByte) {
    // Thirty-two zero bytes give four text lines and two dump lines, so lines[4] is the first dump
    // line.
    const Lines lines = SenseLines(Bytes(32, 0x00));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], "    00 00 00 00 00 00 00 00  00 00 00 00 00 00 00 00        ");
    EXPECT_EQ(lines[4].size(), 60u);
}

TEST(SenseText, EmptySenseGivesOneLineEvenWithALeadIn) {
    // The lead-in is not emitted when the buffer is empty; only the one error line appears.
    EXPECT_EQ(SenseLines({}, true, "Sense Information : "), Lines{"sense buffer empty"});
}

// The function appends to the lines it is given: earlier entries stay, and the lead-in becomes a
// line of its own.
TEST(SenseText, LeadInAndEarlierLinesStay) {
    GuardedBytes guarded;
    Lines lines = {"earlier"};
    const Bytes sense = {0x70, 0x00, 0x02, 0x00};
    sg_get_sense_lines("Sense Information : ", guarded.Place(sense), int(sense.size()), false, lines);
    EXPECT_EQ(lines, (Lines{"earlier", "Sense Information : ", "Fixed format, current;    Sense key: Not Ready"}));
}

// FixedSense places sksv, high and low at bytes 15 to 17. Progress is the 16-bit value over 65536,
// so 0x8000 gives 50.00% and 0x0100 gives 0.39%. For key 5, flag 0xCD sets C/D (command) and BPV,
// with bit 5 from its low three bits. For key 0x0A, 0xA9 means relative to the segment descriptor,
// bit 1.
TEST(SenseText, FixedSenseKeySpecificLines) {
    struct Row { uint8_t key, sksv, high, low; const char* line; };
    for (const Row row : {Row{0x02, 0x80, 0x80, 0x00, "  Progress indication: 50.00%"},
                          Row{0x00, 0x80, 0x01, 0x00, "  Progress indication: 0.39%"},
                          Row{0x04, 0x80, 0xAB, 0xCD, "  Actual retry count: 0xabcd"},
                          Row{0x05, 0xCD, 0x00, 0x02, "  Sense Key Specific: Error in Command byte 2 bit 5"},
                          Row{0x05, 0x80, 0x01, 0x00, "  Sense Key Specific: Error in Data byte 256"},
                          Row{0x06, 0x81, 0x00, 0x00, "  Unit attention condition queue: overflow flag is 1"},
                          Row{0x0A, 0xA9, 0x00, 0x10,
                              "  Segment pointer: Relative to start of segment descriptor, byte 16 bit 1"},
                          Row{0x0A, 0x80, 0x00, 0x10, "  Segment pointer: Relative to start of parameter list, byte 16"},
                          Row{0x07, 0x80, 0x00, 0x00, "  Sense_key: 0x7 unexpected"}}) {
        // The three lines are the format line, the additional-sense line and the key-specific line
        // checked below.
        const Lines lines = SenseLines(FixedSense(0x70, row.key, {0, 0, 0, 0, 0, 0, 0, row.sksv, row.high, row.low}),
                                       false);
        ASSERT_EQ(lines.size(), 3u) << row.line;
        EXPECT_EQ(lines[2], row.line);
    }
    // Without SKSV the bytes say nothing.
    EXPECT_EQ(SenseLines(FixedSense(0x70, 0x05, {0, 0, 0, 0, 0, 0, 0, 0x4F, 0xFF, 0xFF}), false).size(), 2u);
}

// Each descriptor has type 2. Its byte 4 holds SKSV and the flags, and bytes 5 and 6 hold the
// value whose meaning the sense key picks, e.g. 0x4000 is 25.00% progress.
TEST(SenseText, SenseKeySpecificDescriptors) {
    const std::string header = "Descriptor type: Sense key specific:";
    const std::string tooShort = "   >> descriptor too short";
    struct Row { uint8_t key; Bytes descriptor; Lines lines; };
    const Row rows[] = {
        {0x05, {0x02, 0x06, 0x00, 0x00, 0xC9, 0x00, 0x04, 0x00}, {header + " Field pointer", "    Error in Command byte 4 bit 1"}},
        {0x05, {0x02, 0x02, 0x00, 0x00}, {header + " Field pointer", tooShort, "    00 00 "}},
        {0x03, {0x02, 0x06, 0x00, 0x00, 0x80, 0x01, 0x02, 0x00}, {header + " Actual retry count", "    0x0102"}},
        {0x02, {0x02, 0x06, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00}, {header + " Progress indication: 25.00%\n"}},
        {0x00, {0x02, 0x01, 0x00}, {header + " Progress indication: " + tooShort, "    00 "}},
        {0x0A, {0x02, 0x06, 0x00, 0x00, 0x80, 0x00, 0x20, 0x00},
         {header + " Segment pointer", " Relative to start of parameter list, byte 32"}},
        {0x06, {0x02, 0x06, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00},
         {header + " Unit attention condition queue: overflow flag is 1"}},
        // The flag byte lies outside a descriptor this short: it is not read.
        {0x06, {0x02, 0x01, 0x00}, {header + " Unit attention condition queue: " + tooShort, "    00 "}},
        {0x08, {0x02, 0x06, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00},
         {header + " Sense_key: 0x8 unexpected", "    00 00 80 00 00 00 "}},
        {0x05, {0x02}, {header + " Field pointer", tooShort, "    short descriptor"}},
    };
    for (const Row& row : rows) {
        // The format line and the additional-sense line are removed so only the descriptor's own
        // output is compared.
        Lines lines = SenseLines(DescriptorSense(row.key, 0x00, 0x00, row.descriptor), false);
        ASSERT_GE(lines.size(), 2u);
        lines.erase(lines.begin(), lines.begin() + 2);
        EXPECT_EQ(lines, row.lines) << row.lines.front();
    }
}

TEST(SenseText, TargetPortGroupStates) {
    struct Row { uint8_t state; const char* name; };
    for (const Row row : {Row{0, "active/optimized"}, Row{1, "active/non optimized"}, Row{2, "standby"},
                          Row{3, "unavailable"}, Row{14, "offline"}, Row{15, "transitioning between states"},
                          Row{7, "unknown: 0x7"}}) {
        // Byte 24 carries the state in its low nibble; the 0xF0 above it shows the upper bits are
        // ignored. Bytes 26 and 27 make the group 0x0102, i.e. 258.
        const Bytes referral = {0x0B, 26, 0x00, 0x00,
                                0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                uint8_t(0xF0 | row.state), 0x00, 0x01, 0x02};
        const Lines lines = SenseLines(DescriptorSense(0, 0, 0, referral), false);
        EXPECT_EQ(lines.back(), std::string("        tpg: 258  state: ") + row.name);
    }
}

// Random sense data of every shape, each placed right before an unreadable page: whatever the
// bytes claim, formatting reads none past the given length and never fails.
TEST(SenseText, RandomSenseStaysInsideTheGivenLength) {
    // A fixed seed makes any failing round repeat on the next run.
    std::mt19937 random(20240611);
    // One guard serves all rounds; each Place overwrites the end of the same page.
    GuardedBytes guarded;
    for (int round = 0; round < 20000; ++round) {
        // Lengths from 0 to 71 bytes cover empty, cut-header and full buffers.
        Bytes sense(random() % 72);
        for (uint8_t& byte : sense) byte = uint8_t(random());
        // Byte 0 becomes 0x70 to 0x7F with bit 7 random, so every fixed, descriptor and reserved
        // response code appears.
        if (!sense.empty()) sense[0] = uint8_t(0x70 + random() % 16) | (random() % 2 ? 0x80 : 0);
        // Descriptor-shaped areas with known types and small lengths reach every decoder.
        for (size_t k = 8; k + 1 < sense.size(); k += 2 + sense[k + 1]) {
            // Types 0 to 13 reach every known descriptor decoder. The loop then steps past each
            // descriptor by its own stated length.
            sense[k] = uint8_t(random() % 14);
            // Lengths up to 39 often run past the buffer, which tests the cut-off paths.
            sense[k + 1] = uint8_t(random() % 40);
        }
        Lines lines;
        sg_get_sense_lines(nullptr, guarded.Place(sense), int(sense.size()), true, lines);
        // Every buffer, including an empty one, must yield at least one line; an over-read would
        // fault on the guard page.
        EXPECT_FALSE(lines.empty());
    }
}
