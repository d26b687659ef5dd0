// The firmware-tool update: the question to the server, the download on a worker thread, and
// what is done with the download: unpacked and its tool run only once every archive name and the
// tool's signature have passed, or opened with the shell. The form's handlers call these; the
// decisions themselves are in UpdateReply.h.
#pragma once

#include "app/UpdateReply.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace update {

// How long a connection, a request or a wait for the next bytes may take.
inline constexpr DWORD kDefaultTimeoutMilliseconds = 15000;
// The longest reply the check reads; a longer one is a failed check.
inline constexpr size_t kMaxReplyBytes = 64 * 1024;

// POSTs an empty form to the update server (CurrentEndpoints()) at `path` on a worker thread,
// pumping the user-interface thread's messages meanwhile. True with the whole reply only for
// status 200; false for no connection, another status, a time-out or a reply that is too long.
bool PostUpdateQuery(const std::string& path, std::string& reply,
                     DWORD timeoutMilliseconds = kDefaultTimeoutMilliseconds);

// One transfer of an address into a file on a worker thread. A transfer that fails, is cancelled
// or ends short of its announced length deletes what it wrote. The end is posted to `notify`
// (when given) as `doneMessage`.
class Download {
public:
    Download();
    ~Download();  // cancels a running transfer and waits for it
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // False when the transfer could not start (nothing is posted then).
    bool Start(const std::string& address, const std::string& file, HWND notify = nullptr,
               UINT doneMessage = 0, DWORD timeoutMilliseconds = kDefaultTimeoutMilliseconds);
    // Asks the transfer to stop; it does at its next piece.
    void Cancel();
    bool Cancelled() const;
    // Bytes written so far, and the length the server announced (0 when it didn't).
    uint64_t Received() const;
    uint64_t Expected() const;
    // Waits for the end, pumping on the user-interface thread; true when it has ended.
    bool Wait(DWORD limitMilliseconds);
    // True when the whole file arrived.
    bool Succeeded() const;

    struct State;

private:
    std::shared_ptr<State> state_;
    HANDLE thread_ = nullptr;
};

// A file's size in bytes; 0 when it can't be opened.
int64_t GetFileSize(const std::string& path);

enum class Unpacked { Done, Refused, Damaged };

// Unpacks every entry of a ZIP archive into `folder`. All names are checked before anything is
// written (SafeEntryPath, and the full path must stay inside the folder): one bad name refuses
// the archive. An archive that can't be read, an entry that is encrypted or fails its checksum
// is Damaged, and whatever this call wrote is removed again.
Unpacked ExtractArchive(const std::string& archive, const std::string& folder);

// Starts a downloaded tool only when WinVerifyTrust accepts its Authenticode signature. The file
// is held open for reading only (so that it can still be started, but not changed) from before
// the check until the process has been created. False when refused or not started.
bool RunVerifiedTool(const std::string& tool);

// The shell's "open" for a file or folder. Tests put a recorder in its place.
using ShellOpenFunction = bool (*)(const std::string& path);
bool ShellOpen(const std::string& path);
// Puts `function` in force (null: the real one again); returns the one it replaces.
ShellOpenFunction SetShellOpen(ShellOpenFunction function);

// What the form gives the check: its message boxes, by text row.
enum class Answer { First, Second, Closed };
struct Dialogs {
    std::function<void(int row)> information;
    std::function<void(int row)> error;
    std::function<Answer(int row, const std::string& first, const std::string& second)> question;
};

// A download the user accepted, ready to start.
struct PendingDownload {
    UpdateTool tool = UpdateTool::None;
    std::string address;
    std::string folder;  // the absolute download folder, created
    std::string file;    // folder + "\" + the archive's name
};

struct CheckContext {
    std::string executableFolder;
    DWORD timeoutMilliseconds = kDefaultTimeoutMilliseconds;
};

// Asks the server about `firmwareName` ("" for a drive that isn't the maker's) and asks the user.
// True with `pending` filled when a download is to start; false when the check has ended (a
// message was shown, the user declined, or the folder couldn't be created).
bool CheckUpdate(const CheckContext& context, const std::string& firmwareName, const Dialogs& dialogs,
                 PendingDownload& pending);

// What follows a download's end: row 51 when cancelled; the folder opened when the file is
// missing or smaller than kSmallestUsableDownload; a DOS tool's archive opened; a Windows tool's
// archive unpacked and its tool run, or the archive opened when it holds no such tool. A refusal
// shows row 76 as an error and runs nothing.
void FinishDownload(const PendingDownload& pending, bool cancelled, const Dialogs& dialogs);

// The busy state of an update check and its download.
inline constexpr int kUpdateBusyKind = 4;

// One check in busy state 4 (`busyKind` set, `setBusy(true)`): `check` runs it and answers whether
// a download started. Without one the state ends here (0, `setBusy(false)`); with one it lasts
// until the download's end. Answers what `check` answered.
bool RunBusyCheck(int& busyKind, const std::function<void(bool)>& setBusy, const std::function<bool()>& check);

// The tray's "Firmware Update": nothing while another long operation runs (`busyKind` not 0);
// row 32 when no maker drive was found (`makerCount` 0); otherwise one busy check for each maker
// drive among `models` (the drive list's IDENTIFY models), until one starts a download.
void RunTrayUpdate(int& busyKind, const std::function<void(bool)>& setBusy, int makerCount,
                   const std::vector<std::string>& models, const std::function<bool()>& check,
                   const std::function<void(int row)>& information);

}  // namespace update
