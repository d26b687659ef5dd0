/*
 * Takes an update from the server's reply through to a started tool. CheckUpdate posts the query
 * on a worker thread, decides the offer, asks the user and fills in a PendingDownload. Download
 * then fetches the file on its own thread, sharing an atomic State with the caller. FinishDownload
 * turns the download's end into a message or a shell open, or it unpacks the archive, checks the
 * signer of the tool and of every PE image, and starts the tool while its files stay held.
 * RunTrayUpdate and RunBusyCheck guard the check with busyKind.
 */
#include "app/Update.h"

#include "app/Endpoints.h"
#include "app/MakerDrive.h"
#include "app/ui/Application.h"
#include "system/HandleWait.h"

#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wininet.h>
#include <wintrust.h>

#include <unzip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace update {
namespace {

constexpr char kAgent[] = "WebPost";
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";
// The number of bytes read per InternetReadFile call, used both for the POST reply and for the
// download.
constexpr DWORD kPieceBytes = 16 * 1024;
// Past its three time-outs and this much more the check stops waiting for its worker, which then
// ends on its own.
constexpr DWORD kWorkerGraceMilliseconds = 1000;
constexpr DWORD kCancelWaitMilliseconds = 30000;
// How long a started tool's watcher may take to see that it is to stop.
constexpr DWORD kWatcherStopMilliseconds = 5000;

class Internet {
public:
    // Owns one WinINet handle and closes it when it goes; a null handle is allowed and closes
    // nothing.
    explicit Internet(HINTERNET handle = nullptr) : handle_(handle) {}
    ~Internet() {
        if (handle_ != nullptr) ::InternetCloseHandle(handle_);
    }
    Internet(const Internet&) = delete;
    Internet& operator=(const Internet&) = delete;
    HINTERNET Get() const { return handle_; }

private:
    HINTERNET handle_;
};

// Opens a session with the system's proxy settings and gives connect, send and receive the same
// time-out; an option that fails to set is ignored.
HINTERNET OpenSession(DWORD timeoutMilliseconds) {
    HINTERNET session = ::InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session == nullptr) return nullptr;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
        ::InternetSetOptionA(session, option, &timeoutMilliseconds, sizeof timeoutMilliseconds);
    return session;
}

// Every request bypasses the cache in both directions, sends no cookies, shows no UI and follows
// no redirect, so a 3xx answer fails the status check.
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_COOKIES |
                                INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT;

// Returns zero when the status can't be read, which every caller here treats as failure because it
// is not HTTP_STATUS_OK.
DWORD StatusCode(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}

// ---- The check's POST -------------------------------------------------------------------------

struct PostJob {
    // Shared between the caller and PostWorker: the worker writes ok and reply, and the caller
    // reads them only after it has seen the thread end.
    std::string server, path;
    DWORD timeoutMilliseconds = 0;
    bool ok = false;
    std::string reply;
};

// Posts an empty form to job.path on job.server and collects the body. False on a refused address,
// a scheme other than HTTP or HTTPS, any WinINet failure, a status other than 200, or a reply
// longer than kMaxReplyBytes.
bool Post(PostJob& job) {
    if (!IsAllowedUpdateAddress(job.server)) return false;
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    // Only the host, port and scheme are taken from job.server; the host name is cracked into this
    // buffer.
    char host[256] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    if (!::InternetCrackUrlA(job.server.c_str(), 0, 0, &parts)) return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;

    Internet session(OpenSession(job.timeoutMilliseconds));
    if (session.Get() == nullptr) return false;
    Internet connection(::InternetConnectA(session.Get(), host, parts.nPort, nullptr, nullptr,
                                           INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.Get() == nullptr) return false;
    const DWORD flags = kRequestFlags | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    Internet request(::HttpOpenRequestA(connection.Get(), "POST", job.path.c_str(), nullptr, nullptr,
                                        nullptr, flags, 0));
    if (request.Get() == nullptr) return false;
    // The body is empty: zero bytes are sent, while the header still names a form.
    char empty[1] = {};
    if (!::HttpSendRequestA(request.Get(), kFormHeader, static_cast<DWORD>(-1), empty, 0)) return false;
    if (StatusCode(request.Get()) != HTTP_STATUS_OK) return false;

    char piece[kPieceBytes];
    DWORD read = 0;
    for (;;) {
        if (!::InternetReadFile(request.Get(), piece, sizeof piece, &read)) return false;
        if (read == 0) return true;
        // The bound is checked before appending, so the reply never grows past kMaxReplyBytes.
        if (job.reply.size() + read > kMaxReplyBytes) return false;
        job.reply.append(piece, read);
    }
}

DWORD WINAPI PostWorker(void* parameter) {
    // Takes ownership of the heap shared_ptr made by the caller, so the job outlives a caller that
    // has stopped waiting.
    std::unique_ptr<std::shared_ptr<PostJob>> job(static_cast<std::shared_ptr<PostJob>*>(parameter));
    (*job)->ok = Post(**job);
    return 0;
}

// ---- The download -----------------------------------------------------------------------------

}  // namespace

// Shared by Download and its worker through a shared_ptr. The settings are written before the
// thread starts, and the counters and the end are atomic so progress can be read while the worker
// runs.
struct Download::State {
    std::string address, file;
    HWND notify = nullptr;
    UINT doneMessage = 0;
    DWORD timeoutMilliseconds = 0;
    uint64_t maxBytes = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<DownloadEnd> end{DownloadEnd::Failed};
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> expected{0};
};

namespace {

// Streams the body into `file`. Returns TooLarge when the announced or counted size exceeds
// maxBytes, Cancelled when a cancel is seen between pieces, and Failed when a declared length was
// not reached.
DownloadEnd Transfer(Download::State& state, HANDLE file) {
    if (!IsAllowedUpdateAddress(state.address)) return DownloadEnd::Failed;
    Internet session(OpenSession(state.timeoutMilliseconds));
    if (session.Get() == nullptr) return DownloadEnd::Failed;
    // The address's own scheme (checked above) chooses the connection.
    Internet request(::InternetOpenUrlA(session.Get(), state.address.c_str(), nullptr, 0, kRequestFlags, 0));
    if (request.Get() == nullptr || StatusCode(request.Get()) != HTTP_STATUS_OK) return DownloadEnd::Failed;

    // Content-Length is optional: without it, expected stays 0 and any length up to maxBytes
    // counts as complete.
    char length[32] = {};
    DWORD size = sizeof length - 1;
    if (::HttpQueryInfoA(request.Get(), HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr))
        state.expected = std::strtoull(length, nullptr, 10);
    if (state.expected > state.maxBytes) return DownloadEnd::TooLarge;

    std::vector<char> piece(kPieceBytes);
    for (;;) {
        if (state.cancelled) return DownloadEnd::Cancelled;
        DWORD read = 0;
        if (!::InternetReadFile(request.Get(), piece.data(), kPieceBytes, &read)) return DownloadEnd::Failed;
        if (read == 0) break;
        // Written as maxBytes minus received, which can't underflow because received never passes
        // maxBytes. For example, with maxBytes 100 and 90 received, a piece of 16 is refused.
        if (read > state.maxBytes - state.received) return DownloadEnd::TooLarge;
        DWORD written = 0;
        if (!::WriteFile(file, piece.data(), read, &written, nullptr) || written != read) return DownloadEnd::Failed;
        state.received += read;
    }
    if (state.cancelled) return DownloadEnd::Cancelled;
    return state.expected == 0 || state.received == state.expected ? DownloadEnd::Succeeded : DownloadEnd::Failed;
}

// Owns its handoff the same way PostWorker does, and posts doneMessage with WPARAM 1 on success or
// 0 otherwise.
DWORD WINAPI DownloadWorker(void* parameter) {
    std::unique_ptr<std::shared_ptr<Download::State>> owner(
        static_cast<std::shared_ptr<Download::State>*>(parameter));
    Download::State& state = **owner;
    // A file of that name that someone else holds open is not ours to write: the transfer fails.
    HANDLE file = ::CreateFileA(state.file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // When the file can't be made, the end is Cancelled if a cancel came first and Failed
    // otherwise.
    DownloadEnd end = state.cancelled ? DownloadEnd::Cancelled : DownloadEnd::Failed;
    if (file != INVALID_HANDLE_VALUE) {
        end = Transfer(state, file);
        ::CloseHandle(file);
        // Part of a file is never left to be taken for the whole.
        if (end != DownloadEnd::Succeeded) ::DeleteFileA(state.file.c_str());
    }
    // The end is stored before the post, so a handler of doneMessage reads the final value through
    // End().
    state.end = end;
    if (state.notify != nullptr)
        ::PostMessageA(state.notify, state.doneMessage, end == DownloadEnd::Succeeded ? 1 : 0, 0);
    return 0;
}

// ---- Unpacking --------------------------------------------------------------------------------

std::string FullPath(const std::string& path) {
    // Allows room for twice MAX_PATH; a longer result or a failure gives an empty string, which
    // the callers here treat as no usable path.
    char full[MAX_PATH * 2];
    const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : std::string();
}

// Makes the folder and any missing parents; a folder that already exists counts only if it really
// is a directory.
bool CreateFolders(const std::string& folder) {
    const int result = ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) return false;
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class Archive {
public:
    // Opens the zip with the 64-bit unzip API and closes it when it goes; a failed open leaves a
    // null handle.
    explicit Archive(const std::string& path) : zip_(unzOpen64(path.c_str())) {}
    ~Archive() {
        if (zip_ != nullptr) unzClose(zip_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    unzFile Get() const { return zip_; }

private:
    unzFile zip_;
};

std::string FolderOf(const std::string& path) {
    // Only backslashes separate parts: a path without one has no folder and is all name.
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes the entries under `root` (an absolute folder). Each file is held from the moment it has
// been written (read shared, neither write nor delete), so that what is checked afterwards is
// what was unpacked; `files` records it, and every folder made, for the checks and the undo.
class FileWriter final : public EntryWriter {
public:
    FileWriter(std::string root, UnpackedFiles& files) : root_(std::move(root)), files_(files) {}
    ~FileWriter() override {
        if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
    }

    bool Admit(std::string_view, const ArchiveEntry& entry) override {
        const std::string full = FullPath(root_ + "\\" + entry.path);
        return full.size() > root_.size() + 1 && full.compare(0, root_.size() + 1, root_ + "\\") == 0;
    }
    bool MakeFolder(const ArchiveEntry& entry) override { return MakeFolders(FullPath(root_ + "\\" + entry.path)); }
    bool Open(const ArchiveEntry& entry) override {
        path_ = FullPath(root_ + "\\" + entry.path);
        if (path_.empty() || !MakeFolders(FolderOf(path_))) return false;
        // The file is opened with no sharing while it is written; Close reopens it read-only to
        // hold it.
        file_ = ::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        return file_ != INVALID_HANDLE_VALUE;
    }
    bool Write(const char* bytes, size_t size) override {
        DWORD written = 0;
        return ::WriteFile(file_, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    }
    // A complete file is reopened for reading with only read sharing and recorded with that hold.
    // A partial file, or one that can't be reopened, is deleted and false is returned.
    bool Close(bool whole) override {
        ::CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        HANDLE held = whole ? ::CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr)
                            : INVALID_HANDLE_VALUE;
        if (held == INVALID_HANDLE_VALUE) {
            ::DeleteFileA(path_.c_str());
            return false;
        }
        files_.AddFile(path_, held);
        return true;
    }

private:
    // Makes `folder` (root or below it) and every missing folder between, recording each made.
    bool MakeFolders(std::string folder) {
        while (!folder.empty() && folder.back() == '\\') folder.pop_back();
        if (folder.size() < root_.size() || folder.compare(0, root_.size(), root_) != 0) return false;
        for (size_t end = root_.size(); end != std::string::npos;) {
            end = folder.find('\\', end + 1);
            const std::string part = folder.substr(0, end);
            const DWORD attributes = ::GetFileAttributesA(part.c_str());
            // An existing non-directory stops the walk; an existing directory is not recorded, so
            // the undo leaves it alone.
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
                continue;
            }
            if (!::CreateDirectoryA(part.c_str(), nullptr)) return false;
            // Only folders made here are recorded, in order from outer to inner.
            files_.AddFolder(part);
        }
        return true;
    }

    std::string root_;
    UnpackedFiles& files_;
    std::string path_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
};

// ---- Running the tool -------------------------------------------------------------------------

// The common name of a certificate's subject; empty when it has none.
std::wstring SubjectCommonName(PCCERT_CONTEXT certificate) {
    wchar_t name[256] = {};
    const DWORD length = ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0,
                                              const_cast<char*>(szOID_COMMON_NAME), name, 256);
    return length > 1 ? std::wstring(name, length - 1) : std::wstring();
}

bool OpenWithShell(const std::string& path) {
    return reinterpret_cast<INT_PTR>(::ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr,
                                                     SW_SHOWNORMAL)) > 32;
}

// The shell-open hook; SetShellOpen swaps it, and a null replacement restores OpenWithShell.
std::atomic<ShellOpenFunction> g_shellOpen{&OpenWithShell};

}  // namespace

// Runs Post on a thread of its own and waits only a bounded time; the shared job keeps memory
// alive for a worker still running after this call returns.
bool PostUpdateQuery(const std::string& path, std::string& reply, DWORD timeoutMilliseconds) {
    reply.clear();
    auto job = std::make_shared<PostJob>();
    job->server = CurrentEndpoints().updateServer;
    job->path = path;
    job->timeoutMilliseconds = timeoutMilliseconds;
    // The heap copy holds a second reference. From here the worker owns it, and it is deleted here
    // only when no thread started.
    auto* handoff = new std::shared_ptr<PostJob>(job);
    HANDLE thread = ::CreateThread(nullptr, 0, &PostWorker, handoff, 0, nullptr);
    if (thread == nullptr) {
        delete handoff;
        return false;
    }
    // Connecting, sending and receiving each have the time-out; past all three the check has
    // failed, and the worker ends on its own (it shares nothing else with this call).
    const bool ended = WaitForHandlePumping(thread, 3 * timeoutMilliseconds + kWorkerGraceMilliseconds);
    ::CloseHandle(thread);
    // The reply is filled only on success; after a time-out it stays empty even if the worker
    // finishes later.
    if (!ended || !job->ok) return false;
    reply = job->reply;
    return true;
}

Download::Download() : state_(std::make_shared<State>()) {}

// Cancels, then waits up to kCancelWaitMilliseconds; past that, the worker keeps its own reference
// to State and finishes alone.
Download::~Download() {
    if (thread_ == nullptr) return;
    Cancel();
    ::WaitForSingleObject(thread_, kCancelWaitMilliseconds);
    ::CloseHandle(thread_);
}

bool Download::Start(const std::string& address, const std::string& file, HWND notify, UINT doneMessage,
                     DWORD timeoutMilliseconds, uint64_t maxBytes) {
    // One transfer per object: a second Start is refused, even after the first transfer has ended.
    if (thread_ != nullptr) return false;
    state_->address = address;
    state_->file = file;
    state_->notify = notify;
    state_->doneMessage = doneMessage;
    state_->timeoutMilliseconds = timeoutMilliseconds;
    state_->maxBytes = maxBytes;
    auto* handoff = new std::shared_ptr<State>(state_);
    thread_ = ::CreateThread(nullptr, 0, &DownloadWorker, handoff, 0, nullptr);
    if (thread_ == nullptr) delete handoff;
    return thread_ != nullptr;
}

void Download::Cancel() { state_->cancelled = true; }
bool Download::Cancelled() const { return state_->cancelled; }
uint64_t Download::Received() const { return state_->received; }
uint64_t Download::Expected() const { return state_->expected; }
DownloadEnd Download::End() const { return state_->end; }

// False when the transfer never started or the limit passed first.
bool Download::Wait(DWORD limitMilliseconds) {
    return thread_ != nullptr && WaitForHandlePumping(thread_, limitMilliseconds);
}

// Returns zero when the file can't be opened or sized, which FinishDownload treats as too small.
int64_t GetFileSize(const std::string& path) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    const bool known = ::GetFileSizeEx(file, &size);
    ::CloseHandle(file);
    return known ? size.QuadPart : 0;
}

UnpackedFiles::~UnpackedFiles() {
    for (const File& file : files_) ::CloseHandle(file.held);
}

// Undoes an unpacking: closes each hold and deletes each file, then removes the recorded folders.
void UnpackedFiles::Remove() {
    for (const File& file : files_) {
        ::CloseHandle(file.held);
        ::DeleteFileA(file.path.c_str());
    }
    files_.clear();
    // The deepest first: each was made inside the one before it.
    for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) ::RemoveDirectoryA(folder->c_str());
    folders_.clear();
}

// Hands the holds to the caller, who now closes them; both lists are cleared so that neither the
// destructor nor Remove touches them again.
std::vector<HANDLE> UnpackedFiles::TakeHolds() {
    std::vector<HANDLE> holds;
    for (const File& file : files_) holds.push_back(file.held);
    files_.clear();
    folders_.clear();
    return holds;
}

Unpacked ExtractArchive(const std::string& archive, const std::string& folder, UnpackedFiles& files) {
    const std::string root = FullPath(folder);
    if (root.empty()) return Unpacked::Damaged;
    // What the archive may write: its bound, and never the volume's last free bytes. A volume
    // whose free space can't be read takes nothing.
    ArchiveLimits limits;
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExA((root + "\\").c_str(), &available, nullptr, nullptr)) return Unpacked::Refused;
    // For example, the free space minus the reserve becomes the cap when it is below
    // ArchiveLimits' own maxBytes; with less free space than the reserve, nothing may be written.
    const uint64_t usable =
        available.QuadPart > kUnpackFreeSpaceReserve ? available.QuadPart - kUnpackFreeSpaceReserve : 0;
    limits.maxBytes = std::min(limits.maxBytes, usable);

    Archive zip(archive);
    FileWriter writer(root, files);
    const Unpacked result = UnpackArchive(zip.Get(), limits, writer);
    // Any result short of Done undoes what was written, so no partial tree stays behind.
    if (result != Unpacked::Done) files.Remove();
    return result;
}

// Reads the DOS header and follows the 32-bit little-endian offset at 0x3C to the PE signature;
// the hold is rewound to offset 0 whatever the result.
bool IsPeImage(HANDLE held) {
    uint8_t header[64] = {};
    DWORD read = 0;
    LARGE_INTEGER at{};
    bool image = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                 ::ReadFile(held, header, sizeof header, &read, nullptr) && read == sizeof header &&
                 header[0] == 'M' && header[1] == 'Z';
    if (image) {
        // For example, the bytes 80 00 00 00 at 0x3C give offset 128.
        at.QuadPart = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | uint32_t{header[0x3F]} << 24;
        char signature[4] = {};
        image = ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN) &&
                ::ReadFile(held, signature, sizeof signature, &read, nullptr) && read == sizeof signature &&
                std::memcmp(signature, "PE\0\0", 4) == 0;
    }
    at.QuadPart = 0;
    ::SetFilePointerEx(held, at, nullptr, FILE_BEGIN);
    return image;
}

// True only when WinVerifyTrust accepts the file through the held handle, with no revocation
// checks, and the first signer's leaf certificate has `signer` as its common name; an empty signer
// is refused.
bool SignedBy(const std::string& path, HANDLE held, const std::string& signer) {
    if (signer.empty()) return false;
    const std::wstring widePath = ui::Widen(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = widePath.c_str();
    file.hFile = held;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    bool accepted = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == ERROR_SUCCESS;
    // A trusted chain is not enough: any publisher's would do. The signer must be the maker.
    if (accepted) {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* first = provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0)
                                                         : nullptr;
        accepted = first != nullptr && first->csCertChain > 0 && first->pasCertChain != nullptr &&
                   first->pasCertChain[0].pCert != nullptr &&
                   SubjectCommonName(first->pasCertChain[0].pCert) == ui::Widen(signer);
    }
    // The state data is released even when verification failed.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return accepted;
}

// Takes the process handle and the file holds; a watcher thread releases the holds when the
// process ends.
StartedTool::StartedTool(HANDLE process, std::vector<HANDLE> held)
    : process_(process), held_(std::move(held)), stop_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Without a watcher the files stay held until this object goes.
    if (stop_ != nullptr) watcher_ = ::CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
}

// Signals the watcher to stop and waits up to kWatcherStopMilliseconds, then releases any holds
// still kept and closes the handles.
StartedTool::~StartedTool() {
    if (watcher_ != nullptr) {
        ::SetEvent(stop_);
        ::WaitForSingleObject(watcher_, kWatcherStopMilliseconds);
        ::CloseHandle(watcher_);
    }
    if (!released_) Release();
    if (stop_ != nullptr) ::CloseHandle(stop_);
    ::CloseHandle(process_);
}

// True only when the watcher ended within the limit and it was the process ending, not stop_, that
// ended it.
bool StartedTool::WaitEnded(DWORD limitMilliseconds) const {
    return watcher_ != nullptr && ::WaitForSingleObject(watcher_, limitMilliseconds) == WAIT_OBJECT_0 && released_;
}

DWORD WINAPI StartedTool::Watch(void* self) {
    auto* tool = static_cast<StartedTool*>(self);
    // The tool may run as long as the user works with it; this thread only waits, and the
    // program's end (stop_) ends the wait.
    const HANDLE ends[] = {tool->process_, tool->stop_};
    // WAIT_OBJECT_0 is the process; a stop leaves the holds for the destructor.
    if (::WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0) tool->Release();
    return 0;
}

void StartedTool::Release() {
    for (HANDLE held : held_) ::CloseHandle(held);
    held_.clear();
    released_ = true;
}

// The named tool and every PE image among the unpacked files must carry the configured signer;
// otherwise everything unpacked is removed and Refused is returned.
ToolStart StartCheckedTool(UnpackedFiles& files, const std::string& tool, std::unique_ptr<StartedTool>& started) {
    started.reset();
    const std::string signer = CurrentEndpoints().updateSigner;
    const UnpackedFiles::File* toolFile = nullptr;
    for (const UnpackedFiles::File& file : files.Files()) {
        const bool isTool = ::lstrcmpiA(file.path.c_str(), tool.c_str()) == 0;
        if (isTool) toolFile = &file;
        // Every program the tool could load from its folder, whatever its name, and the tool.
        if ((isTool || IsPeImage(file.held)) && !SignedBy(file.path, file.held, signer)) {
            files.Remove();
            return ToolStart::Refused;
        }
    }
    // Every image passed, but the tool was not among the files; an empty tool name always ends
    // here.
    if (toolFile == nullptr) return ToolStart::NotInArchive;

    // The tool is quoted as the first word of the command line, starts in its own folder and
    // inherits no handles.
    std::string commandLine = "\"" + tool + "\"";
    const std::string folder = FolderOf(tool);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &process))
        return ToolStart::Refused;
    ::CloseHandle(process.hThread);
    // The holds pass to StartedTool, so no one can open the checked files for writing or deletion
    // while the tool runs.
    started = std::make_unique<StartedTool>(process.hProcess, files.TakeHolds());
    return ToolStart::Started;
}

bool ShellOpen(const std::string& path) {
    ShellOpenFunction function = g_shellOpen.load();
    return function != nullptr && function(path);
}

ShellOpenFunction SetShellOpen(ShellOpenFunction function) {
    return g_shellOpen.exchange(function != nullptr ? function : &OpenWithShell);
}

// Each refusal or failure shows its message and returns false, apart from a folder that can't be
// made, which shows none. True means pending is filled and a download should start. The tool
// follows the button pressed, or onClosed when the box is closed.
bool CheckUpdate(const CheckContext& context, const std::string& firmwareName, const Dialogs& dialogs,
                 PendingDownload& pending) {
    pending = PendingDownload{};
    std::string reply;
    if (!PostUpdateQuery(UpdateQueryPath(firmwareName), reply, context.timeoutMilliseconds)) {
        dialogs.information(kCannotConnectRow);
        return false;
    }
    const _PROGRAM_UPDATE_INFO_ info = ParseUpdateReply(reply);
    const UpdateOffer offer = DecideUpdate(info);
    if (!offer.ask) {
        dialogs.information(offer.messageRow);
        return false;
    }
    UpdateTool tool = offer.onClosed;
    switch (dialogs.question(kUpdateFoundRow, offer.firstButton, offer.secondButton)) {
        case Answer::First: tool = offer.onFirst; break;
        case Answer::Second: tool = offer.onSecond; break;
        case Answer::Closed: break;
    }
    if (tool == UpdateTool::None) return false;

    const DownloadPlan plan = PlanDownload(info, tool);
    if (!plan.safe) {
        dialogs.error(kUnsafeUpdateRow);
        return false;
    }
    const std::string folder = DownloadFolder(context.executableFolder);
    if (!CreateFolders(folder)) return false;
    pending.tool = tool;
    pending.address = plan.address;
    pending.folder = FullPath(folder);
    pending.file = pending.folder + "\\" + plan.fileName;
    return true;
}

// Turns a download's end into a message, an opened folder or file, or a started tool; returns null
// unless a tool was started.
std::unique_ptr<StartedTool> FinishDownload(const PendingDownload& pending, DownloadEnd end,
                                            const Dialogs& dialogs) {
    switch (end) {
        case DownloadEnd::Cancelled: dialogs.information(kCancelledRow); return nullptr;
        case DownloadEnd::TooLarge: dialogs.information(kCannotConnectRow); return nullptr;
        // Whatever lies under the file's name now is not this download's.
        case DownloadEnd::Failed: ShellOpen(pending.folder); return nullptr;
        case DownloadEnd::Succeeded: break;
    }
    // A file smaller than kSmallestUsableDownload is shown in its folder instead of being used.
    if (GetFileSize(pending.file) < static_cast<int64_t>(kSmallestUsableDownload)) {
        ShellOpen(pending.folder);
        return nullptr;
    }
    // The Dos tool's file is only opened with the shell and is never unpacked.
    if (pending.tool == UpdateTool::Dos) {
        ShellOpen(pending.file);
        return nullptr;
    }
    UnpackedFiles files;
    if (ExtractArchive(pending.file, pending.folder, files) != Unpacked::Done) {
        dialogs.error(kUnsafeUpdateRow);
        return nullptr;
    }
    const std::string toolName = ToolNameForArchive(NameOf(pending.file));
    std::unique_ptr<StartedTool> started;
    // An empty tool name passes an empty path. Once any PE images have passed the signer check,
    // this comes back as NotInArchive and the archive is opened with the shell.
    switch (StartCheckedTool(files, toolName.empty() ? std::string() : pending.folder + "\\" + toolName, started)) {
        case ToolStart::Started: break;
        case ToolStart::Refused: dialogs.error(kUnsafeUpdateRow); break;
        case ToolStart::NotInArchive: ShellOpen(pending.file); break;
    }
    return started;
}

// Marks the update as busy before the check and clears the mark only when no download was started;
// a started download leaves busyKind at kUpdateBusyKind.
bool RunBusyCheck(int& busyKind, const std::function<void(bool)>& setBusy, const std::function<bool()>& check) {
    busyKind = kUpdateBusyKind;
    setBusy(true);
    const bool downloading = check();
    if (!downloading) {
        busyKind = 0;
        setBusy(false);
    }
    return downloading;
}

void RunTrayUpdate(int& busyKind, const std::function<void(bool)>& setBusy, int makerCount,
                   const std::vector<std::string>& models, const std::function<bool()>& check,
                   const std::function<void(int row)>& information) {
    // The tray stays reachable while a scan, an erase or a download runs: it must not start a
    // second drive command or a second download then.
    if (busyKind != 0) return;
    if (makerCount == 0) {
        information(kNoMakerDriveRow);
        return;
    }
    // The check runs for each maker model in turn until one run starts a download; a run that
    // starts none lets the next maker model try.
    for (const std::string& model : models)
        if (IsMakerModel(model) && RunBusyCheck(busyKind, setBusy, check)) return;
}

}  // namespace update
