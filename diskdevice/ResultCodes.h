// Result codes: every drive operation answers with one small number, which is also the row of
// the table of failure descriptions.
#pragma once

#include <cstdint>
#include <string>

// The values the drive layer produces. Operations return them as uint8_t.
struct ResultCode {
    enum : uint8_t {
        ExecutionFail = 0,
        ExecutionPass = 1,
        CommandSyntaxError = 4,
        OpenDeviceFailed = 10,
        AllocateReadBufferFailed = 15,
        AllocateWriteBufferFailed = 16,
        IdePassThroughCommandFailed = 29,
        IdePassThroughIoctlFailed = 30,
        IdePassThroughAtaCommandFailed = 31,
        IdePassThroughDataMissing = 32,
        IdePassThroughNoSupportDataOut = 33,
        AtaPassThroughIoctlFailed = 34,
        AtaPassThroughAtaCommandFailed = 35,
        AtaPassThroughDataMissing = 36,
        AtaPassThroughIoctlTimeout = 38,
        AtaPassThroughDirectIoctlFailed = 39,
        AtaPassThroughDirectAtaCommandFailed = 40,
        AtaPassThroughDirectDataMissing = 41,
        AtaPassThroughDirectIoctlTimeout = 43,
        ScsiMiniportIoctlFailed = 98,
        ScsiMiniportAtaCommandFailed = 99,
        ScsiMiniportDataMissing = 100,
        ScsiMiniportIoctlTimeout = 102,
        ExceptionOccur = 119,
        NoPrimaryOrLogicalDrive = 132,
        AllocateTempBufferFailed = 137,
        ScsiPassThroughIoctlFailed = 153,
        ScsiPassThroughDataMissing = 155,
        ScsiPassThroughIoctlTimeout = 157,
        ScsiPassThroughScsiStatusError = 158,
        ScsiPassThroughCommandFailed = 162,
        ScsiPassThroughDirectCommandFailed = 164,
        ScsiPassThroughDirectIoctlFailed = 165,
        ScsiPassThroughDirectDataMissing = 167,
        ScsiPassThroughDirectIoctlTimeout = 169,
        ScsiPassThroughDirectScsiStatusError = 170,
        GetHardwareModelFailed = 178,
        SecureEraseUserPasswordStillSet = 207,
        SecureEraseRefusedPasswordSet = 208,
        SecureEraseRefusedDriveChanged = 209,
        SecureEraseRefusedSecurityNotSupported = 210,
        SecureEraseRefusedAttemptsExpired = 211,
        SecureEraseDriveLocked = 212,
        SecureEraseMayStillBeErasing = 213,
        SecureEraseRefusedPasswordSetting = 214,
        SecureEraseKeptOrStateStale = 215,
    };
};

struct _ERROR_CODE_ENTRY {
    int32_t Index;
    char Message[256];
    char Code[8];
};
static_assert(sizeof(_ERROR_CODE_ENTRY) == 268, "a table row is 268 bytes");

constexpr unsigned kErrorCodeTableSize = 216;
extern const _ERROR_CODE_ENTRY ErrorCodeTable[kErrorCodeTableSize];

// The row of `result`, or null for a number the table does not hold.
const _ERROR_CODE_ENTRY* FindErrorCode(unsigned result);

// "Open Device Failed - Error Code = F201"; for a number without a row, a text that says so.
std::string ResultText(unsigned result);
