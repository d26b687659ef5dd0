/*
 * Reads the system's TRIM setting and changes it through fsutil and the registry. QueryTrimSetting
 * fills in the registry value and fsutil's text. TrimShowsOn combines these with the drive's own
 * answer into On or Off, and RefreshTrimState does both steps for a maker drive. ClickTrimSwitch
 * runs fsutil to set the value opposite to the one shown, then pauses for a fixed time before the
 * next refresh.
 */
#include "app/Trim.h"

#include "app/Endpoints.h"
#include "system/HandleWait.h"
#include "system/HiTimer.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cctype>

namespace {

// Each ReadFile takes at most this many bytes, and the output is gathered piece by piece.
constexpr DWORD kPipePieceBytes = 255;

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

bool RunFsutilQuery(std::string& output) {
    output.clear();
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        output = "CreatePipe failed. Error: " + std::to_string(::GetLastError());
        return false;
    }
    // Only the child's end is passed on.
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    // Standard output and standard error both go to the pipe's write end, and the console window
    // stays hidden.
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.wShowWindow = SW_HIDE;
    // By full path, as the application and as the quoted first word, so that no program of the
    // same name in the current folder or on the search path runs in its place.
    const std::string& fsutil = CurrentEndpoints().fsutilPath;
    std::string commandLine = "\"" + fsutil + "\" " + kFsutilQueryArguments;
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessA(fsutil.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                          NORMAL_PRIORITY_CLASS, nullptr, nullptr, &startup, &process);
    ::CloseHandle(writeEnd);
    if (!started) {
        ::CloseHandle(readEnd);
        // When the start fails, the output holds this fixed text in place of fsutil's and false is
        // returned.
        output = "Bad command or filename";
        return false;
    }
    // Until the child has ended and its end of the pipe is closed.
    char piece[kPipePieceBytes];
    DWORD read = 0;
    while (::ReadFile(readEnd, piece, sizeof piece, &read, nullptr) && read > 0) output.append(piece, read);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    ::CloseHandle(readEnd);
    // True once fsutil has started, whatever its exit code; the text it printed is all it reports.
    return true;
}

// Returns the registry DWORD, or -1 when the key or value can't be read or the value is not a
// four-byte REG_DWORD.
int ReadDisableDeleteNotify() {
    const Endpoints& endpoints = CurrentEndpoints();
    HKEY key = nullptr;
    if (::RegOpenKeyExA(endpoints.trimRegistryRoot, endpoints.trimRegistryKey.c_str(), 0,
                        KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return -1;
    DWORD value = 0;
    DWORD type = 0;
    DWORD size = sizeof value;
    const LSTATUS status = ::RegQueryValueExA(key, kDisableDeleteNotifyValue, nullptr, &type,
                                              reinterpret_cast<BYTE*>(&value), &size);
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value) return -1;
    return static_cast<int>(value);
}

void QueryTrimSetting(OsCode osCode, int& disableDeleteNotify, std::string& fsutilOutput) {
    disableDeleteNotify = -1;
    fsutilOutput.clear();
    // Below Server 2008 nothing is queried: the value stays -1 and the text stays empty.
    if (osCode < oscode::Server2008) return;
    RunFsutilQuery(fsutilOutput);
    disableDeleteNotify = ReadDisableDeleteNotify();
}

bool TrimShowsOn(int disableDeleteNotify, int trimEnabled, const std::string& fsutilOutput) {
    // On needs the registry value 0 and either the drive reporting TRIM (1) or the upper-cased
    // fsutil text containing kTrimOnText. For example, value 0 with drive 0 and that text present
    // gives On, while value 1 gives Off whatever the rest says.
    return disableDeleteNotify == 0 &&
           (trimEnabled == 1 || UpperCase(fsutilOutput).find(kTrimOnText) != std::string::npos);
}

TrimView RefreshTrimState(bool makerDrive, OsCode osCode, int& disableDeleteNotify,
                          std::string& fsutilOutput, const std::function<int()>& trimEnabled) {
    // A -1 left by an earlier query keeps the view Unavailable without querying again.
    if (!makerDrive || disableDeleteNotify == -1) return TrimView::Unavailable;
    QueryTrimSetting(osCode, disableDeleteNotify, fsutilOutput);
    // With no drive callback, the drive counts as not reporting TRIM.
    const int driveTrim = trimEnabled ? trimEnabled() : 0;
    return TrimShowsOn(disableDeleteNotify, driveTrim, fsutilOutput) ? TrimView::On : TrimView::Off;
}

bool ClickTrimSwitch(TrimView shown, const std::function<void()>& notice) {
    if (shown == TrimView::Unavailable) return false;
    if (notice) notice();
    // The value sent is the opposite of the one shown: when On is shown, 1 is appended to the set
    // arguments; when Off is shown, 0 is appended.
    const std::string arguments = std::string(kFsutilSetArguments) + (shown == TrimView::On ? "1" : "0");
    SHELLEXECUTEINFOA execute{};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    execute.lpVerb = "open";
    execute.lpFile = CurrentEndpoints().fsutilPath.c_str();
    execute.lpParameters = arguments.c_str();
    execute.nShow = SW_HIDE;
    // Whether it started is not reported: the refresh after it shows what the setting is.
    if (::ShellExecuteExA(&execute) && execute.hProcess != nullptr) {
        // Waits up to kFsutilEndWaitMilliseconds for fsutil to end.
        WaitForHandlePumping(execute.hProcess, kFsutilEndWaitMilliseconds);
        ::CloseHandle(execute.hProcess);
    }
    // This fixed pause happens even when fsutil did not start or ran past the wait.
    HiTimer().WaitMilliseconds(kTrimSettleMilliseconds);
    return true;
}
