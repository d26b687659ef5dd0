#include "app/update/Update.h"

#include "app/Endpoints.h"
#include "app/PeImage.h"
#include "app/ui/Application.h"
#include "discovery/DriveRules.h"
#include "system/HandleWait.h"

#include <bcrypt.h>
#include <shlobj.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wininet.h>
#include <wintrust.h>

#include <unzip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace update {
namespace {

constexpr char kAgent[] = "WebPost";
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr DWORD kPieceBytes = 16 * 1024;
// Past its three time-outs and this much more the check stops waiting for its worker, which then
// ends on its own.
constexpr DWORD kWorkerGraceMilliseconds = 1000;
// How often a transfer's watch looks at the clock when nothing else wakes it.
constexpr DWORD kWatchMilliseconds = 100;
// How long a started tool's watcher may take to see that it is to stop.
constexpr DWORD kWatcherStopMilliseconds = 5000;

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
                                INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTO_REDIRECT;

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
    bool loopbackHttp = false;
    bool ok = false;
    std::string reply;
};

bool Post(PostJob& job) {
    if (!IsAllowedUpdateAddress(job.server, job.loopbackHttp)) return false;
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

// Shared by the caller, the worker that transfers and the watch that ends a transfer that hangs:
// whichever ends it first (Finish) deletes what didn't succeed and posts the end.
struct Download::State {
    std::string address, file;
    HWND notify = nullptr;
    UINT doneMessage = 0;
    DWORD timeoutMilliseconds = 0;
    DownloadLimits limits;
    bool loopbackHttp = false;
    std::atomic<bool> cancelled{false};
    std::atomic<bool> claimed{false};   // the end is decided (Finish)
    std::atomic<bool> finished{false};  // and told
    std::atomic<DownloadEnd> end{DownloadEnd::Failed};
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> expected{0};
    std::atomic<ULONGLONG> lastByteTick{0};
    ULONGLONG startTick = 0;
    // Set by a cancel or the end: wakes the watch.
    HANDLE wake = nullptr;
    HANDLE watch = nullptr;  // the watch thread, ended once the connection is closed
    // The connection, closed once by whoever comes first after the end.
    std::mutex mutex;
    HINTERNET session = nullptr, request = nullptr;

    ~State() {
        if (wake != nullptr) ::CloseHandle(wake);
        if (watch != nullptr) ::CloseHandle(watch);
    }
};

namespace {

// Ends the transfer with `end` unless it has ended; false when it had.
bool Finish(Download::State& state, DownloadEnd end) {
    bool expected = false;
    if (!state.claimed.compare_exchange_strong(expected, true)) return false;
    state.end = end;
    // Part of a file is never left to be taken for the whole. The worker may still hold it (a
    // read that hasn't returned): it shares deletion, so it goes now (on Windows once the worker
    // lets go; the next check's sweep takes what is left).
    if (end != DownloadEnd::Succeeded) ::DeleteFileA(state.file.c_str());
    if (state.notify != nullptr)
        ::PostMessageA(state.notify, state.doneMessage, end == DownloadEnd::Succeeded ? 1 : 0, 0);
    state.finished = true;
    ::SetEvent(state.wake);
    return true;
}

// Closes the connection (a read blocked on it then returns); may itself take long, so never on
// the window's thread.
void CloseConnection(Download::State& state) {
    HINTERNET request = nullptr, session = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        std::swap(request, state.request);
        std::swap(session, state.session);
    }
    if (request != nullptr) ::InternetCloseHandle(request);
    if (session != nullptr) ::InternetCloseHandle(session);
}

// Keeps a connection handle in the state, unless the transfer has ended meanwhile (then it is
// closed): false then.
bool Keep(Download::State& state, HINTERNET handle, HINTERNET Download::State::*slot) {
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.claimed) {
        if (handle != nullptr) ::InternetCloseHandle(handle);
        return false;
    }
    state.*slot = handle;
    return handle != nullptr;
}

HINTERNET Request(Download::State& state) {
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.request;
}

DownloadEnd Transfer(Download::State& state, HANDLE file) {
    if (!IsAllowedUpdateAddress(state.address, state.loopbackHttp)) return DownloadEnd::Failed;
    if (!Keep(state, OpenSession(state.timeoutMilliseconds), &Download::State::session)) return DownloadEnd::Failed;
    // The address's own scheme (checked above) chooses the connection.
    HINTERNET session = nullptr;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        session = state.session;
    }
    if (session == nullptr ||
        !Keep(state, ::InternetOpenUrlA(session, state.address.c_str(), nullptr, 0, kRequestFlags, 0),
              &Download::State::request))
        return DownloadEnd::Failed;
    HINTERNET request = Request(state);
    if (request == nullptr || StatusCode(request) != HTTP_STATUS_OK) return DownloadEnd::Failed;

    char length[32] = {};
    DWORD size = sizeof length - 1;
    if (::HttpQueryInfoA(request, HTTP_QUERY_CONTENT_LENGTH, length, &size, nullptr))
        state.expected = std::strtoull(length, nullptr, 10);
    if (state.expected > state.limits.maxBytes) return DownloadEnd::TooLarge;

    std::vector<char> piece(kPieceBytes);
    for (;;) {
        if (state.claimed) return DownloadEnd::Failed;  // the end is another's
        request = Request(state);
        DWORD read = 0;
        if (request == nullptr || !::InternetReadFile(request, piece.data(), kPieceBytes, &read))
            return DownloadEnd::Failed;
        if (read == 0) break;
        state.lastByteTick = ::GetTickCount64();
        if (read > state.limits.maxBytes - state.received) return DownloadEnd::TooLarge;
        DWORD written = 0;
        if (!::WriteFile(file, piece.data(), read, &written, nullptr) || written != read) return DownloadEnd::Failed;
        state.received += read;
    }
    return state.expected == 0 || state.received == state.expected ? DownloadEnd::Succeeded : DownloadEnd::Failed;
}

DWORD WINAPI DownloadWorker(void* parameter) {
    std::unique_ptr<std::shared_ptr<Download::State>> owner(
        static_cast<std::shared_ptr<Download::State>*>(parameter));
    Download::State& state = **owner;
    // A new file in the update's own folder; its deletion is shared, so that an end that comes
    // while a read blocks can remove it.
    HANDLE file = ::CreateFileA(state.file.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DownloadEnd end = DownloadEnd::Failed;
    if (file != INVALID_HANDLE_VALUE) {
        end = Transfer(state, file);
        // Closed before the end is told: the window opens the file next.
        ::CloseHandle(file);
    }
    // Ended before (a cancel, a stall, the time limit): the file, perhaps made after that end
    // deleted it, goes as well.
    if (!Finish(state, end) && file != INVALID_HANDLE_VALUE) ::DeleteFileA(state.file.c_str());
    CloseConnection(state);
    return 0;
}

// Ends a transfer that is cancelled, stalls or runs out of time, without waiting for the server;
// then closes its connection, which may take long: nobody waits for this thread for more than
// kCloseWaitMilliseconds.
DWORD WINAPI DownloadWatch(void* parameter) {
    std::unique_ptr<std::shared_ptr<Download::State>> owner(
        static_cast<std::shared_ptr<Download::State>*>(parameter));
    Download::State& state = **owner;
    const uint64_t overall = state.limits.OverallMilliseconds();
    while (!state.claimed) {
        ::WaitForSingleObject(state.wake, kWatchMilliseconds);
        const ULONGLONG now = ::GetTickCount64();
        if (state.cancelled) {
            Finish(state, DownloadEnd::Cancelled);
        } else if (now - state.lastByteTick > state.limits.stallMilliseconds || now - state.startTick > overall) {
            Finish(state, DownloadEnd::Failed);
        }
    }
    CloseConnection(state);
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

std::string FolderOf(const std::string& path) {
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
        // Nothing that runs, or changes what the tool loads, lies beside it.
        if (IsRefusedUpdateFileName(entry.path)) return false;
        const std::string full = FullPath(root_ + "\\" + entry.path);
        return full.size() > root_.size() + 1 && full.compare(0, root_.size() + 1, root_ + "\\") == 0;
    }
    bool MakeFolder(const ArchiveEntry& entry) override { return MakeFolders(FullPath(root_ + "\\" + entry.path)); }
    bool Open(const ArchiveEntry& entry) override {
        path_ = FullPath(root_ + "\\" + entry.path);
        if (path_.empty() || !MakeFolders(FolderOf(path_))) return false;
        file_ = ::CreateFileA(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        return file_ != INVALID_HANDLE_VALUE;
    }
    bool Write(const char* bytes, size_t size) override {
        DWORD written = 0;
        return ::WriteFile(file_, bytes, static_cast<DWORD>(size), &written, nullptr) && written == size;
    }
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
            if (attributes != INVALID_FILE_ATTRIBUTES) {
                if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
                continue;
            }
            if (!::CreateDirectoryA(part.c_str(), nullptr)) return false;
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

// The SHA-256 of the certificate's SubjectPublicKeyInfo (DER), lower-case hex; empty on failure.
std::string PublicKeyHash(PCCERT_CONTEXT certificate) {
    DWORD size = 0;
    CERT_PUBLIC_KEY_INFO* key = &certificate->pCertInfo->SubjectPublicKeyInfo;
    if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, nullptr, &size)) return {};
    std::vector<BYTE> encoded(size);
    if (!::CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, key, 0, nullptr, encoded.data(), &size))
        return {};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return {};
    UCHAR digest[32] = {};
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool hashed = BCRYPT_SUCCESS(::BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
    hashed = hashed && BCRYPT_SUCCESS(::BCryptHashData(hash, encoded.data(), size, 0)) &&
             BCRYPT_SUCCESS(::BCryptFinishHash(hash, digest, sizeof digest, 0));
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    ::BCryptCloseAlgorithmProvider(algorithm, 0);
    if (!hashed) return {};
    std::string hex;
    char pair[3];
    for (UCHAR byte : digest) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    return hex;
}

// What WinVerifyTrust answers when it can't learn whether a certificate is revoked, named.
const char* RevocationUnknownCause(LONG status) {
    switch (static_cast<HRESULT>(status)) {
        case CERT_E_REVOCATION_FAILURE: return "CERT_E_REVOCATION_FAILURE";
        case CRYPT_E_REVOCATION_OFFLINE: return "CRYPT_E_REVOCATION_OFFLINE";
        default: return nullptr;
    }
}

bool StartExplorer(const std::string& program, const std::string& commandLine) {
    std::wstring line = ui::Widen(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(ui::Widen(program).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return true;
}

HWND DesktopShellWindow() { return ::GetShellWindow(); }

std::atomic<ProgramStartFunction> g_explorerStart{&StartExplorer};
std::atomic<ShellWindowFunction> g_shellWindow{&DesktopShellWindow};

// The unpacking and its checks, on a worker.
struct UnpackJob {
    std::string archive, folder, tool;
    std::shared_ptr<UpdateFolder> hold;
    Unpacked unpacked = Unpacked::Damaged;
    ToolStart start = ToolStart::Refused;
    std::string cause;
    std::unique_ptr<StartedTool> started;
};

DWORD WINAPI UnpackWorker(void* parameter) {
    auto& job = *static_cast<UnpackJob*>(parameter);
    UnpackedFiles files;
    job.unpacked = ExtractArchive(job.archive, job.folder, files);
    if (job.unpacked == Unpacked::Done)
        job.start = StartCheckedTool(files, job.tool, job.hold, job.started, job.cause);
    return 0;
}

}  // namespace

bool PostUpdateQuery(const std::string& path, std::string& reply, DWORD timeoutMilliseconds) {
    reply.clear();
    auto job = std::make_shared<PostJob>();
    job->server = CurrentEndpoints().updateServer;
    job->path = path;
    job->timeoutMilliseconds = timeoutMilliseconds;
    job->loopbackHttp = CurrentEndpoints().loopbackHttp;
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
    if (state_->watch == nullptr) return;
    Cancel();
    // The watch ends once the connection is closed; the window never waits long for that.
    ::WaitForSingleObject(state_->watch, kCloseWaitMilliseconds);
}

bool Download::Start(const std::string& address, const std::string& file, HWND notify, UINT doneMessage,
                     DWORD timeoutMilliseconds, const DownloadLimits& limits) {
    State& state = *state_;
    if (state.watch != nullptr) return false;
    state.address = address;
    state.file = file;
    state.notify = notify;
    state.doneMessage = doneMessage;
    state.timeoutMilliseconds = timeoutMilliseconds;
    state.limits = limits;
    state.loopbackHttp = CurrentEndpoints().loopbackHttp;
    state.startTick = state.lastByteTick = ::GetTickCount64();
    state.wake = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (state.wake == nullptr) return false;
    auto* workerHandoff = new std::shared_ptr<State>(state_);
    HANDLE worker = ::CreateThread(nullptr, 0, &DownloadWorker, workerHandoff, CREATE_SUSPENDED, nullptr);
    if (worker == nullptr) {
        delete workerHandoff;
        return false;
    }
    auto* watchHandoff = new std::shared_ptr<State>(state_);
    state.watch = ::CreateThread(nullptr, 0, &DownloadWatch, watchHandoff, 0, nullptr);
    if (state.watch == nullptr) {
        delete watchHandoff;
        // Nothing would end a transfer that hangs: it doesn't start.
        state.claimed = true;
        ::ResumeThread(worker);
        ::CloseHandle(worker);
        return false;
    }
    ::ResumeThread(worker);
    // Nobody waits for the worker: the watch's end is the transfer's.
    ::CloseHandle(worker);
    return true;
}

void Download::Cancel() {
    state_->cancelled = true;
    if (state_->wake != nullptr) ::SetEvent(state_->wake);
}
bool Download::Cancelled() const { return state_->cancelled; }
uint64_t Download::Received() const { return state_->received; }
uint64_t Download::Expected() const { return state_->expected; }
DownloadEnd Download::End() const { return state_->end; }

bool Download::Wait(DWORD limitMilliseconds) {
    if (state_->watch == nullptr) return false;
    const ULONGLONG start = ::GetTickCount64();
    while (!state_->finished) {
        if (::GetTickCount64() - start >= limitMilliseconds) return false;
        WaitForHandlePumping(state_->wake, limitMilliseconds - DWORD(::GetTickCount64() - start));
    }
    return true;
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

UnpackedFiles::~UnpackedFiles() {
    for (const File& file : files_) ::CloseHandle(file.held);
}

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
    const uint64_t usable =
        available.QuadPart > kUnpackFreeSpaceReserve ? available.QuadPart - kUnpackFreeSpaceReserve : 0;
    limits.maxBytes = std::min(limits.maxBytes, usable);

    Archive zip(archive);
    FileWriter writer(root, files);
    const Unpacked result = UnpackArchive(zip.Get(), limits, writer);
    if (result != Unpacked::Done) files.Remove();
    return result;
}

SignatureCheck CheckSignature(const std::string& path, HANDLE held, const std::string& signer,
                              const std::vector<std::string>& keys) {
    SignatureCheck check;
    if (signer.empty() || keys.empty()) return check;
    const std::wstring widePath = ui::Widen(path);
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = widePath.c_str();
    file.hFile = held;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    // A leaked certificate of the maker, or of a CA above it, is revoked: every one is looked at.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // A trusted chain is not enough: any publisher's would do, and any certificate that bears the
    // maker's name under a root the machine trusts. The signer's own certificate must name the
    // maker and hold one of its keys.
    CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* first = provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    PCCERT_CONTEXT leaf = first != nullptr && first->csCertChain > 0 && first->pasCertChain != nullptr
                              ? first->pasCertChain[0].pCert
                              : nullptr;
    const bool maker = leaf != nullptr && SubjectCommonName(leaf) == ui::Widen(signer) &&
                       std::find(keys.begin(), keys.end(), PublicKeyHash(leaf)) != keys.end();
    if (status == ERROR_SUCCESS && maker) {
        check.verdict = Signature::Trusted;
    } else if (const char* cause = RevocationUnknownCause(status)) {
        // Not known to be revoked, but not known to be good: refused, and the reason told.
        check.verdict = Signature::RevocationUnknown;
        check.cause = cause;
    }
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return check;
}

StartedTool::StartedTool(HANDLE process, std::vector<HANDLE> held, std::shared_ptr<UpdateFolder> folder)
    : process_(process),
      held_(std::move(held)),
      folder_(std::move(folder)),
      stop_(::CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
    // Without a watcher the files stay held until this object goes.
    if (stop_ != nullptr) watcher_ = ::CreateThread(nullptr, 0, &Watch, this, 0, nullptr);
}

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

bool StartedTool::WaitEnded(DWORD limitMilliseconds) const {
    return watcher_ != nullptr && ::WaitForSingleObject(watcher_, limitMilliseconds) == WAIT_OBJECT_0 && released_;
}

DWORD WINAPI StartedTool::Watch(void* self) {
    auto* tool = static_cast<StartedTool*>(self);
    // The tool may run as long as the user works with it; this thread only waits, and the
    // program's end (stop_) ends the wait.
    const HANDLE ends[] = {tool->process_, tool->stop_};
    if (::WaitForMultipleObjects(2, ends, FALSE, INFINITE) == WAIT_OBJECT_0) tool->Release();
    return 0;
}

void StartedTool::Release() {
    for (HANDLE held : held_) ::CloseHandle(held);
    held_.clear();
    // The folder then goes at the next check.
    folder_.reset();
    released_ = true;
}

ToolStart StartCheckedTool(UnpackedFiles& files, const std::string& tool, std::shared_ptr<UpdateFolder> folder,
                           std::unique_ptr<StartedTool>& started, std::string& cause) {
    started.reset();
    cause.clear();
    const Endpoints& endpoints = CurrentEndpoints();
    const UnpackedFiles::File* toolFile = nullptr;
    for (const UnpackedFiles::File& file : files.Files()) {
        const bool isTool = ::lstrcmpiA(file.path.c_str(), tool.c_str()) == 0;
        if (isTool) toolFile = &file;
        // Every program the tool or the system could load or run from its folder, whatever its
        // name (a DOS or 16-bit program too), and the tool: a PE image signed by the maker.
        if (!isTool && !StartsWithMz(file.held)) continue;
        const SignatureCheck check =
            IsPeImage(file.held) ? CheckSignature(file.path, file.held, endpoints.updateSigner, endpoints.updateSignerKeys)
                                 : SignatureCheck{};
        if (check.verdict != Signature::Trusted) {
            cause = check.cause;
            files.Remove();
            return ToolStart::Refused;
        }
    }
    if (toolFile == nullptr) return ToolStart::NotInArchive;

    std::string commandLine = "\"" + tool + "\"";
    const std::string workingFolder = FolderOf(tool);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &process))
        return ToolStart::Refused;
    ::CloseHandle(process.hThread);
    started = std::make_unique<StartedTool>(process.hProcess, files.TakeHolds(), std::move(folder));
    return ToolStart::Started;
}

std::string ExplorerPath() {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::string path = ui::Narrow(std::wstring(folder, length));
    if (path.back() != '\\') path += '\\';
    return path + "explorer.exe";
}

void ShowDownload(const std::string& path, const Dialogs& dialogs) {
    // Nothing downloaded is opened here: the program runs elevated, and so would whatever opened
    // it. Without a desktop shell the explorer started would be this process's child, elevated.
    const ShellWindowFunction shellWindow = g_shellWindow.load();
    const std::string explorer = ExplorerPath();
    if (shellWindow() != nullptr && !explorer.empty() &&
        g_explorerStart.load()(explorer, "\"" + explorer + "\" /select,\"" + path + "\""))
        return;
    dialogs.information(kNoRow, path);
}

ProgramStartFunction SetExplorerStart(ProgramStartFunction function) {
    return g_explorerStart.exchange(function != nullptr ? function : &StartExplorer);
}

ShellWindowFunction SetShellWindow(ShellWindowFunction function) {
    return g_shellWindow.exchange(function != nullptr ? function : &DesktopShellWindow);
}

bool CheckUpdate(const CheckContext& context, const std::string& firmwareName, const Dialogs& dialogs,
                 PendingDownload& pending) {
    pending = PendingDownload{};
    std::string reply;
    if (!PostUpdateQuery(UpdateQueryPath(firmwareName), reply, context.timeoutMilliseconds)) {
        dialogs.information(kCannotConnectRow, {});
        return false;
    }
    const _PROGRAM_UPDATE_INFO_ info = ParseUpdateReply(reply);
    const UpdateOffer offer = DecideUpdate(info);
    if (!offer.ask) {
        dialogs.information(offer.messageRow, {});
        return false;
    }
    UpdateTool tool = offer.onClosed;
    switch (dialogs.question(kUpdateFoundRow, offer.firstButton, offer.secondButton)) {
        case Answer::First: tool = offer.onFirst; break;
        case Answer::Second: tool = offer.onSecond; break;
        case Answer::Closed: break;
    }
    if (tool == UpdateTool::None) return false;

    const Endpoints& endpoints = CurrentEndpoints();
    // Without the maker's key nothing downloaded could be trusted: nothing is downloaded.
    const DownloadPlan plan = PlanDownload(info, tool, endpoints.loopbackHttp);
    if (!plan.safe || endpoints.updateSignerKeys.empty()) {
        dialogs.error(kUnsafeUpdateRow, {});
        return false;
    }
    const std::string download = DownloadFolder(context.executableFolder);
    if (!CreateFolders(download)) return false;
    const std::string downloadPath = FullPath(download);
    SweepUpdateFolders(downloadPath);
    std::shared_ptr<UpdateFolder> folder = UpdateFolder::Create(downloadPath);
    if (!folder) {
        dialogs.error(kUnsafeUpdateRow, {});
        return false;
    }
    pending.tool = tool;
    pending.address = plan.address;
    pending.folder = folder->Path();
    pending.file = pending.folder + "\\" + plan.fileName;
    pending.hold = std::move(folder);
    return true;
}

std::unique_ptr<StartedTool> FinishDownload(PendingDownload& pending, DownloadEnd end, const Dialogs& dialogs) {
    // Only a started tool keeps the folder held; otherwise it goes at the next check.
    const std::shared_ptr<UpdateFolder> hold = std::move(pending.hold);
    switch (end) {
        case DownloadEnd::Cancelled: dialogs.information(kCancelledRow, {}); return nullptr;
        case DownloadEnd::TooLarge: dialogs.information(kCannotConnectRow, {}); return nullptr;
        // Nothing of the download is left in the folder.
        case DownloadEnd::Failed: ShowDownload(pending.folder, dialogs); return nullptr;
        case DownloadEnd::Succeeded: break;
    }
    if (GetFileSize(pending.file) < static_cast<int64_t>(kSmallestUsableDownload) ||
        pending.tool == UpdateTool::Dos) {
        ShowDownload(pending.file, dialogs);
        return nullptr;
    }
    UnpackJob job;
    job.archive = pending.file;
    job.folder = pending.folder;
    const std::string toolName = ToolNameForArchive(NameOf(pending.file));
    job.tool = toolName.empty() ? std::string() : pending.folder + "\\" + toolName;
    job.hold = hold;
    // Thousands of entries or a gigabyte take seconds: the windows keep answering meanwhile.
    HANDLE worker = ::CreateThread(nullptr, 0, &UnpackWorker, &job, 0, nullptr);
    if (worker == nullptr) {
        dialogs.error(kUnsafeUpdateRow, {});
        return nullptr;
    }
    if (dialogs.unpacking) dialogs.unpacking(true);
    WaitForHandleAnswering(worker, INFINITE);
    ::CloseHandle(worker);
    if (dialogs.unpacking) dialogs.unpacking(false);
    if (job.unpacked != Unpacked::Done) {
        dialogs.error(kUnsafeUpdateRow, {});
        return nullptr;
    }
    switch (job.start) {
        case ToolStart::Started: break;
        case ToolStart::Refused: dialogs.error(kUnsafeUpdateRow, job.cause); break;
        case ToolStart::NotInArchive: ShowDownload(pending.file, dialogs); break;
    }
    return std::move(job.started);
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
                   const std::function<void(int row, const std::string& line)>& information) {
    // The tray stays reachable while a scan, an erase or a download runs: it must not start a
    // second drive command or a second download then.
    if (busyKind != 0) return;
    if (makerCount == 0) {
        information(kNoMakerDriveRow, {});
        return;
    }
    for (const std::string& model : models)
        if (IsMakerModel(model) && RunBusyCheck(busyKind, setBusy, check)) return;
}

}  // namespace update
