// DiskDevice::SecureErase: erases a whole drive through the ATA security feature set, and makes
// sure a failure never leaves the drive with the password it set.
#include "diskdevice/SecureErase.h"

#include "diskdevice/DiskDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <vector>

namespace {

constexpr int kRecoveryTries = 1;  // UNLOCK and DISABLE PASSWORD: each one may cost an attempt
constexpr int kDriveAttempts = 5;  // wrong passwords a drive takes before its count expires

constexpr int32_t kEraseUnitLeastTimeout = 120;
constexpr int32_t kEraseUnitMostTimeout = 65535;  // the widest any transport's time-out field takes
constexpr int32_t kEraseEstimateUnit = 120;       // IDENTIFY words 89 and 90 count 2-minute units
constexpr int32_t kEraseMarginLeast = 120;        // the drive rounds its estimate to whole units

// After ERASE UNIT the drive may still be erasing: it answers nothing until it is done. Its
// security state is read, one IDENTIFY attempt at a time, until this much time has passed.
constexpr double kStateReadDeadlineSeconds = 300;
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
// A password on the drive: enabled by either word, or locked.
bool PasswordShows(const _IDENTIFY& identify) { return AnySecurityEnabled(identify) || identify.SecurityLocked; }

uint16_t ControlWord(bool identifierMaster, uint16_t modeBit, bool modeSet) {
    return static_cast<uint16_t>((identifierMaster ? kSecurityIdentifierMaster : 0) | (modeSet ? modeBit : 0));
}

// The commands that compare the password they carry: a wrong one costs an attempt.
bool ComparesPassword(uint8_t command) {
    return command == kSecurityUnlock || command == kSecurityEraseUnit || command == kSecurityDisablePassword;
}

// A time-out is the transport giving up, not the drive refusing.
bool IsTimeout(uint8_t result) {
    switch (result) {
    case ResultCode::AtaPassThroughIoctlTimeout: case ResultCode::AtaPassThroughDirectIoctlTimeout:
    case ResultCode::ScsiMiniportIoctlTimeout: case ResultCode::ScsiPassThroughIoctlTimeout:
    case ResultCode::ScsiPassThroughDirectIoctlTimeout:
        return true;
    default:
        return false;
    }
}

// The same security state on two pages (words 85 and 128): a page a command left unchanged.
bool SameSecurityState(const _IDENTIFY& a, const _IDENTIFY& b) {
    return a.SecurityFeatureEnabled == b.SecurityFeatureEnabled && a.SecurityEnabled == b.SecurityEnabled &&
           a.SecurityLocked == b.SecurityLocked && a.SecurityFrozen == b.SecurityFrozen &&
           a.SecurityCountExpired == b.SecurityCountExpired;
}

const char* PasswordSettingFaultLine(PasswordSettingFault fault) {
    switch (fault) {
    case PasswordSettingFault::TooLong: return "Password Setting Refused : longer than 32 bytes";
    case PasswordSettingFault::Blank: return "Password Setting Refused : empty or blank";
    case PasswordSettingFault::NotOneByte: return "Password Setting Refused : a character is not one byte";
    case PasswordSettingFault::Unreadable: return "Password Setting Refused : not a readable text";
    case PasswordSettingFault::None: break;
    }
    return "";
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

std::string SerialNumberOf(const DriveIdentity& identity) {
    // Words 10-19 lead the identity.
    return TrimText(AtaFieldText(std::span(identity.words).first(20), true));
}

PasswordSetting PasswordFromText(const std::wstring& text) {
    PasswordSetting setting;
    for (const wchar_t c : text) {
        if (c == 0 || c > 0xFF) return {{}, PasswordSettingFault::NotOneByte};
        setting.password.push_back(static_cast<char>(c));
    }
    if (setting.password.size() > kSecurityPasswordBytes) return {{}, PasswordSettingFault::TooLong};
    if (TrimText(setting.password).empty()) return {{}, PasswordSettingFault::Blank};
    return setting;
}

PasswordSetting ReadPasswordSetting() {
    // Longer texts are refused unread: they could never be sent.
    constexpr DWORD kMostBytes = 4096;
    DWORD size = 0;
    const std::wstring key(std::begin(kSecureEraseSettingKey), std::end(kSecureEraseSettingKey) - 1);
    const std::wstring value(std::begin(kSecureErasePasswordValue), std::end(kSecureErasePasswordValue) - 1);
    const LSTATUS sized =
        ::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &size);
    if (sized == ERROR_FILE_NOT_FOUND) return {kDefaultSecureErasePassword, PasswordSettingFault::None};
    if (sized != ERROR_SUCCESS) return {{}, PasswordSettingFault::Unreadable};
    if (size > kMostBytes) return {{}, PasswordSettingFault::TooLong};
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), RRF_RT_REG_SZ, nullptr, text.data(), &size) !=
        ERROR_SUCCESS)
        return {{}, PasswordSettingFault::Unreadable};
    return PasswordFromText(std::wstring(text.data(), wcsnlen(text.data(), text.size())));
}

std::string SecureErasePassword() {
    const PasswordSetting setting = ReadPasswordSetting();
    return setting.fault == PasswordSettingFault::None ? setting.password : kDefaultSecureErasePassword;
}

std::string PasswordPartMoved(const std::string& password, uint32_t bytesMoved) {
    const size_t field = offsetof(_SECURITY_PASSWORD_BLOCK, Password);
    const size_t part = bytesMoved > field ? std::min<size_t>(bytesMoved - field, kSecurityPasswordBytes) : 0;
    return password.substr(0, part);
}

std::string PasswordTextOf(const _SECURITY_PASSWORD_BLOCK& block) {
    const auto* bytes = reinterpret_cast<const char*>(block.Password);
    return std::string(bytes, strnlen(bytes, sizeof block.Password));
}

namespace {

// The drive states refused before any password is sent, each with its line: another unit than
// the one confirmed, no security feature set, frozen, a password its owner set, password
// attempts expired. ExecutionPass when none applies.
uint8_t RefusalBeforePassword(const _IDENTIFY& identify, std::span<const uint8_t, 512> page,
                              const DriveIdentity* expected, MessageLog* messages) {
    // Another unit in the confirmed drive's place (a swapped dock, a replug) is never touched.
    if (expected && IdentityOfPage(page) != *expected) {
        PushMessage(messages, "Drive Changed : this is not the drive that was confirmed", LogColor::Error);
        return ResultCode::SecureEraseRefusedDriveChanged;
    }
    // Without the feature set, a drive (or a bridge) that answers the commands anyway proves
    // nothing by them.
    if (!SecuritySupported(identify)) {
        PushMessage(messages, "Security Not Supported : IDENTIFY words 82 and 128 do not show the feature set",
                    LogColor::Error);
        return ResultCode::SecureEraseRefusedSecurityNotSupported;
    }
    if (identify.SecurityFrozen) {
        PushMessage(messages, "Drive is in the Forzen mode !", LogColor::Error);
        return ResultCode::ExecutionFail;
    }
    // A password set elsewhere belongs to the drive's owner: nothing more is sent.
    if (AnySecurityEnabled(identify) || identify.SecurityLocked) {
        PushMessage(messages,
                    std::string("Drive Password Already Set : security ") +
                        (identify.SecurityLocked ? "enabled, locked" : "enabled"),
                    LogColor::Error);
        return ResultCode::SecureEraseRefusedPasswordSet;
    }
    // Until its next power-on the drive refuses ERASE UNIT and DISABLE PASSWORD: a password set
    // now could be neither used nor taken off, and would lock it.
    if (identify.SecurityCountExpired) {
        PushMessage(messages, "Password Attempts Expired : the drive takes no password until it is powered off",
                    LogColor::Error);
        return ResultCode::SecureEraseRefusedAttemptsExpired;
    }
    return ResultCode::ExecutionPass;
}

// A drive or bridge can report commands it never acted on: the erase goes on only once the
// password shows as taken in both words, so that security disabled afterwards proves the erase.
// The line that says why it does not, or null.
const char* PasswordNotTakenCause(const _IDENTIFY& enabled) {
    if (!SecuritySupported(enabled)) return "Secure Erase Not Verified - Security Feature Set Not Shown";
    // A page that shows no password may be a bridge's stale copy: the password may have taken.
    if (!AnySecurityEnabled(enabled)) return "Secure Erase Not Verified - Password Not Taken";
    if (!BothSecurityEnabled(enabled)) return "Secure Erase Not Verified - Security Shown Enabled By One Word Only";
    return nullptr;
}

}  // namespace

// --- DiskDevice -------------------------------------------------------------------------------

uint8_t DiskDevice::SecureErase(const std::string& path, MessageLog* messages, const _ATA_TARGET& target,
                                const DriveIdentity* expected, EraseUnitWatch* watch) {
    EraseFacts = {};
    const OpenRetries plan{4, 3, "DiskDevice-SecureErase(CreateFile) Exception Error : ",
                           "DiscDevice-SecureErase(SecureErase)"};
    return OnOpenDrive(path, messages, plan,
                       [&](HANDLE drive) { return SecureErase(drive, messages, target, expected, watch); });
}

uint8_t DiskDevice::SecureErase(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                const DriveIdentity* expected, EraseUnitWatch* watch) {
    EraseFacts = {};
    _ATA_TARGET direct = target;
    direct.Buffered = 0;
    // The drive must get the password the user reads in the setting, byte for byte.
    const PasswordSetting setting = ReadPasswordSetting();
    if (setting.fault != PasswordSettingFault::None) {
        PushMessage(messages, PasswordSettingFaultLine(setting.fault), LogColor::Error);
        return ResultCode::SecureEraseRefusedPasswordSetting;
    }
    PasswordRefusals = 0;

    uint8_t result = Identify(drive, messages, direct, 0, 0, 0, &IdentifyInfo);
    if (result != ResultCode::ExecutionPass) return result;
    result = RefusalBeforePassword(IdentifyInfo, ReadBufferPage(), expected, messages);
    if (result != ResultCode::ExecutionPass) return result;
    ErasingIdentity = IdentityOfPage(ReadBufferPage());
    result = SmartReadData(drive, messages, direct);
    if (result != ResultCode::ExecutionPass) return result;

    // From SET PASSWORD on, every end but a completed erase takes the password off again.
    const std::string& password = setting.password;
    auto failed = [&](uint8_t failure, const char* cause = nullptr) {
        return EndBeforeEraseUnit(drive, messages, direct, password, failure, cause);
    };
    result = SecuritySetPassword(drive, messages, direct, true, false, false, true, password, 0);
    if (result != ResultCode::ExecutionPass) return failed(result);

    _IDENTIFY enabled;
    result = Identify(drive, messages, direct, 0, 0, 0, &enabled);
    if (result != ResultCode::ExecutionPass) return failed(result);
    if (!PageOfErasingDrive(messages))
        return failed(ResultCode::ExecutionFail, "Secure Erase Not Verified - Another Unit Answered After Set Password");
    if (const char* cause = PasswordNotTakenCause(enabled)) return failed(ResultCode::ExecutionFail, cause);

    result = SecurityErasePrepare(drive, messages, direct);
    if (result != ResultCode::ExecutionPass) return failed(result);
    return EraseUnitAndVerify(drive, messages, direct, password, watch);
}

uint8_t DiskDevice::EraseUnitAndVerify(HANDLE drive, MessageLog* messages, const _ATA_TARGET& direct,
                                       const std::string& password, EraseUnitWatch* watch) {
    _ATA_TARGET erase = direct;
    erase.TimeoutSec = EraseUnitTimeoutSeconds(IdentifyInfo.NormalEraseTime);
    if (watch) watch->sent = true;
    EraseFacts.eraseUnitSent = true;
    const uint8_t result =
        SecurityEraseUnit(drive, messages, erase, true, false, false, true, password, direct.TimeoutSec);
    // Only the drive's own refusal of every try tells that no erase runs: a time-out, or a
    // bridge's own answer, leaves the drive free to erase on.
    const bool mayBeErasing = LastSecurityTries.notRefusedByDrive > 0;

    // Seen enabled before, read disabled now, and no DISABLE PASSWORD sent: only the erase did
    // that, whatever its request reported.
    _IDENTIFY after;
    const bool read = ReadSecurityStateUntil(drive, messages, direct, kStateReadDeadlineSeconds, after);
    if (read && !PasswordShows(after)) {
        if (messages) messages->clear();
        return ResultCode::ExecutionPass;
    }
    return EndAfterEraseUnit(drive, messages, direct, password, result, mayBeErasing, read, after);
}

uint8_t DiskDevice::EndBeforeEraseUnit(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                       const std::string& password, uint8_t failure, const char* cause) {
    PushMessage(messages, "Secure Erase Failed - Checking Security State", LogColor::Highlight);
    EndEvidence evidence;
    evidence.readBefore = ReadSecurityState(drive, messages, target, evidence.before);
    evidence.otherUnitBefore = OtherUnitAnswered;
    return RecoverErasePassword(drive, messages, target, password, failure, cause, false, evidence);
}

uint8_t DiskDevice::EndAfterEraseUnit(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                      const std::string& password, uint8_t eraseUnitResult, bool mayBeErasing,
                                      bool read, const _IDENTIFY& state) {
    const bool passed = eraseUnitResult == ResultCode::ExecutionPass;
    // Still busy, or gone: a running erase ends by itself and takes the password with it, and a
    // password command would reach a drive busy erasing. A drive that refused ERASE UNIT runs
    // nothing, and gets the usual removal.
    if (!read && mayBeErasing) {
        PushMessage(messages,
                    "Secure Erase Not Verified - Drive May Still Be Erasing : the security state cannot be read; "
                    "keep the drive powered, it keeps the user password of the secure erase (setting "
                    "SecureErasePassword) until the erase completes",
                    LogColor::Error);
        return ResultCode::SecureEraseMayStillBeErasing;
    }
    EndEvidence evidence;
    evidence.readBefore = read;
    evidence.otherUnitBefore = OtherUnitAnswered;
    evidence.before = state;
    return RecoverErasePassword(drive, messages, target, password,
                                passed ? ResultCode::ExecutionFail : eraseUnitResult,
                                passed ? "Secure Erase Not Verified - Security Still Enabled" : nullptr, passed,
                                evidence);
}

uint8_t DiskDevice::RecoverErasePassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                         const std::string& password, uint8_t failure, const char* cause,
                                         bool eraseUnitPassed, EndEvidence& evidence) {
    const bool read = evidence.readBefore;
    const _IDENTIFY& before = evidence.before;
    // A password command the drive can only refuse costs an attempt, or goes for nothing: the
    // part of a password moved short is not known for sure, and an expired count takes none
    // until the drive is powered off and on. Another unit in the drive's place is never sent one.
    const char* withheld =
        EraseFacts.passwordBytesMoved
            ? "Password Moved Short - No Password Command Sent : the drive may hold only its first part"
        : read && before.SecurityCountExpired
            ? "Password Attempts Expired - No Password Command Sent Until The Drive Is Powered Off And On"
        : evidence.otherUnitBefore
            ? "Drive Changed - No Password Command Sent : another unit answers in the place of the drive erased"
            : nullptr;
    if (withheld) {
        PushMessage(messages, withheld, LogColor::Highlight);
        evidence.readAfter = read;
        evidence.after = before;
    } else {
        // Nothing runs: DISABLE PASSWORD is safe even when the state is unreadable, or shows no
        // password (a drive whose password never took takes it, harmlessly).
        PushMessage(messages,
                    !read                   ? "Security State Not Read - Disable Password"
                    : before.SecurityLocked ? "Security Locked - Unlock And Disable Password"
                    : PasswordShows(before) ? "Security Enabled - Disable Password"
                                            : "Security Not Shown - Disable Password All The Same",
                    LogColor::Highlight);
        RemoveErasePassword(drive, messages, target, password, read && before.SecurityLocked, evidence);
        evidence.readAfter = ReadSecurityState(drive, messages, target, evidence.after);
    }
    EraseFacts.countExpired = evidence.readAfter && evidence.after.SecurityCountExpired;
    EraseFacts.removalSent = evidence.removalSent;
    return EraseEndResult(messages, failure, cause, eraseUnitPassed, evidence);
}

void DiskDevice::RemoveErasePassword(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                     const std::string& password, bool locked, EndEvidence& evidence) {
    // A drive that refuses UNLOCK stays locked: DISABLE PASSWORD would be refused too. Either
    // command may end before it is sent (the last attempt kept, no buffer): only one sent counts.
    if (locked) {
        const bool unlocked =
            SecurityUnlock(drive, messages, target, false, true, password) == ResultCode::ExecutionPass;
        evidence.removalSent = LastSecurityTries.sent > 0;
        if (!unlocked) return;
    }
    evidence.removalPassed =
        SecurityDisablePassword(drive, messages, target, false, true, password) == ResultCode::ExecutionPass;
    evidence.removalSent = evidence.removalSent || LastSecurityTries.sent > 0;
    evidence.disableRefused = !evidence.removalPassed && LastSecurityTries.AllRefusedByDrive();
}

uint8_t DiskDevice::EraseEndResult(MessageLog* messages, uint8_t failure, const char* cause, bool eraseUnitPassed,
                                   const EndEvidence& evidence) {
    // The cleared log of a command that passed: the cause goes last.
    if (cause) PushMessage(messages, cause, LogColor::Error);
    const _IDENTIFY& after = evidence.after;
    if (evidence.readAfter && PasswordShows(after)) {
        if (after.SecurityLocked) {
            PushMessage(messages,
                        "Drive Locked : the drive is locked with the user password of the secure erase (setting "
                        "SecureErasePassword)",
                        LogColor::Error);
            return ResultCode::SecureEraseDriveLocked;
        }
        // The erase reported done, DISABLE PASSWORD refused by the drive, and the page as it was:
        // the drive may keep the password, or a bridge may show an old copy of the page.
        if (eraseUnitPassed && evidence.disableRefused && evidence.readBefore &&
            SameSecurityState(evidence.before, after)) {
            PushMessage(messages,
                        "Secure Erase Not Verified - Password Kept Or Security State Stale : the page still shows "
                        "the user password of the secure erase (setting SecureErasePassword) after a completed "
                        "ERASE UNIT and a refused DISABLE PASSWORD",
                        LogColor::Error);
            return ResultCode::SecureEraseKeptOrStateStale;
        }
        PushMessage(messages,
                    evidence.removalPassed
                        ? "User Password Still Set : security is still enabled with the user password of the "
                          "secure erase (setting SecureErasePassword) on a page read after DISABLE PASSWORD "
                          "passed; the page may be an old copy"
                    : evidence.removalSent
                        ? "User Password Still Set : security is still enabled with the user password of the "
                          "secure erase (setting SecureErasePassword)"
                        : "User Password Still Set : security is still enabled with the user password of the "
                          "secure erase (setting SecureErasePassword); no password command was sent",
                    LogColor::Error);
        return ResultCode::SecureEraseUserPasswordStillSet;
    }
    // No password shown, or no page: believed gone only from what can't be a stale copy.
    const bool shownBefore = evidence.readBefore && PasswordShows(evidence.before);
    if (evidence.removalPassed || (shownBefore && evidence.readAfter)) return failure;
    PushMessage(messages,
                !evidence.readAfter
                    ? "User Password Still Set : the security state cannot be read; the drive may keep the user "
                      "password of the secure erase (setting SecureErasePassword)"
                : evidence.removalSent
                    ? "User Password Still Set : the page shows no password, but it showed none before either and "
                      "may be an old copy; the drive may keep the user password of the secure erase (setting "
                      "SecureErasePassword)"
                    : "User Password Still Set : no password command was sent and the page shows no password; the "
                      "drive may keep the user password of the secure erase (setting SecureErasePassword)",
                LogColor::Error);
    return ResultCode::SecureEraseUserPasswordStillSet;
}

bool DiskDevice::ReadSecurityState(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                   _IDENTIFY& state) {
    // A page that does not show the feature set (a short one with its words as zeros) tells
    // nothing about the state of it.
    OtherUnitAnswered = false;
    const uint8_t result = Guarded(messages, "DiskDevice-Identify", false, [&]() -> uint8_t {
        const uint8_t sent = ATA(drive, messages, target, kIdentifyDevice, 0, 0, 0, 0, 0, 0, kIdentifyPageSize, 0);
        if (sent != ResultCode::ExecutionPass) return sent;
        OtherUnitAnswered = !PageOfErasingDrive(messages);
        if (OtherUnitAnswered) return ResultCode::ExecutionFail;
        return IdentifyTable(messages, &state);
    });
    return result == ResultCode::ExecutionPass && SecuritySupported(state);
}

bool DiskDevice::PageOfErasingDrive(MessageLog* messages) {
    // A dock or a two-bay bridge can answer from another unit: its page says nothing of this drive.
    if (IdentityOfPage(ReadBufferPage()) == ErasingIdentity) return true;
    PushMessage(messages, "Drive Changed : the page read is another unit's, not the drive erased", LogColor::Error);
    return false;
}

bool DiskDevice::ReadSecurityStateUntil(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target,
                                        double deadlineSeconds, _IDENTIFY& state) {
    HiTimer clock;
    clock.Start(true);
    for (;;) {
        _ATA_TARGET bounded = target;
        const double left = deadlineSeconds - clock.GetElapsedSeconds();
        bounded.TimeoutSec = std::clamp(static_cast<int32_t>(std::ceil(left)), 1, std::max(target.TimeoutSec, 1));
        if (ReadSecurityState(drive, messages, bounded, state)) return true;
        const double rest = deadlineSeconds - clock.GetElapsedSeconds();
        if (rest <= 0) return false;
        Timer.WaitSeconds(std::min(kStateReadWaitSeconds, rest));
    }
}

uint8_t DiskDevice::SecurityCommand(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, uint8_t command,
                                    const char* label, const PasswordData* data, int32_t prepareTimeoutSec,
                                    int tries) {
    _ATA_TARGET prepare = target;
    if (prepareTimeoutSec > 0) prepare.TimeoutSec = prepareTimeoutSec;
    LastSecurityTries = {};
    return Guarded(messages, label, false, [&]() -> uint8_t {
        uint8_t result = ResultCode::ExecutionFail;
        for (int tried = 0; tried < tries; ++tried) {
            // The drive's last attempt is never spent on a password it may already have refused.
            if (ComparesPassword(command) && PasswordRefusals >= kDriveAttempts - 1) {
                PushMessage(messages, "Password Not Sent : it could spend the drive's last password attempt",
                            LogColor::Error);
                return result;
            }
            // A drive aborts an ERASE UNIT that does not directly follow ERASE PREPARE. When that
            // PREPARE fails, the first ERASE UNIT's failure stays the cause.
            if (tried > 0 && command == kSecurityEraseUnit &&
                ATA(drive, messages, prepare, kSecurityErasePrepare, 0, 0, 0, 0, 0, 0, 0, 0) != ResultCode::ExecutionPass)
                continue;
            int32_t outLength = 0;
            if (data) {
                FillPasswordBlock(PasswordBlock, data->control, data->password, data->masterPasswordIdentifier);
                if (!ReserveWriteBuffer(sizeof PasswordBlock)) return ResultCode::AllocateWriteBufferFailed;
                std::memcpy(WriteBuffer, &PasswordBlock, sizeof PasswordBlock);
                outLength = sizeof PasswordBlock;
            }
            ++LastSecurityTries.sent;
            ++LastSecurityTries.notRefusedByDrive;
            result = ATA(drive, messages, target, command, 0, 0, 0, 0, 0, 0, 0, outLength);
            if (DriveAborted) --LastSecurityTries.notRefusedByDrive;
            // The drive may hold the part of the password that came, until a try that passes.
            if (command == kSecuritySetPassword && (result == ResultCode::ExecutionPass || ShortDataOutMoved))
                EraseFacts.passwordBytesMoved = result == ResultCode::ExecutionPass ? std::nullopt : ShortDataOutMoved;
            if (result == ResultCode::ExecutionPass) {
                if (messages) messages->clear();
                return result;
            }
            if (ComparesPassword(command) && !IsTimeout(result)) ++PasswordRefusals;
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
                           &data, 0, kRecoveryTries);
}

uint8_t DiskDevice::SecurityUnlock(HANDLE drive, MessageLog* messages, const _ATA_TARGET& target, bool master,
                                   bool user, const std::string& password) {
    const PasswordData data{ControlWord(!user && master, 0, false), password, 0};
    return SecurityCommand(drive, messages, target, kSecurityUnlock, "DiskDevice-SecurityUnlock", &data, 0,
                           kRecoveryTries);
}
