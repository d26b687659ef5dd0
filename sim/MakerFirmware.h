// The maker's firmware in a simulated drive: the vendor-unique command pair (0xFF: a command
// block latched by features 0xFC, answered by the data phase 0xFD) and the READ BUFFER pair
// (0xE4) that hands out the EEPROM page when it carries the vendor signature. The `[drive]` keys
// are in docs/simulated-machine.md.
#pragma once

#include "diskdevice/VendorPages.h"
#include "sim/DriveProfile.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

struct AtaExchange;
struct AtaReply;

constexpr size_t kInfoFieldCount = 14;   // the fields of the drive-information page
constexpr size_t kInfoFieldLength = 16;  // bytes of each

struct MakerFirmwareProfile {
    bool present = false;  // false: a drive of another maker, which aborts every 0xFF and 0xE4
    // The drive-information page's fields from offset 0, 16 bytes each.
    std::array<std::string, kInfoFieldCount> infoFields = {
        "TREVALO", "2.0",    "AGING",           "1.25", "SUBTRACK",         "4",  "BLOCKNO",
        "2048",    "1ST ECTABLESIZE", "64",     "1ST VACTABLESIZE", "32", "USEBLOCKPAIRNO", "1024"};
    int32_t sataSpeed = 3;        // link-speed code
    int32_t reservedSpace = 100;  // available reserved space, percent
    std::string firmwareName;     // at most 8 bytes
    std::string serial;           // EEPROM serial number, at most 32 bytes
    std::string pcba = "SIMPCBA0000000001";
    uint64_t worldWideName = 0;   // EEPROM world wide name, most significant byte first

    // Pages given as files: each wins over the fields it would be built from.
    std::optional<AtaPage> infoPage;
    std::optional<AtaPage> eepromPage;
};

// Reads the maker's keys of a [drive] section; the drive's identity gives the defaults of the
// firmware name, the EEPROM serial number and world wide name.
MakerFirmwareProfile ReadMakerFirmware(SectionReader& section, const DriveProfile& drive);

// The pages the firmware sends, built from its profile.
AtaPage BuildDriveInformationPage(const MakerFirmwareProfile& profile);
AtaPage BuildVuReplyPage(int32_t value);
AtaPage BuildFirmwareNamePage(const std::string& name);
AtaPage BuildEepromPage(const MakerFirmwareProfile& profile);

// The firmware's state between commands. Its commands are the group MakerFirmwareCommands
// (DriveCommands.h), which hands each one to the drive's MakerFirmware.
class MakerFirmware {
public:
    AtaReply LatchBlock(const AtaExchange& exchange);       // 0xFF/0xFC, data out
    AtaReply SendLatchedPage(const AtaExchange& exchange);  // 0xFF/0xFD, any data phase
    AtaReply ReadBuffer(const AtaExchange& exchange);       // 0xE4, data in

    MakerFirmwareProfile profile;

private:
    std::optional<VuCommandBytes> latched_;  // the block of the last accepted 0xFC
    bool eepromUnlocked_ = false;            // a signed READ BUFFER 0xFE came first
};

}  // namespace sim
