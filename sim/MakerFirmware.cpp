/*
 * Simulates a maker's vendor-unique firmware on top of the drive's MakerFirmwareProfile. A
 * command-phase write latches one of four known command blocks, and the next data phase answers it
 * with one page. A signed READ BUFFER with the unlock features arms a one-shot flag, and a
 * following signed READ BUFFER with the page features returns the EEPROM page. The latched block
 * and the unlock flag are the only state kept between commands. The table at the end sends the
 * opcodes to these methods through the drive's MakerFirmware.
 */
#include "sim/MakerFirmware.h"

#include "sim/Description.h"
#include "sim/Drive.h"
#include "sim/DriveCommands.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Copies at most length bytes of text to offset, with no terminator; a longer text is cut and the
// rest of a shorter field keeps its old bytes, zero in a fresh page. For example, a 20-character
// text with length 16 keeps its first 16 characters.
void PutText(AtaPage& page, size_t offset, const std::string& text, size_t length) {
    std::copy_n(text.begin(), std::min(text.size(), length), page.begin() + static_cast<ptrdiff_t>(offset));
}

// A data phase that a read of one 512-byte page allows: data in, one block.
bool IsOnePageIn(const AtaExchange& exchange) {
    return exchange.phase == DataPhase::In && exchange.data.size() == kVuBlockSize && exchange.current.sectorCount == 1;
}

}  // namespace

AtaPage BuildDriveInformationPage(const MakerFirmwareProfile& profile) {
    AtaPage page{};
    // Field i starts at i * 16, so the 14 fields fill bytes 0-223; "SUBTRACK", field 4, starts at
    // offset 64.
    for (size_t i = 0; i < kInfoFieldCount; ++i) PutText(page, i * kInfoFieldLength, profile.infoFields[i], kInfoFieldLength);
    return page;
}

AtaPage BuildVuReplyPage(int32_t value) {
    AtaPage page{};
    const uint32_t magic = kVuReplyMagic, bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        // Both words are stored least significant byte first, so a value of 3 puts 03 00 00 00 at
        // the Value offset.
        page[offsetof(VuReplyPage, Magic) + i] = static_cast<uint8_t>(magic >> (8 * i));
        page[offsetof(VuReplyPage, Value) + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    return page;
}

AtaPage BuildFirmwareNamePage(const std::string& name) {
    AtaPage page{};
    // Only the first 8 bytes of the name are kept; the rest of the page stays zero.
    PutText(page, 0, name, 8);
    return page;
}

AtaPage BuildEepromPage(const MakerFirmwareProfile& profile) {
    AtaPage page{};
    // Byte i takes the bits 56 - 8i up, most significant first: 0x0102030405060708 starts 01 02
    // 03.
    for (size_t i = 0; i < kEepromWorldWideNameLength; ++i)
        page[kEepromWorldWideNameOffset + i] = static_cast<uint8_t>(profile.worldWideName >> (56 - 8 * i));
    PutText(page, kEepromSerialOffset, profile.serial, kEepromTextLength);
    PutText(page, kEepromPcbaOffset, profile.pcba, kEepromTextLength);
    return page;
}

AtaReply MakerFirmware::LatchBlock(const AtaExchange& exchange) {
    // Any earlier latch is dropped first, so a rejected block leaves nothing for the data phase to
    // answer.
    latched_.reset();
    if (!profile.present || exchange.data.size() != kVuBlockSize || exchange.current.sectorCount != 1)
        return Aborted();
    VuCommandBytes block;
    std::copy_n(exchange.data.begin(), block.size(), block.begin());
    // The copied bytes must equal a known block exactly; a match latches that block.
    for (const VuCommandBytes& known : {kVuDriveInformation, kVuSataSpeed, kVuReservedSpace, kVuFirmwareName}) {
        if (block != known) continue;
        latched_ = block;
        return Passed();
    }
    return Aborted();  // a request this firmware does not know
}

AtaReply MakerFirmware::SendLatchedPage(const AtaExchange& exchange) {
    if (!profile.present || !latched_) return Aborted();
    // Each latched block serves one data phase; every request it knows reads one page.
    const VuCommandBytes block = *latched_;
    // The latch is used up before the phase is checked, so even a wrong data phase makes the host
    // send the command block again.
    latched_.reset();
    if (!IsOnePageIn(exchange)) return Aborted();
    AtaPage page;
    // A page given as a file wins over the fields. Whatever is latched past the first three blocks
    // can only be the firmware-name block, because LatchBlock latches nothing else.
    if (block == kVuDriveInformation) page = profile.infoPage ? *profile.infoPage : BuildDriveInformationPage(profile);
    else if (block == kVuSataSpeed) page = BuildVuReplyPage(profile.sataSpeed);
    else if (block == kVuReservedSpace) page = BuildVuReplyPage(profile.reservedSpace);
    else page = BuildFirmwareNamePage(profile.firmwareName);
    return Passed({page.begin(), page.end()});
}

AtaReply MakerFirmware::ReadBuffer(const AtaExchange& exchange) {
    const AtaRegisters& r = exchange.current;
    // A read is signed only when LBA low, mid and high all match the three signature bytes.
    const bool signedRead = r.lbaLow == kEepromSignature[0] && r.lbaMid == kEepromSignature[1] &&
                            r.lbaHigh == kEepromSignature[2];
    if (!profile.present || !signedRead || exchange.data.size() != kEepromPageSize) return Aborted();
    // The unlock read itself returns a zeroed page of the EEPROM size.
    if (r.features == kEepromUnlockFeatures) {
        eepromUnlocked_ = true;
        return Passed(std::vector<uint8_t>(kEepromPageSize, 0));
    }
    // The page goes out once per unlock.
    const bool unlocked = eepromUnlocked_;
    // Any signed read of the right size clears the flag, even one with other features, so the page
    // read must directly follow the unlock.
    eepromUnlocked_ = false;
    if (r.features != kEepromPageFeatures || !unlocked) return Aborted();
    const AtaPage page = profile.eepromPage ? *profile.eepromPage : BuildEepromPage(profile);
    return Passed({page.begin(), page.end()});
}

namespace {

// These adapters let the table hold plain functions that reach the drive's MakerFirmware state.
AtaReply VuBlock(Drive& drive, const AtaExchange& exchange) { return drive.Maker().LatchBlock(exchange); }
AtaReply VuData(Drive& drive, const AtaExchange& exchange) { return drive.Maker().SendLatchedPage(exchange); }
AtaReply EepromReadBuffer(Drive& drive, const AtaExchange& exchange) { return drive.Maker().ReadBuffer(exchange); }

// The data phase's direction is the latched block's: it takes every phase and judges it.
const AtaCommandEntry kMakerFirmwareCommands[] = {
    {kVendorUniqueCommand, kVuCommandPhase, AtaProtocol::PioDataOut, VuBlock},
    {kVendorUniqueCommand, kVuDataPhase, AtaProtocol::PioDataIn, VuData},
    {kVendorUniqueCommand, kVuDataPhase, AtaProtocol::PioDataOut, VuData},
    {kVendorUniqueCommand, kVuDataPhase, AtaProtocol::NonData, VuData},
    {kReadBufferCommand, std::nullopt, AtaProtocol::PioDataIn, EepromReadBuffer},
};

}  // namespace

// The span views a static table, so it stays valid for the whole program.
std::span<const AtaCommandEntry> MakerFirmwareCommands() { return kMakerFirmwareCommands; }

}  // namespace sim
