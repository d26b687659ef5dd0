#include "diskdevice/Identify.h"

#include "diskdevice/DiskDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// Byte offsets of the fields (word number x 2).
constexpr size_t kSerialOffset = 20, kSerialLength = 20;
constexpr size_t kFirmwareRevisionOffset = 46, kFirmwareRevisionLength = 8;
constexpr size_t kModelOffset = 54, kModelLength = 40;
constexpr size_t kMaxLba28Offset = 120;
constexpr size_t kSecurityFeatureSupportWord = 82, kCommandSetSupportWord = 83;
constexpr size_t kSecurityFeatureEnableWord = 85;
constexpr size_t kMaxLba48Offset = 200;
constexpr size_t kWorldWideNameOffset = 216, kWorldWideNameLength = 8;
constexpr size_t kSecurityStatusWord = 128;
constexpr size_t kFirmwareVersionOffset = 340, kFirmwareVersionLength = 8;
constexpr size_t kRotationRateWord = 217;

uint16_t Word(IdentifyPage page, size_t word) {
    return static_cast<uint16_t>(page[2 * word] | page[2 * word + 1] << 8);
}

bool Bit(IdentifyPage page, size_t word, unsigned bit) { return (Word(page, word) >> bit) & 1; }

uint64_t LittleEndian(IdentifyPage page, size_t offset, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = bytes; i-- > 0;) value = value << 8 | page[offset + i];
    return value;
}

// An ATA string: the first character of each word sits in its high byte. With `replace`, the
// text keeps the field's full length: the zero bytes that end it are padding (some drives pad
// with zeros instead of blanks) and show as blanks, every other byte outside 0x20-0x7E shows as
// '?'. Without `replace` the text ends at the first zero byte.
std::string AtaText(IdentifyPage page, size_t offset, size_t length, bool replace) {
    uint8_t field[kModelLength];  // the longest string field
    length = std::min(length, sizeof field);
    std::memcpy(field, page.data() + offset, length);
    SwapWordBytes(field, static_cast<int>(length));
    size_t padding = length;  // where the trailing zero bytes begin
    while (padding > 0 && field[padding - 1] == 0) --padding;
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t c = field[i];
        if (replace) {
            text += i >= padding ? ' ' : (c < 0x20 || c > 0x7E) ? '?' : static_cast<char>(c);
        } else {
            if (c == 0) break;
            text += static_cast<char>(c);
        }
    }
    return text;
}

bool IsAsciiAlphanumeric(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string Hex(uint64_t value, int minimumDigits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*llX", minimumDigits, static_cast<unsigned long long>(value));
    return text;
}

}  // namespace

std::string TrimText(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && static_cast<uint8_t>(text[begin]) <= ' ') ++begin;
    while (end > begin && static_cast<uint8_t>(text[end - 1]) <= ' ') --end;
    return text.substr(begin, end - begin);
}

void SplitModelName(const std::string& model, std::string& vendor, std::string& product) {
    vendor.clear();
    product.clear();
    if (TrimText(model).empty()) return;
    const size_t blank = model.find(' ');
    if (blank == std::string::npos) {
        product = TrimText(model);
        return;
    }
    vendor = TrimText(model.substr(0, blank + 1));
    product = TrimText(model.substr(blank + 1));
}

_IDENTIFY DecodeIdentifyPage(IdentifyPage page) {
    _IDENTIFY id;
    id.IsSolidState = Word(page, kRotationRateWord) == 1;

    if (IsAsciiAlphanumeric(page[kSerialOffset]) && IsAsciiAlphanumeric(page[kSerialOffset + 2]))
        id.SerialNumber = AtaText(page, kSerialOffset, kSerialLength, true);
    id.FirmwareRevision = AtaText(page, kFirmwareRevisionOffset, kFirmwareRevisionLength, false);
    id.FirmwareVersion = AtaText(page, kFirmwareVersionOffset, kFirmwareVersionLength, false);
    id.ModelName = AtaText(page, kModelOffset, kModelLength, true);
    SplitModelName(id.ModelName, id.VID, id.PID);
    for (size_t i = 0; i < kWorldWideNameLength; ++i)
        id.WorldWideName += Hex(page[kWorldWideNameOffset + i], 2);

    id.SecurityFeatureSupported = Bit(page, kSecurityFeatureSupportWord, 1);
    id.SecuritySupported = Bit(page, kSecurityStatusWord, 0);
    id.SecurityFeatureEnabled = Bit(page, kSecurityFeatureEnableWord, 1);
    id.SecurityEnabled = Bit(page, kSecurityStatusWord, 1);
    id.SecurityLocked = Bit(page, kSecurityStatusWord, 2);
    id.SecurityFrozen = Bit(page, kSecurityStatusWord, 3);
    id.SecurityCountExpired = Bit(page, kSecurityStatusWord, 4);
    id.SecurityLevelMaximum = Bit(page, kSecurityStatusWord, 8);
    id.Valid = true;

    id.MaxLba28 = LittleEndian(page, kMaxLba28Offset, 4);
    id.MaxLba48 = LittleEndian(page, kMaxLba48Offset, 8);
    id.Lba48Supported = Bit(page, kCommandSetSupportWord, 10);
    const uint64_t sectors = id.Lba48Supported ? id.MaxLba48 : id.MaxLba28;
    id.CapacityGB = static_cast<int32_t>(sectors * 512 / 1000000000);
    return id;
}

std::vector<std::string> IdentifyReportLines(const _IDENTIFY& id) {
    return {
        "Serial Number     : " + id.SerialNumber,
        "Firmware Revision : " + id.FirmwareRevision,
        "Model Number      : " + id.ModelName,
        "  World Wide Name : " + id.WorldWideName,
        "  28-bit Command Max Lba : 0x" + Hex(id.MaxLba28, 8),
        std::string("48-bit Command Supported : ") + (id.Lba48Supported ? "Yes" : "No"),
        "  48-bit Command Max Lba : 0x" + Hex(id.MaxLba48, 16),
        "                Disk Qty : " + std::to_string(id.CapacityGB) + " GB",
    };
}

// --- DiskDevice: the identity of the drive ------------------------------------------------------

namespace {

constexpr int kIdentifyTries = 4;

}  // namespace

uint8_t DiskDevice::Identify(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                             int32_t PortIoOption, int32_t PatternFill, int32_t Force48Bit,
                             _IDENTIFY* identify) {
    const OpenRetries plan{4, 3, "DiskDevice-Identify(CreateFile) Exception Error : ",
                           "DiscDevice-Identify(Identify)"};
    return OnOpenDrive(path, messages, plan, [&](HANDLE drive) {
        return Identify(drive, messages, target, PortIoOption, PatternFill, Force48Bit, identify);
    });
}

uint8_t DiskDevice::Identify(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                             int32_t PortIoOption, int32_t PatternFill, int32_t Force48Bit,
                             _IDENTIFY* identify) {
    return Guarded(messages, "DiskDevice-Identify", false, [&]() -> uint8_t {
        for (int tries = 0;; ++tries) {
            const uint8_t result = ATA(drive, messages, target, kIdentifyDevice, 0, 0, 0, 0, 0, 0,
                                       kIdentifyPageSize, 0, 0, 0, PortIoOption, PatternFill, Force48Bit);
            if (tries > 0) {
                if (result != ResultCode::ExecutionPass) PushMessage(messages, ResultText(result), LogColor::Error);
                PushMessage(messages, "", LogColor::Highlight);
            }
            if (result == ResultCode::ExecutionPass) return IdentifyTable(messages, identify);
            if (tries + 1 == kIdentifyTries) return result;
            PushMessage(messages, "Identify Retry Count : " + std::to_string(tries + 1), LogColor::Highlight);
        }
    });
}

std::span<const uint8_t, 512> DiskDevice::ReadBufferPage() const {
    if (!ReadBuffer || ReadCapacity < 512) throw std::runtime_error("no page in the read buffer");
    return std::span<const uint8_t, 512>(ReadBuffer, 512);
}

uint8_t DiskDevice::IdentifyTable(MessageLog* messages, _IDENTIFY* identify) {
    return Guarded(messages, "DiskDevice-IdentifyTable", false, [&]() -> uint8_t {
        VID.clear();
        PID.clear();
        IdentifyData = ReadBuffer;
        const _IDENTIFY decoded = DecodeIdentifyPage(ReadBufferPage());

        SerialNumber = decoded.SerialNumber;
        FirmwareRevision = decoded.FirmwareRevision;
        FirmwareVersion = decoded.FirmwareVersion;
        ModelName = decoded.ModelName;
        VID = decoded.VID;
        PID = decoded.PID;
        WorldWideName = decoded.WorldWideName;
        if (identify) *identify = decoded;

        for (std::string& line : IdentifyReportLines(decoded)) PushMessage(messages, std::move(line), LogColor::Info);
        return ResultCode::ExecutionPass;
    });
}

std::string DiskDevice::GetVuFirmware() {
    constexpr size_t kNameLength = 8;
    VuFirmware.clear();
    if (!ReadBuffer || ReadCapacity < kNameLength) return VuFirmware;
    // Bytes of 0x80 and above are no part of a name: they end it.
    for (size_t i = 0; i < kNameLength; ++i)
        if (ReadBuffer[i] >= 0x80) ReadBuffer[i] = 0;
    const char* name = reinterpret_cast<const char*>(ReadBuffer);
    VuFirmware.assign(name, strnlen(name, kNameLength));
    return VuFirmware;
}
