#include "app/Update.h"

#include "app/Endpoints.h"
#include "app/MakerDrive.h"
#include "app/ui/Application.h"
#include "system/HandleWait.h"

#include <shellapi.h>
#include <shlobj.h>
#include <softpub.h>
#include <wininet.h>
#include <wintrust.h>

#include <unzip.h>

#include <cstdlib>
#include <vector>

namespace update {
namespace {

constexpr char kAgent[] = "WebPost";
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr DWORD kPieceBytes = 16 * 1024;
// Past its three time-outs and this much more the check stops waiting for its worker, which then
// ends on its own.
constexpr DWORD kWorkerGraceMilliseconds = 1000;
constexpr DWORD kCancelWaitMilliseconds = 30000;

class Internet {
public:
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

HINTERNET OpenSession(DWORD timeoutMilliseconds) {
    HINTERNET session = ::InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (session == nullptr) return nullptr;
    for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                         INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                         INTERNET_OPTION_DATA_RECEIVE_TIMEOUT})
        ::InternetSetOptionA(session, option, &timeoutMilliseconds, sizeof timeoutMilliseconds);
    return session;
}

constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                                INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_COOKIES |
                                INTERNET_FLAG_NO_UI;

DWORD StatusCode(HINTERNET request) {
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::HttpQueryInfoA(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return 0;
    return status;
}

// ---- The check's POST -------------------------------------------------------------------------

struct PostJob {
    std::string server, path;
    DWORD timeoutMilliseconds = 0;
    bool ok = false;
    std::string reply;
};

bool Post(PostJob& job) {
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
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
    char empty[1] = {};
    if (!::HttpSendRequestA(request.Get(), kFormHeader, static_cast<DWORD>(-1), empty, 0)) return false;
    if (StatusCode(request.Get()) != HTTP_STATUS_OK) return false;

    char piece[kPieceBytes];
    DWORD read = 0;
    for (;;) {
        if (!::InternetReadFile(request.Get(), piece, sizeof piece, &read)) return false;
        if (read == 0) return true;
        if (job.reply.size() + read > kMaxReplyBytes) return false;
        job.reply.append(piece, read);
    }
}

DWORD WINAPI PostWorker(void* parameter) {
    std::unique_ptr<std::shared_ptr<PostJob>> job(static_cast<std::shared_ptr<PostJob>*>(parameter));
    (*job)->ok = Post(**job);
    return 0;
}

// ---- The download -----------------------------------------------------------------------------

}  // namespace

struct Download::State {
    std::string address, file;
    HWND notify = nullptr;
    UINT doneMessage = 0;
    DWORD timeoutMilliseconds = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> succeeded{false};
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> expected{0};
};

namespace {

bool Transfer(Download::State& state, HANDLE file) {
    Internet session(OpenSession(state.timeoutMilliseconds));
    if (session.Get() == nullptr) return false;
    // The address's own scheme (http or https, checked before) chooses the connection.
    Internet request(::InternetOpenUrlA(session.Get(), state.address.c_str(), nullptr, 0, kRequestFlags, 0));
    if (request.Get() == nullptr || StatusCode(request.Get()) != HTTP_STATUS_OK) return false;

    char length[32] = {};
    DWORD size = sizeof length - 1;
    if (::HttpQueryInfoA(request.Get(), HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr))
        state.expected = std::strtoull(length, nullptr, 10);

    std::vector<char> piece(kPieceBytes);
    for (;;) {
        if (state.cancelled) return false;
        DWORD read = 0;
        if (!::InternetReadFile(request.Get(), piece.data(), kPieceBytes, &read)) return false;
        if (read == 0) break;
        DWORD written = 0;
        if (!::WriteFile(file, piece.data(), read, &written, nullptr) || written != read) return false;
        state.received += read;
    }
    return !state.cancelled && (state.expected == 0 || state.received == state.expected);
}

DWORD WINAPI DownloadWorker(void* parameter) {
    std::unique_ptr<std::shared_ptr<Download::State>> owner(
        static_cast<std::shared_ptr<Download::State>*>(parameter));
    Download::State& state = **owner;
    HANDLE file = ::CreateFileA(state.file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    bool done = false;
    if (file != INVALID_HANDLE_VALUE) {
        done = Transfer(state, file);
        ::CloseHandle(file);
        // Part of a file is never left to be taken for the whole.
        if (!done) ::DeleteFileA(state.file.c_str());
    }
    state.succeeded = done;
    if (state.notify != nullptr) ::PostMessageA(state.notify, state.doneMessage, done ? 1 : 0, 0);
    return 0;
}

// ---- Unpacking --------------------------------------------------------------------------------

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 2];
    const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full, length) : std::string();
}

bool CreateFolders(const std::string& folder) {
    const int result = ::SHCreateDirectoryExA(nullptr, folder.c_str(), nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS && result != ERROR_FILE_EXISTS) return false;
    const DWORD attributes = ::GetFileAttributesA(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class Archive {
public:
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

// The current entry's name and whether it is encrypted; false when it can't be read whole.
bool EntryName(unzFile zip, std::string& name, bool& encrypted) {
    unz_file_info64 info{};
    char buffer[1024];
    if (unzGetCurrentFileInfo64(zip, &info, buffer, sizeof buffer, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.size_filename >= sizeof buffer)
        return false;
    name.assign(buffer, info.size_filename);
    encrypted = (info.flag & 1) != 0;
    return true;
}

// Writes the current entry to `path`; false (and nothing left) when it can't be read whole.
bool WriteEntry(unzFile zip, const std::string& path) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK)
        return false;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = file != INVALID_HANDLE_VALUE;
    std::vector<char> piece(kPieceBytes);
    uint64_t total = 0;
    while (ok) {
        const int read = unzReadCurrentFile(zip, piece.data(), kPieceBytes);
        if (read == 0) break;
        DWORD written = 0;
        ok = read > 0 && ::WriteFile(file, piece.data(), static_cast<DWORD>(read), &written, nullptr) &&
             written == static_cast<DWORD>(read);
        total += ok ? static_cast<uint64_t>(read) : 0;
    }
    // Closing checks the entry's checksum, but only once every byte the directory announces has
    // come: a stream that ends early would pass unchecked.
    if (unzCloseCurrentFile(zip) != UNZ_OK || total != info.uncompressed_size) ok = false;
    if (file != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file);
        if (!ok) ::DeleteFileA(path.c_str());
    }
    return ok;
}

// ---- Running the tool -------------------------------------------------------------------------

bool SignatureAccepted(const std::string& tool, HANDLE held) {
    const std::wstring path = ui::Widen(tool);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path.c_str();
    file.hFile = held;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result == ERROR_SUCCESS;
}

bool OpenWithShell(const std::string& path) {
    return reinterpret_cast<INT_PTR>(::ShellExecuteA(nullptr, "open", path.c_str(), nullptr, nullptr,
                                                     SW_SHOWNORMAL)) > 32;
}

std::atomic<ShellOpenFunction> g_shellOpen{&OpenWithShell};

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool PostUpdateQuery(const std::string& path, std::string& reply, DWORD timeoutMilliseconds) {
    reply.clear();
    auto job = std::make_shared<PostJob>();
    job->server = CurrentEndpoints().updateServer;
    job->path = path;
    job->timeoutMilliseconds = timeoutMilliseconds;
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
    if (!ended || !job->ok) return false;
    reply = job->reply;
    return true;
}

Download::Download() : state_(std::make_shared<State>()) {}

Download::~Download() {
    if (thread_ == nullptr) return;
    Cancel();
    ::WaitForSingleObject(thread_, kCancelWaitMilliseconds);
    ::CloseHandle(thread_);
}

bool Download::Start(const std::string& address, const std::string& file, HWND notify, UINT doneMessage,
                     DWORD timeoutMilliseconds) {
    if (thread_ != nullptr) return false;
    state_->address = address;
    state_->file = file;
    state_->notify = notify;
    state_->doneMessage = doneMessage;
    state_->timeoutMilliseconds = timeoutMilliseconds;
    auto* handoff = new std::shared_ptr<State>(state_);
    thread_ = ::CreateThread(nullptr, 0, &DownloadWorker, handoff, 0, nullptr);
    if (thread_ == nullptr) delete handoff;
    return thread_ != nullptr;
}

void Download::Cancel() { state_->cancelled = true; }
bool Download::Cancelled() const { return state_->cancelled; }
uint64_t Download::Received() const { return state_->received; }
uint64_t Download::Expected() const { return state_->expected; }
bool Download::Succeeded() const { return state_->succeeded; }

bool Download::Wait(DWORD limitMilliseconds) {
    return thread_ != nullptr && WaitForHandlePumping(thread_, limitMilliseconds);
}

int64_t GetFileSize(const std::string& path) {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    LARGE_INTEGER size{};
    const bool known = ::GetFileSizeEx(file, &size);
    ::CloseHandle(file);
    return known ? size.QuadPart : 0;
}

Unpacked ExtractArchive(const std::string& archive, const std::string& folder) {
    Archive zip(archive);
    if (zip.Get() == nullptr) return Unpacked::Damaged;
    const std::string root = FullPath(folder);
    if (root.empty()) return Unpacked::Damaged;

    // Every name first: one that could land outside the folder refuses the whole archive.
    struct Entry {
        std::string path;
        bool folder;
    };
    std::vector<Entry> entries;
    for (int status = unzGoToFirstFile(zip.Get()); status != UNZ_END_OF_LIST_OF_FILE;
         status = unzGoToNextFile(zip.Get())) {
        if (status != UNZ_OK) return Unpacked::Damaged;
        std::string name;
        bool encrypted = false;
        if (!EntryName(zip.Get(), name, encrypted)) return Unpacked::Refused;
        const std::string relative = SafeEntryPath(name);
        if (relative.empty()) return Unpacked::Refused;
        const std::string full = FullPath(root + "\\" + relative);
        if (full.size() <= root.size() + 1 || full.compare(0, root.size() + 1, root + "\\") != 0)
            return Unpacked::Refused;
        if (encrypted) return Unpacked::Damaged;
        entries.push_back({full, relative.back() == '\\'});
    }

    std::vector<std::string> written;
    auto undo = [&] {
        for (const std::string& path : written) ::DeleteFileA(path.c_str());
        return Unpacked::Damaged;
    };
    int index = 0;
    for (int status = unzGoToFirstFile(zip.Get()); status == UNZ_OK && index < static_cast<int>(entries.size());
         status = unzGoToNextFile(zip.Get()), ++index) {
        const Entry& entry = entries[index];
        if (entry.folder) {
            if (!CreateFolders(entry.path)) return undo();
            continue;
        }
        if (!CreateFolders(FolderOf(entry.path)) || !WriteEntry(zip.Get(), entry.path)) return undo();
        written.push_back(entry.path);
    }
    // An archive that stopped reading part-way is not taken for a whole one.
    if (index != static_cast<int>(entries.size())) return undo();
    return Unpacked::Done;
}

bool RunVerifiedTool(const std::string& tool) {
    // Read access shared with readers only: nobody can change the file from the check until the
    // process exists, and Windows can still map it to start it.
    HANDLE held = ::CreateFileA(tool.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return false;
    bool started = false;
    if (SignatureAccepted(tool, held)) {
        std::string commandLine = "\"" + tool + "\"";
        const std::string folder = FolderOf(tool);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        started = ::CreateProcessA(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   folder.empty() ? nullptr : folder.c_str(), &startup, &process);
        if (started) {
            ::CloseHandle(process.hThread);
            ::CloseHandle(process.hProcess);
        }
    }
    ::CloseHandle(held);
    return started;
}

bool ShellOpen(const std::string& path) {
    ShellOpenFunction function = g_shellOpen.load();
    return function != nullptr && function(path);
}

ShellOpenFunction SetShellOpen(ShellOpenFunction function) {
    return g_shellOpen.exchange(function != nullptr ? function : &OpenWithShell);
}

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

void FinishDownload(const PendingDownload& pending, bool cancelled, const Dialogs& dialogs) {
    if (cancelled) {
        dialogs.information(kCancelledRow);
        return;
    }
    if (GetFileSize(pending.file) < static_cast<int64_t>(kSmallestUsableDownload)) {
        ShellOpen(pending.folder);
        return;
    }
    if (pending.tool == UpdateTool::Dos) {
        ShellOpen(pending.file);
        return;
    }
    if (ExtractArchive(pending.file, pending.folder) != Unpacked::Done) {
        dialogs.error(kUnsafeUpdateRow);
        return;
    }
    const std::string toolName = ToolNameForArchive(NameOf(pending.file));
    const std::string tool = pending.folder + "\\" + toolName;
    const DWORD attributes = toolName.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesA(tool.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ShellOpen(pending.file);
        return;
    }
    if (!RunVerifiedTool(tool)) dialogs.error(kUnsafeUpdateRow);
}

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
    for (const std::string& model : models)
        if (IsMakerModel(model) && RunBusyCheck(busyKind, setBusy, check)) return;
}

}  // namespace update
