// What a simulated drive is: its identity, capacities, security state and S.M.A.R.T. attributes
// (the profile), the 512-byte pages it answers with, and the fault scripts that make it misbehave.
// The `[drive]` keys that fill them are in docs/simulated-machine.md.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

class SectionReader;

using AtaPage = std::array<uint8_t, 512>;

constexpr size_t kSmartEntryCount = 30;  // entries of 12 bytes from offset 2 of both pages

struct SmartAttribute {
    uint8_t id = 0;  // 0 leaves a gap: the table a host reads ends there
    uint16_t flags = 0;
    uint8_t current = 100;
    uint8_t worst = 100;
    uint64_t raw = 0;  // 48 bits
    uint8_t reserved = 0;
};

struct SmartThreshold {
    uint8_t id = 0;
    uint8_t value = 0;
};

// The security feature set as IDENTIFY reports it (words 82, 85 and 128).
struct SecurityFlags {
    bool supported = false;
    bool enabled = false;
    bool locked = false;
    bool frozen = false;
    bool countExpired = false;
    bool levelMaximum = false;
};

struct DriveProfile {
    // ATA strings, each padded to its field with `textPadding`.
    std::string model = "SIMULATED SATA SSD";  // 40 bytes
    std::string serial = "SIM00000000000000001";  // 20 bytes
    std::string firmware = "SIM00001";  // 8 bytes
    std::string additionalProductId;  // 8 bytes, words 170-173
    char textPadding = ' ';

    uint32_t lba28 = 0x0FFFFFFF;  // words 60-61
    uint64_t lba48 = 500118192;   // words 100-103
    bool supports48Bit = true;
    bool nonRotating = true;
    uint64_t worldWideName = 0;  // words 108-111; 0: none
    SecurityFlags security;
    bool smartSupported = true;
    bool smartEnabled = true;  // a drive that supports S.M.A.R.T. with it disabled reads no pages
    bool identifySignature = true;  // word 255: 0xA5 and the checksum byte
    bool identifyCached = false;    // a bridge answers every IDENTIFY with the first page it read
    // Words set after the page is built, in order: for states that no field above gives.
    std::vector<std::pair<int, uint16_t>> identifyWords;

    std::vector<SmartAttribute> attributes;  // at most 30, in page order
    std::vector<SmartThreshold> thresholds;  // at most 30, in page order

    // Pages given as files: each wins over the fields it would be built from.
    std::optional<AtaPage> identifyPage;
    std::optional<AtaPage> smartDataPage;
    std::optional<AtaPage> smartThresholdPage;

    double commandSeconds = 0;  // how long every command takes

    // How long SECURITY ERASE UNIT takes, normal and enhanced (no value: no enhanced erase);
    // IDENTIFY words 89 and 90 give the estimates.
    double eraseSeconds = 0;
    std::optional<double> enhancedEraseSeconds;
};

// The pages a drive of this profile sends, built from its fields (a page given as a file is not
// consulted here; the drive model sends that one instead).
AtaPage BuildIdentifyPage(const DriveProfile& profile);
AtaPage BuildSmartDataPage(const DriveProfile& profile);
AtaPage BuildSmartThresholdPage(const DriveProfile& profile);

// Sets the last byte of a page so that its 512 bytes sum to `sum` modulo 256.
void SetPageSum(AtaPage& page, uint8_t sum = 0);

enum class FaultKind {
    Error,        // the command ends with these status and error values (data still moves)
    NoData,       // the drive transfers nothing
    ShortData,    // the drive transfers at most `length` bytes
    BadChecksum,  // the page sent sums to `sum` instead of 0
    IoctlError,   // the driver fails the whole request with `ioctlError`
    Slow,         // the command takes `seconds` longer
    Abort,        // the drive refuses the command without acting on it
    Ignore,       // the drive reports good status without acting on the command
    Unplug,       // the drive drops off the bus as the command arrives
    BadMagic,     // the page sent has zeros in place of its first four bytes (a tagged page's magic)
    BridgeAnswer,  // a SAT bridge answers the request itself with `scsiStatus` (and `sense`) after
                   // `seconds`, while the drive goes on with the command
    OtherPage,     // the data the command sends is `page` (another unit's)
};

// The sense key, ASC and ASCQ of a bridge's own answer.
struct SenseCode {
    uint8_t key = 0;
    uint8_t asc = 0;
    uint8_t ascq = 0;
};

struct AtaFault {
    uint8_t command = 0;
    std::optional<uint8_t> features;  // only commands with these features; any when empty
    FaultKind kind = FaultKind::Error;
    uint8_t status = 0;
    uint8_t error = 0;
    uint32_t length = 0;
    uint8_t sum = 1;
    uint32_t ioctlError = 0;  // a Windows error code
    double seconds = 0;
    uint8_t scsiStatus = 0;
    std::optional<SenseCode> sense;
    std::optional<AtaPage> page;
    int from = 1;              // applies from the `from`-th matching command on (1: the first)
    std::optional<int> times;  // applies to `times` matching commands from there; always when empty
    int seen = 0;              // matching commands so far
    int applied = 0;

    bool Matches(uint8_t commandCode, uint8_t featuresValue) const {
        return command == commandCode && (!features || *features == featuresValue);
    }
};

// Read from a [drive] section; errors name the line.
DriveProfile ReadDriveProfile(SectionReader& section);
std::vector<AtaFault> ReadAtaFaults(SectionReader& section);

// A text key as the profile's texts are read (quotes keep blanks; \xNN escapes), at most
// `length` bytes; and a key naming a 512-byte page file.
std::string ReadTextKey(SectionReader& section, const std::string& key, size_t length, const std::string& fallback);
std::optional<AtaPage> ReadPageFileKey(SectionReader& section, const std::string& key);

}  // namespace sim
