// The firmware-tool update: the question to the server, the download on a worker thread into a
// folder of its own, and what is done with the download: unpacked and its tool run only once every
// archive name, and the maker's signature and key on every program in it, have passed, or shown
// to the user through the desktop's own shell. The form's handlers call these; the decisions
// themselves are in UpdateReply.h. Every path here is UTF-8 (system/PathText.h).
#pragma once

#include "app/update/UpdateArchive.h"
#include "app/update/UpdateFolder.h"
#include "app/update/UpdateReply.h"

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
// The largest download taken: a longer announced length is refused before the transfer, and a
// transfer that passes it is stopped.
inline constexpr uint64_t kMaxDownloadBytes = uint64_t{256} << 20;
// A transfer ends when no byte has come for kDownloadStallMilliseconds, and in any case after
// kDownloadBaseMilliseconds plus its bound at kSlowestDownloadBytesPerSecond: a server that
// trickles or never ends can't keep it.
inline constexpr DWORD kDownloadStallMilliseconds = 15000;
inline constexpr DWORD kDownloadBaseMilliseconds = 60000;
inline constexpr uint64_t kSlowestDownloadBytesPerSecond = 64 * 1024;
// The longest the window waits for a thread that closes a transfer's connection.
inline constexpr DWORD kCloseWaitMilliseconds = 1000;

// A transfer's bounds (the check's POST and the download each have one); only tests give smaller
// ones.
struct TransferLimits {
    uint64_t maxBytes = kMaxDownloadBytes;
    DWORD stallMilliseconds = kDownloadStallMilliseconds;
    DWORD baseMilliseconds = kDownloadBaseMilliseconds;
    uint64_t OverallMilliseconds() const { return baseMilliseconds + maxBytes * 1000 / kSlowestDownloadBytesPerSecond; }
};
// The check's POST: its reply's bound, at the download's stall and base.
inline constexpr TransferLimits kQueryLimits{kMaxReplyBytes};

// Whether a transfer's watch ends it at `now`: no byte for more than the stall bound since
// `lastByteTick`, or more than the overall bound since `startTick`. The watches read the last
// byte's tick before the clock; a tick newer than `now` all the same (stored by the worker between
// two reads) is no time passed, never a difference that wraps.
bool TransferOverdue(const TransferLimits& limits, ULONGLONG startTick, ULONGLONG lastByteTick, ULONGLONG now);

// POSTs an empty form to the update server (CurrentEndpoints()) at `path` on a worker thread,
// pumping the user-interface thread's messages meanwhile. True with the whole reply only for
// status 200; false for no connection, another status, a reply longer than `limits.maxBytes`, or
// an end by the watch: `cancel` set (at once), a stall or the overall bound of `limits`.
// `timeoutMilliseconds` is the connection's own (connect, send, each receive). The watch's end
// closes the connection on a thread of its own, which ends the worker.
bool PostUpdateQuery(const std::string& path, std::string& reply,
                     DWORD timeoutMilliseconds = kDefaultTimeoutMilliseconds,
                     const std::atomic<bool>* cancel = nullptr, const TransferLimits& limits = kQueryLimits);
// How many check workers still run: none once every POST's connection is closed.
int RunningQueryWorkers();

// How a transfer ended.
enum class DownloadEnd {
    Succeeded,  // the whole file arrived
    Failed,     // no connection, another status, a write that failed, a transfer that ended short,
                // stalled or ran out of time
    Cancelled,
    TooLarge,   // past its bound
};

// One transfer of an address into a new file on a worker thread. Only an address that passes
// IsAllowedUpdateAddress is connected to, and a redirect is not followed. The end is posted to
// `notify` (when given) as `doneMessage` as soon as it is known: at a cancel, a stall or the time
// limit without waiting for the server. A transfer that doesn't succeed deletes its file then (it
// is written with delete shared); the connection is closed afterwards by a thread nobody waits for.
class Download {
public:
    Download();
    ~Download();  // cancels a running transfer; waits at most kCloseWaitMilliseconds
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    // False when the transfer could not start (nothing is posted then).
    bool Start(const std::string& address, const std::string& file, HWND notify = nullptr,
               UINT doneMessage = 0, DWORD timeoutMilliseconds = kDefaultTimeoutMilliseconds,
               const TransferLimits& limits = {});
    // Ends the transfer at once (Cancelled), unless it has ended.
    void Cancel();
    bool Cancelled() const;
    // Bytes written so far, and the length the server announced (0 when it didn't).
    uint64_t Received() const;
    uint64_t Expected() const;
    // Waits for the end, pumping on the user-interface thread; true when it has ended.
    bool Wait(DWORD limitMilliseconds);
    // How it ended; Failed while it runs.
    DownloadEnd End() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// A file's size in bytes; 0 when it can't be opened.
int64_t GetFileSize(const std::string& path);

// The files an unpacking wrote, each held open for reading with neither write nor delete shared
// from the moment it was written, and the folders it made. Going, it releases the holds (the
// files stay).
class UnpackedFiles {
public:
    UnpackedFiles() = default;
    ~UnpackedFiles();
    UnpackedFiles(const UnpackedFiles&) = delete;
    UnpackedFiles& operator=(const UnpackedFiles&) = delete;

    struct File {
        std::string path;
        HANDLE held;
    };
    const std::vector<File>& Files() const { return files_; }
    // Releases the holds and removes every file and folder made.
    void Remove();
    // Hands the holds over (to a started tool); the files are then no longer this object's.
    std::vector<HANDLE> TakeHolds();

    void AddFile(const std::string& path, HANDLE held) { files_.push_back({path, held}); }
    void AddFolder(const std::string& path) { folders_.push_back(path); }

private:
    std::vector<File> files_;
    std::vector<std::string> folders_;
};

// Why an update was refused: the refusing check's text row (UpdateReply.h), row 76's detail line,
// and a line after it (a status's name) when there is more to tell.
struct Refusal {
    int row = 0;
    std::string line;
};

// Unpacks every entry of a ZIP archive into `folder` (UnpackArchive), within kMaxArchiveEntries,
// kMaxUnpackedBytes and the volume's free space less kUnpackFreeSpaceReserve. Every full path
// must stay inside the folder. Anything but Done removes whatever this call wrote.
Unpacked ExtractArchive(const std::string& archive, const std::string& folder, UnpackedFiles& files);

// What the signature check found.
enum class Signature {
    Trusted,            // the maker's
    Refused,            // none, an invalid one, or another signer's or key's
    RevocationUnknown,  // whether a certificate of its chain is revoked can't be learned
};
struct SignatureCheck {
    Signature verdict = Signature::Refused;
    // Unless Trusted: kNoSignerKeyRow (no signer or key pinned), kNoValidSignatureRow,
    // kNotMakersSignatureRow, kRevocationUnknownRow (the status named on its line) or
    // kLooseCertificateTableRow.
    Refusal refusal;
};

// Trusted when WinVerifyTrust accepts the file's Authenticode signature, revocation checked for the
// whole chain, the signer's own certificate names `signer` as its subject's common name, the
// SHA-256 of its SubjectPublicKeyInfo is among `keys` (lower-case hex), and its certificate table
// holds that signature alone (HasTightCertificateTable, rounded up to 8 bytes). `held` is the file,
// open for reading.
SignatureCheck CheckSignature(const std::string& path, HANDLE held, const std::string& signer,
                              const std::vector<std::string>& keys);

// A tool started from an unpacked update, with the unpacked files and their folder held for it:
// none of them can be written, renamed or deleted until the tool has ended (a thread of its own
// waits for that) or this object goes (the program ends).
class StartedTool {
public:
    StartedTool(HANDLE process, std::vector<HANDLE> held, std::shared_ptr<UpdateFolder> folder);
    ~StartedTool();
    StartedTool(const StartedTool&) = delete;
    StartedTool& operator=(const StartedTool&) = delete;

    // True once the tool has ended and the files are released.
    bool Ended() const { return released_; }
    bool WaitEnded(DWORD limitMilliseconds) const;

private:
    static DWORD WINAPI Watch(void* self);
    void Release();

    HANDLE process_;
    std::vector<HANDLE> held_;
    std::shared_ptr<UpdateFolder> folder_;
    HANDLE stop_ = nullptr;
    HANDLE watcher_ = nullptr;
    std::atomic<bool> released_{false};
};

// Checks what an unpacking wrote and starts the tool among it, in its folder: every file that
// starts as a program ("MZ"), and the tool in any case, must be a PE image
// (kNotWindowsProgramRow) signed by the pinned signer with a pinned key (CurrentEndpoints();
// CheckSignature's refusals). Otherwise nothing is started and every unpacked file is removed
// (Refused, `refusal` set; kToolNotStartedRow when the checked tool couldn't be started).
// NotInArchive when the archive doesn't hold the tool (the holds are released then).
enum class ToolStart { Started, Refused, NotInArchive };
ToolStart StartCheckedTool(UnpackedFiles& files, const std::string& tool, std::shared_ptr<UpdateFolder> folder,
                           std::unique_ptr<StartedTool>& started, Refusal& refusal);

// What the form gives the check: its message boxes, by text row.
enum class Answer { First, Second, Closed };
// A box shows its row's text, then `line` (when not empty) on a line of its own; row kNoRow shows
// only the line.
inline constexpr int kNoRow = 0;
struct Dialogs {
    std::function<void(int row, const std::string& line)> information;
    // An update refused: an error box of row kUnsafeUpdateRow, then the refusal's row and its line
    // (when not empty), each on a line of its own.
    std::function<void(const Refusal& refusal)> refused;
    std::function<Answer(int row, const std::string& first, const std::string& second)> question;
    // Optional: true as the unpacking starts, false once it has ended (before any box).
    std::function<void(bool running)> unpacking{};
};

// Shows a downloaded file or folder to the user, never opening it with the program's rights: the
// desktop's own shell selects it (explorer.exe from the Windows folder, which hands the window to
// the shell that runs unelevated). Without a desktop shell (GetShellWindow() NULL: the explorer
// started would run elevated itself) an information box shows the path instead.
void ShowDownload(const std::string& path, const Dialogs& dialogs);
// explorer.exe in the Windows folder (GetSystemWindowsDirectoryW); empty when that isn't known.
std::string ExplorerPath();

// Starting a program by its full path with a command line, and the desktop shell's window: tests
// put recorders in their place.
using ProgramStartFunction = bool (*)(const std::string& program, const std::string& commandLine);
using ShellWindowFunction = HWND (*)();
// Put `function` in force (null: the real one again); each returns the one it replaces.
ProgramStartFunction SetExplorerStart(ProgramStartFunction function);
ShellWindowFunction SetShellWindow(ShellWindowFunction function);

// A download the user accepted, ready to start.
struct PendingDownload {
    UpdateTool tool = UpdateTool::None;
    std::string address;
    std::string folder;  // the update's own folder (absolute), made for it and held
    std::string file;    // folder + "\" + the archive's name
    std::shared_ptr<UpdateFolder> hold;
};

struct CheckContext {
    std::string executableFolder;
    DWORD timeoutMilliseconds = kDefaultTimeoutMilliseconds;
};

// Asks the server about `firmwareName` ("" for a drive that isn't the maker's) and asks the user.
// True with `pending` filled when a download is to start: a new folder is made for it, and a
// program run's first check starts the sweep of earlier runs' folders (UpdateFolder.h). False when
// the check has ended (a message was shown, the user declined, or "download" couldn't be had). At
// the user's yes the update is refused (`dialogs.refused`) for an offer PlanDownload refuses,
// without a pinned signer key (kNoSignerKeyRow), and when its own folder can't be made
// (kLinkInPathRow for a link in the path to it, kFinalPathUnknownRow when where "download" lies
// can't be read, else kFolderNotMadeRow).
bool CheckUpdate(const CheckContext& context, const std::string& firmwareName, const Dialogs& dialogs,
                 PendingDownload& pending);

// What follows a download's end: row 51 when cancelled; row 45 when it passed its bound; the
// folder shown when it failed, the file when it is smaller than kSmallestUsableDownload; a DOS
// tool's archive shown; a Windows tool's archive unpacked and its tool started (StartCheckedTool),
// or the archive shown when it holds no such tool. The unpacking and the checks run on a worker
// while the calling thread's windows keep answering. A refusal (`dialogs.refused`: the archive's
// kArchiveNameRow, kArchiveTooLargeRow or kArchiveDamagedRow, or StartCheckedTool's) runs
// nothing. Answers the started tool, which holds the unpacked files and their folder until it
// ends; `pending` lets go of the folder.
std::unique_ptr<StartedTool> FinishDownload(PendingDownload& pending, DownloadEnd end, const Dialogs& dialogs);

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
                   const std::function<void(int row, const std::string& line)>& information);

}  // namespace update
