// DiskDevice::SecureErase: erases a whole drive through the ATA security feature set, and makes
// sure a failure never leaves the drive with the password it set.
#include "diskdevice/SecureErase.h"

#include "diskdevice/DiskDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kSecurityTries = 2;

constexpr int32_t kEraseUnitLeastTimeout = 120;
constexpr int32_t kEraseUnitMostTimeout = 65535;  // the widest any transport's time-out field takes
constexpr int32_t kEraseEstimateUnit = 120;       // IDENTIFY words 89 and 90 count 2-minute units
constexpr int32_t kEraseMarginLeast = 120;        // the drive rounds its estimate to whole units

// After a failed ERASE UNIT the drive may still be erasing: it answers nothing until it is done.
// Its security state is read this many times, this far apart, before it counts as unreadable.
constexpr int kStateReadsAfterErase = 10;
constexpr double kStateReadWaitSeconds = 30;

// The feature set supported: word 82 bit 1 and word 128 bit 0.
bool SecuritySupported(const _IDENTIFY& identify) {
    return identify.SecurityFeatureSupported && identify.SecuritySupported;
}

// Security enabled as word 85 bit 1 or word 128 bit 1 shows it: either one counts as enabled
// where a password must not be overlooked, both where a password must be seen to have taken.
bool AnySecurityEnabled(const _IDENTIFY& identify) {
    return identify.SecurityFeatureEnabled || identify.SecurityEnabled;
}
bool BothSecurityEnabled(const _IDENTIFY& identify) {
    return identify.SecurityFeatureEnabled && identify.SecurityEnabled;
}

uint16_t ControlWord(bool identifierMaster, uint16_t modeBit, bool modeSet) {
    return static_cast<uint16_t>((identifierMaster ? kSecurityIdentifierMaster : 0) | (modeSet ? modeBit : 0));
}

}  // namespace

void FillPasswordBlock(_SECURITY_PASSWORD_BLOCK& block, uint16_t control, const std::string& password,
                       uint16_t masterPasswordIdentifier) {
    std::memset(&block, 0, sizeof block);
    block.Control = control;
    if (!TrimText(password).empty())
        std::memcpy(block.Password, password.data(), std::min(password.size(), sizeof block.Password));
    block.MasterPasswordIdentifier = masterPasswordIdentifier;
}

int32_t EraseUnitTimeoutSeconds(uint16_t estimateWord) {
    int64_t units = 0;
    if (estimateWord & 0x8000) {
        units = estimateWord & 0x7FFF;
    } else {
        units = estimateWord & 0xFF;
        if (units == 255) return kEraseUnitMostTimeout;  // longer than the drive can say
    }
    if (units == 0) return kEraseUnitLeastTimeout;
    const int64_t estimate = units * kEraseEstimateUnit;
    const int64_t timeout = estimate + std::max<int64_t>(kEraseMarginLeast, estimate / 4);
    return static_cast<int32_t>(std::clamp<int64_t>(timeout, kEraseUnitLeastTimeout, kEraseUnitMostTimeout));
}

DriveIdentity IdentityOfPage(std::span<const uint8_t, 512> page) {
    struct Words {
        size_t first, count;
    };
    constexpr Words kIdentityWords[] = {{10, 10}, {23, 4}, {27, 20}, {60, 2}, {100, 4}, {108, 4}};
    DriveIdentity identity;
    size_t at = 0;
    for (const Words& words : kIdentityWords) {
        std::memcpy(identity.words.data() + at, page.data() + 2 * words.first, 2 * words.count);
        at += 2 * words.count;
    }
    return identity;
}

std::string SecureErasePassword() {
    DWORD size = 0;
    const LSTATUS sized = ::RegGetValueA(HKEY_CURRENT_USER, kSecureEraseSettingKey, kSecureErasePasswordValue,
                                         RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (sized != ERROR_SUCCESS || size <= 1) return kDefaultSecureErasePassword;
    std::vector<char> text(size, '\0');
    if (::RegGetValueA(HKEY_CURRENT_USER, kSecureEraseSettingKey, kSecureErasePasswordValue, RRF_RT_REG_SZ,
                       nullptr, text.data(), &size) != ERROR_SUCCESS)
        return kDefaultSecureErasePassword;
    const std::string password(text.data(), strnlen(text.data(), text.size()));
    return password.empty() ? std::string(kDefaultSecureErasePassword) : password;
}

// --- DiskDevice -------------------------------------------------------------------------------

uint8_t DiskDevice::SecureErase(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                                const DriveIdentity* expected) {
    const OpenRetries plan{4, 3, "DiskDevice-SecureErase(CreateFile) Exception Error : ",
                           "DiscDevice-SecureErase(SecureErase)"};
    return OnOpenDrive(path, messages, plan,
                       [&](HANDLE drive) { return SecureErase(drive, messages, target, expected); });
}

uint8_t DiskDevice::SecureErase(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                const DriveIdentity* expected) {
    _ATA_TARGET direct = target;
    direct.Buffered = 0;

    uint8_t result = Identify(drive, messages, direct, 0, 0, 0, &IdentifyInfo);
    if (result != ResultCode::ExecutionPass) return result;
    // Another unit in the confirmed drive's place (a swapped dock, a replug) is never touched.
    if (expected && IdentityOfPage(ReadBufferPage()) != *expected) {
        PushMessage(messages, "Drive Changed : this is not the drive that was confirmed", LogColor::Error);
        return ResultCode::SecureEraseRefusedDriveChanged;
    }
    // Without the feature set, a drive (or a bridge) that answers the commands anyway proves
    // nothing by them.
    if (!SecuritySupported(IdentifyInfo)) {
        PushMessage(messages, "Security Not Supported : IDENTIFY words 82 and 128 do not show the feature set",
                    LogColor::Error);
        return ResultCode::SecureEraseRefusedSecurityNotSupported;
    }
    if (IdentifyInfo.SecurityFrozen) {
        PushMessage(messages, "Drive is in the Forzen mode !", LogColor::Error);
        return ResultCode::ExecutionFail;
    }
    // A password set elsewhere belongs to the drive's owner: nothing more is sent.
    if (AnySecurityEnabled(IdentifyInfo) || IdentifyInfo.SecurityLocked) {
        PushMessage(messages,
                    std::string("Drive Password Already Set : security ") +
                        (IdentifyInfo.SecurityLocked ? "enabled, locked" : "enabled"),
                    LogColor::Error);
        return ResultCode::SecureEraseRefusedPasswordSet;
    }
    // Until its next power-on the drive refuses ERASE UNIT and DISABLE PASSWORD: a password set
    // now could be neither used nor taken off, and would lock it.
    if (IdentifyInfo.SecurityCountExpired) {
        PushMessage(messages, "Password Attempts Expired : the drive takes no password until it is powered off",
                    LogColor::Error);
        return ResultCode::SecureEraseRefusedAttemptsExpired;
    }
    result = SmartReadData(drive, messages, direct);
    if (result != ResultCode::ExecutionPass) return result;

    // From SET PASSWORD on, a failure may leave the password set: it is taken off again.
    const std::string password = SecureErasePassword();
    auto failed = [&](uint8_t failure, EraseFailure where) {
        return EndFailedErase(drive, messages, direct, password, failure, where);
    };
    result = SecuritySetPassword(drive, messages, direct, true, false, false, true, password, 0);
    if (result != ResultCode::ExecutionPass) return failed(result, EraseFailure::BeforeEraseUnit);

    // A drive or bridge can report commands it never acted on: the erase goes on only once the
    // password shows as taken, so that security disabled afterwards proves the erase.
    _IDENTIFY enabled;
    result = Identify(drive, messages, direct, 0, 0, 0, &enabled);
    if (result != ResultCode::ExecutionPass) return failed(result, EraseFailure::BeforeEraseUnit);
    // Only a page that still shows the feature set can say that the password never took.
    if (SecuritySupported(enabled) && !AnySecurityEnabled(enabled)) {
        PushMessage(messages, "Secure Erase Not Verified - Password Not Taken", LogColor::Error);
        return ResultCode::ExecutionFail;
    }
    if (!SecuritySupported(enabled) || !BothSecurityEnabled(enabled)) {
        // The failed-erase path may clear the log: the cause goes last.
        result = failed(ResultCode::ExecutionFail, EraseFailure::BeforeEraseUnit);
        PushMessage(messages,
                    SecuritySupported(enabled) ? "Secure Erase Not Verified - Security Shown Enabled By One Word Only"
                                               : "Secure Erase Not Verified - Security Feature Set Not Shown",
                    LogColor::Error);
        return result;
    }

    result = SecurityErasePrepare(drive, messages, direct);
    if (result != ResultCode::ExecutionPass) return failed(result, EraseFailure::BeforeEraseUnit);
    _ATA_TARGET erase = direct;
    erase.TimeoutSec = EraseUnitTimeoutSeconds(IdentifyInfo.NormalEraseTime);
    result = SecurityEraseUnit(drive, messages, erase, true, false, false, true, password, direct.TimeoutSec);
    if (result != ResultCode::ExecutionPass) return failed(result, EraseFailure::EraseUnit);

    // A completed erase leaves security disabled, and only that counts.
    _IDENTIFY after;
    const bool read = ReadSecurityState(drive, messages, direct, 1, after);
    if (read && !AnySecurityEnabled(after)) {
        if (messages) messages->clear();
        return ResultCode::ExecutionPass;
    }
    result = failed(ResultCode::ExecutionFail, EraseFailure::EraseNotSeen);
    PushMessage(messages,
                read ? "Secure Erase Not Verified - Security Still Enabled"
                     : "Secure Erase Not Verified - Security State Not Read",
                LogColor::Error);
    return result;
}

uint8_t DiskDevice::EndFailedErase(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                   const std::string& password, uint8_t failure, EraseFailure where) {
    PushMessage(messages, "Secure Erase Failed - Checking Security State", LogColor::Highlight);
    const bool eraseMayRun = where != EraseFailure::BeforeEraseUnit;
    _IDENTIFY state;
    bool read = ReadSecurityState(drive, messages, target, eraseMayRun ? kStateReadsAfterErase : 1, state);
    if (read && !AnySecurityEnabled(state)) {
        // Security was seen enabled before ERASE UNIT; nothing but the erase disabled it since:
        // it outlasted its request.
        if (where == EraseFailure::EraseUnit) {
            if (messages) messages->clear();
            return ResultCode::ExecutionPass;
        }
        return failure;  // nothing to take off
    }
    if (read) {
        PushMessage(messages, "Security Enabled - Disable Password", LogColor::Highlight);
        // Whatever DISABLE PASSWORD reports, the state read after it decides.
        SecurityDisablePassword(drive, messages, target, false, true, password);
        read = ReadSecurityState(drive, messages, target, 1, state);
        if (read && !AnySecurityEnabled(state)) return failure;
    }
    PushMessage(messages,
                read ? "User Password Still Set : security is still enabled with the user password of the secure "
                       "erase (setting SecureErasePassword)"
                     : "User Password Still Set : the security state cannot be read; the drive may still be erasing, "
                       "or keep the user password of the secure erase (setting SecureErasePassword)",
                LogColor::Error);
    return ResultCode::SecureEraseUserPasswordStillSet;
}

bool DiskDevice::ReadSecurityState(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, int reads,
                                   _IDENTIFY& state) {
    for (int read = 1;; ++read) {
        // A page that does not show the feature set (a short one with its words as zeros) tells
        // nothing about the state of it.
        if (Identify(drive, messages, target, 0, 0, 0, &state) == ResultCode::ExecutionPass && SecuritySupported(state))
            return true;
        if (read >= reads) return false;
        Timer.WaitSeconds(kStateReadWaitSeconds);
    }
}

uint8_t DiskDevice::SecurityCommand(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, uint8_t command,
                                    const char* label, const PasswordData* data, int32_t prepareTimeoutSec) {
    _ATA_TARGET prepare = target;
    if (prepareTimeoutSec > 0) prepare.TimeoutSec = prepareTimeoutSec;
    return Guarded(messages, label, false, [&]() -> uint8_t {
        uint8_t result = ResultCode::ExecutionFail;
        for (int tries = 0; tries < kSecurityTries; ++tries) {
            // A drive aborts an ERASE UNIT that does not directly follow ERASE PREPARE. When that
            // PREPARE fails, the first ERASE UNIT's failure stays the cause.
            if (tries > 0 && command == kSecurityEraseUnit &&
                ATA(drive, messages, prepare, kSecurityErasePrepare, 0, 0, 0, 0, 0, 0, 0, 0) != ResultCode::ExecutionPass)
                continue;
            int32_t outLength = 0;
            if (data) {
                FillPasswordBlock(PasswordBlock, data->control, data->password, data->masterPasswordIdentifier);
                if (!ReserveWriteBuffer(sizeof PasswordBlock)) return ResultCode::AllocateWriteBufferFailed;
                std::memcpy(WriteBuffer, &PasswordBlock, sizeof PasswordBlock);
                outLength = sizeof PasswordBlock;
            }
            result = ATA(drive, messages, target, command, 0, 0, 0, 0, 0, 0, 0, outLength);
            if (result == ResultCode::ExecutionPass) {
                if (messages) messages->clear();
                return result;
            }
        }
        return result;
    });
}

uint8_t DiskDevice::SecuritySetPassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                        bool levelHigh, bool levelMaximum, bool master, bool user,
                                        const std::string& password, uint16_t masterPasswordIdentifier) {
    const PasswordData data{ControlWord(!user && master, kSecurityLevelMaximum, !levelHigh && levelMaximum),
                            password, masterPasswordIdentifier};
    return SecurityCommand(drive, messages, target, kSecuritySetPassword, "DiskDevice-SecuritySetPassword", &data);
}

uint8_t DiskDevice::SecurityErasePrepare(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target) {
    return SecurityCommand(drive, messages, target, kSecurityErasePrepare, "DiskDevice-SecurityErasePrepare", nullptr);
}

uint8_t DiskDevice::SecurityEraseUnit(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                      bool normalErase, bool enhancedErase, bool master, bool user,
                                      const std::string& password, int32_t prepareTimeoutSec) {
    const PasswordData data{ControlWord(!user && master, kSecurityEraseEnhanced, !normalErase && enhancedErase),
                            password, 0};
    return SecurityCommand(drive, messages, target, kSecurityEraseUnit, "DiskDevice-SecurityEraseUnit", &data,
                           prepareTimeoutSec);
}

uint8_t DiskDevice::SecurityDisablePassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                            bool master, bool user, const std::string& password) {
    const PasswordData data{ControlWord(!user && master, 0, false), password, 0};
    return SecurityCommand(drive, messages, target, kSecurityDisablePassword, "DiskDevice-SecurityDisablePassword",
                           &data);
}
