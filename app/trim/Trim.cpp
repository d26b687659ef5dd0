#include "app/trim/Trim.h"

#include "app/Endpoints.h"
#include "system/HandleWait.h"
#include "system/HiTimer.h"
#include "system/PathText.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

constexpr DWORD kPipePieceBytes = 255;
// How long a query's fsutil is waited for once ended, and then the thread that read its output.
constexpr DWORD kFsutilEndedWaitMilliseconds = 1000;

std::string UpperCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// What fsutil prints, read on a thread of its own so that the user-interface thread keeps pumping
// messages. Shared with that thread, which may outlive the query when something still holds the
// pipe's other end: the last owner closes the pipe.
struct PipeReader {
    explicit PipeReader(HANDLE pipeEnd) : pipe(pipeEnd) {}
    ~PipeReader() { ::CloseHandle(pipe); }
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    // Until the pipe ends or the output passes its bound.
    void Read() {
        char piece[kPipePieceBytes];
        DWORD read = 0;
        while (::ReadFile(pipe, piece, sizeof piece, &read, nullptr) && read > 0) {
            if (output.size() + read > kFsutilLargestOutputBytes) {
                tooLong = true;
                return;
            }
            output.append(piece, read);
        }
    }

    HANDLE pipe;
    std::string output;
    bool tooLong = false;
};

DWORD WINAPI ReadPipe(void* parameter) {
    const std::unique_ptr<std::shared_ptr<PipeReader>> reader(
        static_cast<std::shared_ptr<PipeReader>*>(parameter));
    (*reader)->Read();
    return 0;
}

// Starts fsutil by its full path, as the application and as the quoted first word, so that no
// program of the same name in the current folder or on the search path runs in its place. fsutil
// is a console program, but it needs no console: what it prints comes through the pipe of
// `startup`'s handles (only inheritable ones pass), or nowhere. Without a console of its own it
// brings up no console host and no console window.
bool StartFsutil(const std::string& arguments, STARTUPINFOW& startup, PROCESS_INFORMATION& process) {
    const std::string& fsutil = CurrentEndpoints().fsutilPath;
    std::wstring commandLine = WidePath("\"" + fsutil + "\" " + arguments);
    const BOOL inherit = (startup.dwFlags & STARTF_USESTDHANDLES) != 0;
    return ::CreateProcessW(WidePath(fsutil).c_str(), commandLine.data(), nullptr, nullptr, inherit,
                            NORMAL_PRIORITY_CLASS | DETACHED_PROCESS, nullptr, nullptr, &startup,
                            &process) != FALSE;
}

// Starts the query's fsutil with its output into a pipe whose read end `reader` holds; where that
// fails, `output` says why.
bool StartQueryIntoPipe(std::shared_ptr<PipeReader>& reader, HANDLE& process, std::string& output) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        output = "CreatePipe failed. Error: " + std::to_string(::GetLastError());
        return false;
    }
    // Only the child's end is passed on.
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    reader = std::make_shared<PipeReader>(readEnd);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    const bool ran = StartFsutil(kFsutilQueryArguments, startup, started);
    ::CloseHandle(writeEnd);
    if (!ran) {
        output = "Bad command or filename";
        return false;
    }
    ::CloseHandle(started.hThread);
    process = started.hProcess;
    return true;
}

// What the started query prints, bounded in time and in size; the window answers meanwhile (its
// timers wait). A query that doesn't answer within the bounds is ended, and `output` says why.
bool ReadQueryOutput(const std::shared_ptr<PipeReader>& reader, HANDLE process, std::string& output) {
    auto* forThread = new std::shared_ptr<PipeReader>(reader);
    HANDLE thread = ::CreateThread(nullptr, 0, ReadPipe, forThread, 0, nullptr);
    if (!thread) {
        output = "CreateThread failed. Error: " + std::to_string(::GetLastError());
        delete forThread;
    }
    // What the thread wrote is read only once it has ended.
    const bool finished = thread && WaitForHandleAnswering(thread, kFsutilQueryMilliseconds);
    const bool answered = finished && !reader->tooLong;
    if (answered) {
        output = std::move(reader->output);
    } else {
        if (thread) {
            output = finished
                         ? "fsutil printed more than " + std::to_string(kFsutilLargestOutputBytes) + " bytes"
                         : "fsutil did not end within " + std::to_string(kFsutilQueryMilliseconds) + " ms";
        }
        // Once it has ended, its end of the pipe is closed and the reading thread ends too.
        ::TerminateProcess(process, ERROR_TIMEOUT);
        ::WaitForSingleObject(process, kFsutilEndedWaitMilliseconds);
        if (thread && ::WaitForSingleObject(thread, kFsutilEndedWaitMilliseconds) != WAIT_OBJECT_0)
            ::CancelSynchronousIo(thread);
    }
    if (thread) ::CloseHandle(thread);
    return answered;
}

}  // namespace

bool RunFsutilQuery(std::string& output) {
    output.clear();
    // Without the system folder there is no fsutil to run: nothing is run in its place.
    if (CurrentEndpoints().fsutilPath.empty()) {
        output = "Bad command or filename";
        return false;
    }
    std::shared_ptr<PipeReader> reader;
    HANDLE process = nullptr;
    if (!StartQueryIntoPipe(reader, process, output)) return false;
    const bool answered = ReadQueryOutput(reader, process, output);
    ::CloseHandle(process);
    return answered;
}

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
    if (osCode < oscode::Server2008) return;
    RunFsutilQuery(fsutilOutput);
    disableDeleteNotify = ReadDisableDeleteNotify();
}

bool TrimShowsOn(int disableDeleteNotify, int trimEnabled, const std::string& fsutilOutput) {
    return disableDeleteNotify == 0 &&
           (trimEnabled == 1 || UpperCase(fsutilOutput).find(kTrimOnText) != std::string::npos);
}

TrimView RefreshTrimState(bool makerDrive, OsCode osCode, int& disableDeleteNotify,
                          std::string& fsutilOutput, const std::function<int()>& trimEnabled) {
    if (!makerDrive || disableDeleteNotify == -1) return TrimView::Unavailable;
    QueryTrimSetting(osCode, disableDeleteNotify, fsutilOutput);
    const int driveTrim = trimEnabled ? trimEnabled() : 0;
    return TrimShowsOn(disableDeleteNotify, driveTrim, fsutilOutput) ? TrimView::On : TrimView::Off;
}

bool ClickTrimSwitch(TrimView shown, const std::function<void()>& notice) {
    if (shown == TrimView::Unavailable) return false;
    if (notice) notice();
    // Without the system folder there is no fsutil to run: nothing is run in its place.
    if (CurrentEndpoints().fsutilPath.empty()) return false;
    const std::string arguments = std::string(kFsutilSetArguments) + (shown == TrimView::On ? "1" : "0");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Whether it started is not reported: the refresh after it shows what the setting is.
    if (StartFsutil(arguments, startup, process)) {
        ::CloseHandle(process.hThread);
        WaitForHandlePumping(process.hProcess, kFsutilEndWaitMilliseconds);
        ::CloseHandle(process.hProcess);
    }
    HiTimer().WaitMilliseconds(kTrimSettleMilliseconds);
    return true;
}
