// The maker's vendor-unique requests: the framing of the 0xFF command pair, and the operations
// that read the drive-information, link-speed, reserved-space, firmware-name and EEPROM pages.
#include "diskdevice/DiskDevice.h"

#include <cstring>

namespace {

// Both directions reuse the ATA entry's own codes, so a caller's direction is compared straight
// against them; any other value moves no data.
constexpr int32_t kVuDataIn = AtaDataIn;
constexpr int32_t kVuDataOut = AtaDataOut;

// Puts the caller's first bytes of the write buffer back when the framing ends, however it ends.
class WriteBufferRestore {
public:
    // Holds a reference, so it lives only inside the framing; length is the count of bytes saved
    // into SaveBuffer.
    WriteBufferRestore(DiskDevice& device, uint32_t length) : device_(device), length_(length) {}
    ~WriteBufferRestore() {
        // A transport whose reserve failed leaves the buffers null: nothing to restore into.
        if (length_ && device_.WriteBuffer && device_.SaveBuffer && device_.WriteCapacity >= length_ &&
            device_.SaveCapacity >= length_)
            std::memcpy(device_.WriteBuffer, device_.SaveBuffer, length_);
    }
    WriteBufferRestore(const WriteBufferRestore&) = delete;
    WriteBufferRestore& operator=(const WriteBufferRestore&) = delete;

private:
    DiskDevice& device_;
    uint32_t length_;
};

// A percent of 12 gives Available Reserved Space : 12 %.
std::string ReservedSpaceLine(int32_t percent) {
    return "Available Reserved Space : " + std::to_string(percent) + " %";
}

void ClearLog(MessageLog* messages) {
    if (messages) messages->clear();
}

}  // namespace

// --- framing ----------------------------------------------------------------------------------

uint8_t DiskDevice::VuByVendorCommand(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                      const VuCommandBytes& command, int32_t direction, uint32_t length) {
    // A buffer smaller than one block can't take the command block, and a nonzero length also
    // needs SaveBuffer for the caller's bytes.
    if (!WriteBuffer || WriteCapacity < kVuBlockSize || (length && !SaveBuffer))
        return ResultCode::AllocateWriteBufferFailed;
    // A length of 1024 passes as two blocks; 1000 fails the multiple test and 131072 (256 blocks)
    // exceeds the data phase's count. The length must also fit both buffers, because that many
    // bytes are saved from one into the other.
    if (length % kVuBlockSize || length / kVuBlockSize > kVuMaxDataBlocks || length > WriteCapacity ||
        length > SaveCapacity) {
        PushMessage(messages, "Parameter Error - Vendor Unique Data Length Error [ " + std::to_string(length) + " ]",
                    LogColor::Error);
        return ResultCode::CommandSyntaxError;
    }

    // The command block overwrites the first 512 bytes of WriteBuffer, which hold the caller's
    // outgoing data; they are saved here and put back when restore goes out of scope. With length
    // 0 nothing is saved or restored.
    std::memcpy(SaveBuffer, WriteBuffer, length);
    uint8_t result = ResultCode::ExecutionFail;
    // Changes a copy, so the caller's target keeps its Buffered setting.
    _ATA_TARGET direct = target;
    direct.Buffered = 0;
    {
        // The braces end the restore before the data phase, so an outgoing transfer sends the
        // caller's bytes, not the command block; the restore also runs if ATA throws.
        WriteBufferRestore restore(*this, length);
        const VuCommandBlock block = MakeVuCommandBlock(command);
        std::memcpy(WriteBuffer, &block, sizeof block);
        // The command phase sends one block, with no incoming data and the 512-byte block as
        // outgoing data.
        result = ATA(drive, messages, direct, kVendorUniqueCommand, kVuCommandPhase, 1, 0, 0, 0, 0, 0,
                     sizeof block);
    }
    // A failed command phase is never followed by a data phase, and its log lines stay.
    if (result != ResultCode::ExecutionPass) return result;

    const bool in = direction == kVuDataIn, out = direction == kVuDataOut;
    // For a 512-byte incoming read the count is 1 and the incoming length 512; any other direction
    // sends a count and both lengths of 0.
    const uint16_t blocks = (in || out) ? static_cast<uint16_t>(length / kVuBlockSize) : 0;
    result = ATA(drive, messages, direct, kVendorUniqueCommand, kVuDataPhase, blocks, 0, 0, 0, 0,
                 in ? static_cast<int32_t>(length) : 0, out ? static_cast<int32_t>(length) : 0);
    // Only a passing pair clears the log.
    if (result == ResultCode::ExecutionPass) ClearLog(messages);
    return result;
}

uint8_t DiskDevice::VU(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, const VuCommandBytes& command,
                       int32_t direction, uint32_t length) {
    // The handle overload that every page read in this file goes through.
    return Guarded(messages, "DiskDevice-VU(HANDLE)", false,
                   [&]() { return VuByVendorCommand(drive, messages, target, command, direction, length); });
}

uint8_t DiskDevice::VU(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                       const VuCommandBytes& command, int32_t direction, uint32_t length) {
    // The drive is closed again whatever the framing returns or throws. An exception in the
    // framing leaves the result at ExceptionOccur with one error line, and unlike the handle
    // overload the log is cleared before the framing.
    HANDLE drive = INVALID_HANDLE_VALUE;
    try {
        drive = OpenDrive(path);
    } catch (...) {
        PushMessage(messages, "DiskDevice-VU Exception Error", LogColor::Error);
        return ResultCode::ExceptionOccur;
    }
    if (drive == INVALID_HANDLE_VALUE) return ResultCode::OpenDeviceFailed;
    uint8_t result = ResultCode::ExceptionOccur;
    try {
        ClearLog(messages);
        result = VuByVendorCommand(drive, messages, target, command, direction, length);
    } catch (...) {
        PushMessage(messages, "DiskDevice-VU(AnsiString) Exception Error", LogColor::Error);
    }
    CloseDrive(drive);
    return result;
}

// --- drive-information page -------------------------------------------------------------------

int32_t DiskDevice::GetHardwareModel(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target) {
    // Values are forgotten before the read, so a failing read leaves no platform from an earlier
    // drive. The log is cleared on both sides of VU, so this query leaves no lines whatever its
    // result.
    HardwareInfo.ForgetValues();
    ProductCode = kNoProductCode;
    ProductCodePath.clear();
    ClearLog(messages);
    const uint8_t result = VU(drive, messages, target, kVuDriveInformation, kVuDataIn, kVuBlockSize);
    ClearLog(messages);
    if (result != ResultCode::ExecutionPass) return kNoHardwareModel;

    const std::span<const uint8_t, 512> page = ReadBufferPage();
    std::memcpy(InfoPage, page.data(), sizeof InfoPage);
    HardwareInfo = ParseDriveInformationPage(page.data(), page.size());
    ProductCode = HardwareInfo.ProductCode;
    return HardwareInfo.Model;
}

int32_t DiskDevice::GetHardwareModel(const std::string& path, MessageLog* messages, const _ATA_TARGET& target) {
    // Every failure is "no known platform": the opens failing, an exception while opening (its
    // lines stay) and an exception while reading (no line).
    const OpenRetries plan{4, 10, "CreateFile ", ""};
    HANDLE drive = INVALID_HANDLE_VALUE;
    if (OpenDriveWithRetries(path, messages, plan, drive) != ResultCode::ExecutionPass) return kNoHardwareModel;
    int32_t model = kNoHardwareModel;
    try {
        model = GetHardwareModel(drive, messages, target);
        // Set after any read that did not throw, whether or not a platform was found.
        ProductCodePath = path;
    } catch (...) {
        model = kNoHardwareModel;
    }
    CloseDrive(drive);
    return model;
}

uint8_t DiskDevice::GetHardwareInfo(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                                    _SSD_HARDWARE_INFO* info) {
    const int32_t model = GetHardwareModel(path, messages, target);
    // The drive is read even when info is null. The constant 178 doubles as the result code, and
    // any other platform returns it before info is touched.
    if (model != kHardwareModelTrevalo && model != kHardwareModelQuask) return kNoHardwareModel;
    if (!info) return ResultCode::ExecutionFail;
    try {
        *info = HardwareInfoRecord(HardwareInfo);
    } catch (...) {
        return ResultCode::ExecutionFail;
    }
    return ResultCode::ExecutionPass;
}

// --- link speed, reserved space, firmware name ----------------------------------------------------

uint8_t DiskDevice::ReadVuReplyValue(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                     const VuCommandBytes& command, int* value, std::string (*line)(int32_t)) {
    ReserveReadBuffer(kVuBlockSize);
    const uint8_t result = VU(drive, messages, target, command, kVuDataIn, kVuBlockSize);
    if (result != ResultCode::ExecutionPass) return result;
    ClearLog(messages);
    const std::span<const uint8_t, 512> page = ReadBufferPage();
    const VuReply reply = ParseVuReplyPage(page.data(), page.size()).value();
    // The value reaches the caller even when the magic is wrong, so only the result code tells a
    // valid reply.
    if (value) *value = reply.Value;
    if (!reply.MagicValid) {
        PushMessage(messages, "Command Header Error !", LogColor::Error);
        return ResultCode::ExecutionFail;
    }
    // A passing read leaves exactly one trace line: with SataSpeedLine a value of 3 gives SATA
    // Link Speed : 6G.
    PushMessage(messages, line(reply.Value), LogColor::Trace);
    return ResultCode::ExecutionPass;
}

uint8_t DiskDevice::ReadSataSpeed(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                                  int* speedCode) {
    const OpenRetries plan{4, 10, "DiskDevice-ReadSataSpeed(CreateFile) Exception Error : ",
                           "DiscDevice-ReadSataSpeed(ReadSataSpeed)"};
    return OnOpenDrive(path, messages, plan,
                       [&](HANDLE drive) { return ReadSataSpeed(drive, messages, target, speedCode); });
}

uint8_t DiskDevice::ReadSataSpeed(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, int* speedCode) {
    return Guarded(messages, "DiskDevice-ReadSataSpeed", false, [&]() {
        return ReadVuReplyValue(drive, messages, target, kVuSataSpeed, speedCode, &SataSpeedLine);
    });
}

uint8_t DiskDevice::GetAvailableReservedSpace(const std::string& path, MessageLog* messages,
                                              const _ATA_TARGET& target, int* percent) {
    const OpenRetries plan{4, 10, "DiskDevice-GetAvailableReservedSpace(CreateFile) Exception Error : ",
                           "DiscDevice-GetAvailableReservedSpace(GetAvailableReservedSpace)"};
    return OnOpenDrive(path, messages, plan,
                       [&](HANDLE drive) { return GetAvailableReservedSpace(drive, messages, target, percent); });
}

uint8_t DiskDevice::GetAvailableReservedSpace(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                              int* percent) {
    return Guarded(messages, "DiskDevice-GetAvailableReservedSpace", false, [&]() {
        return ReadVuReplyValue(drive, messages, target, kVuReservedSpace, percent, &ReservedSpaceLine);
    });
}

uint8_t DiskDevice::GetFirmwareName(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                                    std::string* name) {
    // This overload opens and closes the drive itself. TakeFirmwareName changes the first eight
    // bytes of ReadBuffer in place.
    const uint8_t result = VU(path, messages, target, kVuFirmwareName, kVuDataIn, kVuBlockSize);
    std::string text;
    if (result == ResultCode::ExecutionPass && ReadBuffer) text = TakeFirmwareName(ReadBuffer, ReadCapacity);
    // A failed request still writes an empty name, so no earlier text survives in the caller's
    // string.
    if (name) *name = text;
    return result;
}

// --- EEPROM page ------------------------------------------------------------------------------------

uint8_t DiskDevice::ReadEEPROM(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                               uint16_t Features, uint16_t SectorCount) {
    const OpenRetries plan{4, 10, "DiskDevice-ReadEEPROM(CreateFile) Error Code : ",
                           "DiskDevice-ReadEEPROM(ReadEEPROM)"};
    return OnOpenDrive(path, messages, plan,
                       [&](HANDLE drive) { return ReadEEPROM(drive, messages, target, Features, SectorCount); });
}

uint8_t DiskDevice::ReadEEPROM(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, uint16_t Features,
                               uint16_t SectorCount) {
    int32_t model = kNoHardwareModel;
    // The platform is checked under its own guard, and the 200 ms pause separates the
    // drive-information read from the EEPROM commands.
    const uint8_t checked = Guarded(messages, "DiskDevice-ReadEEPROM(GetHardwareModel)", true, [&]() -> uint8_t {
        model = GetHardwareModel(drive, messages, target);
        Timer.WaitMilliseconds(200);
        return ResultCode::ExecutionPass;
    });
    if (checked != ResultCode::ExecutionPass) return checked;
    // Only the two known platforms get the READ BUFFER pair; any other returns without sending it.
    if (model != kHardwareModelTrevalo && model != kHardwareModelQuask) return ResultCode::GetHardwareModelFailed;

    return Guarded(messages, "DiskDevice-ReadEEPROM", true, [&]() -> uint8_t {
        // The ATA entry's own time-out, and the data straight into the read buffer.
        _ATA_TARGET eepromTarget = target;
        eepromTarget.TimeoutSec = 0;
        eepromTarget.Buffered = 0;
        const auto send = [&](uint16_t features, uint16_t count) {
            // Each send first clears the log, so only the latest attempt's lines remain.
            ClearLog(messages);
            return ATA(drive, messages, eepromTarget, kReadBufferCommand, features, count, kEepromSignature[0],
                       kEepromSignature[1], kEepromSignature[2], 0, kEepromPageSize, 0);
        };
        // Four failures in all, of either command; after one the pair starts again at once.
        constexpr int kMostFailures = 4;
        for (int failures = 0;;) {
            uint8_t result = send(kEepromUnlockFeatures, 0);
            if (result == ResultCode::ExecutionPass) {
                Timer.WaitMilliseconds(10);
                result = send(Features, SectorCount);
                if (result == ResultCode::ExecutionPass) {
                    ClearLog(messages);
                    return result;
                }
            }
            // The returned result is that of the command that failed last. For example, a failing
            // unlock (1), a failing page read (2), then two failing unlocks (3, 4) return the last
            // unlock's result.
            if (++failures >= kMostFailures) return result;
        }
    });
}

bool DiskDevice::ParseEEPROM(int kind, uint8_t* page, _R9L_EEPROM_TABLE* table) {
    if (!table) return false;
    try {
        // The page is taken to hold kEepromPageSize bytes, and its text fields are changed in
        // place; a null table or an exception gives false.
        return ParseEepromPage(kind, page, kEepromPageSize, *table);
    } catch (...) {
        return false;
    }
}
