// DiskDevice: the identity of the drive (decoding the page: IdentifyDecode.cpp).
#include "diskdevice/Identify.h"

#include "diskdevice/DiskDevice.h"

#include <stdexcept>

namespace {

// Number of attempts the handle overload of Identify makes. With 4 it sends at most four commands
// and logs "Identify Retry Count" 1, 2 and 3 between them; the fourth failure's result is
// returned.
constexpr int kIdentifyTries = 4;

}  // namespace

// Opens the drive at `path` through OnOpenDrive with the retry plan below, then runs the handle
// overload on the open handle and returns its result code.
uint8_t DiskDevice::Identify(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                             int32_t PortIoOption, int32_t PatternFill, int32_t Force48Bit,
                             _IDENTIFY* identify) {
    const OpenRetries plan{4, 3, "DiskDevice-Identify(CreateFile) Exception Error : ",
                           "DiscDevice-Identify(Identify)"};
    return OnOpenDrive(path, messages, plan, [&](HANDLE drive) {
        return Identify(drive, messages, target, PortIoOption, PatternFill, Force48Bit, identify);
    });
}

// Sends IDENTIFY DEVICE for one 512-byte page through ATA and decodes the page with IdentifyTable
// as soon as an attempt passes. Each failed attempt but the last is followed by another try.
uint8_t DiskDevice::Identify(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                             int32_t PortIoOption, int32_t PatternFill, int32_t Force48Bit,
                             _IDENTIFY* identify) {
    return Guarded(messages, "DiskDevice-Identify", false, [&]() -> uint8_t {
        for (int tries = 0;; ++tries) {
            const uint8_t result = ATA(drive, messages, target, kIdentifyDevice, 0, 0, 0, 0, 0, 0,
                                       kIdentifyPageSize, 0, 0, 0, PortIoOption, PatternFill, Force48Bit);
            // The first attempt adds no lines of its own here. Each later attempt adds its result
            // text in red when it failed, and then a blank highlighted line.
            if (tries > 0) {
                if (result != ResultCode::ExecutionPass) PushMessage(messages, ResultText(result), LogColor::Error);
                PushMessage(messages, "", LogColor::Highlight);
            }
            if (result == ResultCode::ExecutionPass) return IdentifyTable(messages, identify);
            // tries counts from 0, so tries == 3 is the fourth attempt; its failing result is
            // returned without a retry line.
            if (tries + 1 == kIdentifyTries) return result;
            PushMessage(messages, "Identify Retry Count : " + std::to_string(tries + 1), LogColor::Highlight);
        }
    });
}

// A fixed 512-byte view of the start of ReadBuffer. It throws instead of returning a view when
// there is no buffer or fewer than 512 bytes are held.
std::span<const uint8_t, 512> DiskDevice::ReadBufferPage() const {
    if (!ReadBuffer || ReadCapacity < 512) throw std::runtime_error("no page in the read buffer");
    return std::span<const uint8_t, 512>(ReadBuffer, 512);
}

// VID and PID are cleared before the page is checked. If ReadBufferPage throws, they are left
// empty, not holding the previous drive's values.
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
        // A null `identify` only skips this copy; the members above and the log lines are still
        // filled.
        if (identify) *identify = decoded;

        for (std::string& line : IdentifyReportLines(decoded)) PushMessage(messages, std::move(line), LogColor::Info);
        return ResultCode::ExecutionPass;
    });
}

std::string DiskDevice::GetVuFirmware() {
    // With no ReadBuffer the stored name becomes empty; either way VuFirmware holds what is
    // returned.
    VuFirmware = ReadBuffer ? TakeFirmwareName(ReadBuffer, ReadCapacity) : std::string();
    return VuFirmware;
}
