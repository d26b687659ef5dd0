// DiskDevice: the S.M.A.R.T. commands and the attribute table (decoding: SmartDecode.cpp).
#include "diskdevice/Smart.h"

#include "diskdevice/DiskDevice.h"

namespace {

constexpr uint8_t kSmartCommand = 0xB0;
constexpr uint8_t kSmartReadData = 0xD0;
constexpr uint8_t kSmartReadThresholds = 0xD1;
constexpr uint8_t kSmartEnableOperations = 0xD8;
// LBA mid and high of every S.M.A.R.T. command: the drive refuses the command without them.
constexpr uint16_t kSmartLbaMid = 0x4F;
constexpr uint16_t kSmartLbaHigh = 0xC2;

}  // namespace

// Each S.M.A.R.T. subcommand is the one ATA command code with its subcommand in the features byte
// and inLength as the data-in size; the three methods below differ only in features, length and
// the label handed to Guarded.
uint8_t DiskDevice::SmartCommand(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                 uint8_t features, int32_t inLength, const char* label) {
    return Guarded(messages, label, false, [&]() -> uint8_t {
        return ATA(drive, messages, target, kSmartCommand, features, 0, 0, kSmartLbaMid, kSmartLbaHigh, 0,
                   inLength, 0);
    });
}

uint8_t DiskDevice::SmartEnableOperations(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target) {
    // Enabling moves no data, so inLength is 0.
    return SmartCommand(drive, messages, target, kSmartEnableOperations, 0, "DiskDevice-SmartEnableOperations");
}

uint8_t DiskDevice::SmartReadData(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target) {
    return SmartCommand(drive, messages, target, kSmartReadData, kSmartPageSize, "DiskDevice-SmartReadData");
}

uint8_t DiskDevice::SmartReadAttributeThresholds(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target) {
    return SmartCommand(drive, messages, target, kSmartReadThresholds, kSmartPageSize,
                        "DiskDevice-SmartReadAttributeThresholds");
}

// Path overload: the handle overload does all the work once OnOpenDrive supplies a handle for
// `path`.
uint8_t DiskDevice::GetSmartAttributeData(const std::string& path, MessageLog* messages,
                                          const _ATA_TARGET& target, std::vector<_SMART_ATTRIBUTE_DATA>* rows,
                                          int ModelType, int CapacityClass, int ProductCode) {
    const OpenRetries plan{4, 10, "DiskDevice-GetSmartAttributeData(CreateFile) Error Code : ",
                           "DiskDevice-GetSmartAttributeData(GetSmartAttributeData)"};
    return OnOpenDrive(path, messages, plan, [&](HANDLE drive) {
        return GetSmartAttributeData(drive, messages, target, rows, ModelType, CapacityClass, ProductCode);
    });
}

uint8_t DiskDevice::GetSmartAttributeData(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                          std::vector<_SMART_ATTRIBUTE_DATA>* rows, int ModelType,
                                          int CapacityClass, int ProductCode) {
    // When `rows` is null the rows are decoded into this local vector and thrown away, so the log
    // table is still written.
    std::vector<_SMART_ATTRIBUTE_DATA> unused;
    std::vector<_SMART_ATTRIBUTE_DATA>& list = rows ? *rows : unused;
    return Guarded(messages, "DiskDevice-GetSmartAttributeData", false, [&]() -> uint8_t {
        // Earlier log lines are dropped, and so are the lines the enable and read commands logged
        // once both succeed; only a failing command's lines survive.
        if (messages) messages->clear();
        list.clear();
        // The attribute read is tried only after enable succeeds; either failure returns its code
        // with `list` left empty.
        uint8_t result = SmartEnableOperations(drive, messages, target);
        if (result != ResultCode::ExecutionPass) return result;
        result = SmartReadData(drive, messages, target);
        if (result != ResultCode::ExecutionPass) return result;

        if (messages) messages->clear();
        // The attribute page is decoded before the threshold command is issued, since both pages
        // are read through ReadBufferPage().
        list = DecodeSmartAttributes(ReadBufferPage(), {ModelType, CapacityClass, ProductCode});

        result = SmartReadAttributeThresholds(drive, messages, target);
        // A failed threshold read does not abort: the rows stay, with no thresholds and every
        // State 1, but the method returns the threshold command's failing code even though `list`
        // was filled.
        const bool thresholdsRead = result == ResultCode::ExecutionPass;
        if (thresholdsRead) {
            if (messages) messages->clear();
            ApplySmartThresholds(list, ReadBufferPage());
        }
        PushMessage(messages, kSmartTableRule, LogColor::Highlight);
        PushMessage(messages, kSmartTableHeading, LogColor::Highlight);
        PushMessage(messages, kSmartTableRule, LogColor::Highlight);
        for (const _SMART_ATTRIBUTE_DATA& row : list) PushMessage(messages, SmartRowLine(row), LogColor::Trace);
        // The closing rule is written only when thresholds were applied, so a table with no
        // closing rule marks a failed threshold read.
        if (thresholdsRead) PushMessage(messages, kSmartTableRule, LogColor::Highlight);
        return result;
    });
}
