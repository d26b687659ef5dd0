// The update's HTTP: the check's POST and the download, each on a worker the window never waits
// on unbounded.
#include "app/update/Update.h"

#include "app/Endpoints.h"
#include "system/HandleWait.h"
#include "system/PathText.h"

#include <wininet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace update {
namespace {

constexpr char kAgent[] = "WebPost";
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded\r\n";
constexpr DWORD kPieceBytes = 16 * 1024;
// How often a transfer's watch looks at the clock when nothing else wakes it.
constexpr DWORD kWatchMilliseconds = 100;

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

// Reads what has come of the body, at most `size` bytes, waiting only for the first of them: a read
// of a whole piece would wait for all of it, and a watch would take a server that trickles for one
// that has gone silent. `read` 0 at the body's end.
bool ReadArrived(HINTERNET request, char* piece, DWORD size, DWORD& read) {
    read = 0;
    DWORD arrived = 0;
    if (!::InternetQueryDataAvailable(request, &arrived, 0, 0)) return false;
    // None at the end; a read of the whole piece then only confirms it.
    return ::InternetReadFile(request, piece, arrived == 0 ? size : std::min(arrived, size), &read);
}

// ---- The check's POST -------------------------------------------------------------------------

// Shared by the caller, which watches it, the worker that posts, and the thread that closes its
// connection once the watch has ended it.
struct PostJob {
    std::string server, path;
    DWORD timeoutMilliseconds = 0;
    uint64_t maxReplyBytes = 0;
    bool loopbackHttp = false;
    std::atomic<bool> ok{false};
    std::string reply;
    std::atomic<ULONGLONG> lastByteTick{0};
    // The connection, closed once by whoever comes first: the worker at its end, or the closer.
    std::mutex mutex;
    bool ended = false;
    HINTERNET session = nullptr, connection = nullptr, request = nullptr;
};

std::atomic<int> g_runningQueryWorkers{0};

// Keeps a connection handle in its slot, unless the watch has ended the transfer meanwhile
// (`ended`, read under `mutex`; the handle is closed then): false then, or for no handle.
template <class Flag>  // bool, or an atomic one
bool KeepUnlessEnded(std::mutex& mutex, const Flag& ended, HINTERNET handle, HINTERNET& slot) {
    std::lock_guard<std::mutex> lock(mutex);
    if (ended) {
        if (handle != nullptr) ::InternetCloseHandle(handle);
        return false;
    }
    slot = handle;
    return handle != nullptr;
}

bool Keep(PostJob& job, HINTERNET handle, HINTERNET PostJob::*slot) {
    return KeepUnlessEnded(job.mutex, job.ended, handle, job.*slot);
}

// Ends the job's connection: a call blocked on it returns. May itself take long.
void CloseConnection(PostJob& job) {
    HINTERNET handles[3] = {};
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        job.ended = true;
        handles[0] = std::exchange(job.request, nullptr);
        handles[1] = std::exchange(job.connection, nullptr);
        handles[2] = std::exchange(job.session, nullptr);
    }
    for (HINTERNET handle : handles)
        if (handle != nullptr) ::InternetCloseHandle(handle);
}

bool Post(PostJob& job) {
    if (!IsAllowedUpdateAddress(job.server, job.loopbackHttp)) return false;
    URL_COMPONENTSA parts{};
    parts.dwStructSize = sizeof parts;
    char host[256] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    if (!::InternetCrackUrlA(job.server.c_str(), 0, 0, &parts)) return false;
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return false;

    if (!Keep(job, OpenSession(job.timeoutMilliseconds), &PostJob::session) ||
        !Keep(job, ::InternetConnectA(job.session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0),
              &PostJob::connection))
        return false;
    const DWORD flags = kRequestFlags | (parts.nScheme == INTERNET_SCHEME_HTTPS ? INTERNET_FLAG_SECURE : 0);
    if (!Keep(job, ::HttpOpenRequestA(job.connection, "POST", job.path.c_str(), nullptr, nullptr, nullptr, flags, 0),
              &PostJob::request))
        return false;
    // The session's time-outs again on the request itself: wine's WinINet reads them from there.
    for (DWORD option : {INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        ::InternetSetOptionA(job.request, option, &job.timeoutMilliseconds, sizeof job.timeoutMilliseconds);
    char empty[1] = {};
    if (!::HttpSendRequestA(job.request, kFormHeader, static_cast<DWORD>(-1), empty, 0)) return false;
    job.lastByteTick = ::GetTickCount64();
    if (StatusCode(job.request) != HTTP_STATUS_OK) return false;

    char piece[kPieceBytes];
    DWORD read = 0;
    for (;;) {
        if (!ReadArrived(job.request, piece, sizeof piece, read)) return false;
        if (read == 0) return true;
        job.lastByteTick = ::GetTickCount64();
        if (job.reply.size() + read > job.maxReplyBytes) return false;
        job.reply.append(piece, read);
    }
}

DWORD WINAPI PostWorker(void* parameter) {
    std::unique_ptr<std::shared_ptr<PostJob>> job(static_cast<std::shared_ptr<PostJob>*>(parameter));
    (*job)->ok = Post(**job);
    CloseConnection(**job);
    --g_runningQueryWorkers;
    return 0;
}

DWORD WINAPI PostCloser(void* parameter) {
    std::unique_ptr<std::shared_ptr<PostJob>> job(static_cast<std::shared_ptr<PostJob>*>(parameter));
    CloseConnection(**job);
    return 0;
}

// Closes an ended POST's connection on a thread of its own, so that the window never waits for it.
void CloseOnTheSide(const std::shared_ptr<PostJob>& job) {
    auto* handoff = new std::shared_ptr<PostJob>(job);
    HANDLE closer = ::CreateThread(nullptr, 0, &PostCloser, handoff, 0, nullptr);
    if (closer == nullptr) {
        delete handoff;
        CloseConnection(*job);
        return;
    }
    ::CloseHandle(closer);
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
    TransferLimits limits;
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
    // lets go; the next program run's sweep takes what is left).
    if (end != DownloadEnd::Succeeded) ::DeleteFileW(WidePath(state.file).c_str());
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

bool Keep(Download::State& state, HINTERNET handle, HINTERNET Download::State::*slot) {
    return KeepUnlessEnded(state.mutex, state.claimed, handle, state.*slot);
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
        if (request == nullptr || !ReadArrived(request, piece.data(), kPieceBytes, read))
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
    HANDLE file = ::CreateFileW(WidePath(state.file).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    DownloadEnd end = DownloadEnd::Failed;
    if (file != INVALID_HANDLE_VALUE) {
        end = Transfer(state, file);
        // Closed before the end is told: the window opens the file next.
        ::CloseHandle(file);
    }
    // Ended before (a cancel, a stall, the time limit): the file, perhaps made after that end
    // deleted it, goes as well.
    if (!Finish(state, end) && file != INVALID_HANDLE_VALUE) ::DeleteFileW(WidePath(state.file).c_str());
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
    while (!state.claimed) {
        ::WaitForSingleObject(state.wake, kWatchMilliseconds);
        // The last byte's tick first: the clock read after it is never older.
        const ULONGLONG lastByteTick = state.lastByteTick;
        const ULONGLONG now = ::GetTickCount64();
        if (state.cancelled) {
            Finish(state, DownloadEnd::Cancelled);
        } else if (TransferOverdue(state.limits, state.startTick, lastByteTick, now)) {
            Finish(state, DownloadEnd::Failed);
        }
    }
    CloseConnection(state);
    return 0;
}

}  // namespace

bool TransferOverdue(const TransferLimits& limits, ULONGLONG startTick, ULONGLONG lastByteTick, ULONGLONG now) {
    const auto since = [now](ULONGLONG tick) { return now > tick ? now - tick : 0; };
    return since(lastByteTick) > limits.stallMilliseconds || since(startTick) > limits.OverallMilliseconds();
}

bool PostUpdateQuery(const std::string& path, std::string& reply, DWORD timeoutMilliseconds,
                     const std::atomic<bool>* cancel, const TransferLimits& limits) {
    reply.clear();
    auto job = std::make_shared<PostJob>();
    job->server = CurrentEndpoints().updateServer;
    job->path = path;
    job->timeoutMilliseconds = timeoutMilliseconds;
    job->maxReplyBytes = limits.maxBytes;
    job->loopbackHttp = CurrentEndpoints().loopbackHttp;
    const ULONGLONG start = ::GetTickCount64();
    job->lastByteTick = start;
    auto* handoff = new std::shared_ptr<PostJob>(job);
    ++g_runningQueryWorkers;
    HANDLE thread = ::CreateThread(nullptr, 0, &PostWorker, handoff, 0, nullptr);
    if (thread == nullptr) {
        --g_runningQueryWorkers;
        delete handoff;
        return false;
    }
    // The check's watch, on this thread while it pumps: a cancel ends the POST at once, and so do
    // the stall and overall bounds of `limits`; its connection is then closed, which ends the
    // worker too.
    bool ended = false;
    while (!(ended = WaitForHandlePumping(thread, kWatchMilliseconds))) {
        // The last byte's tick first: the clock read after it is never older.
        const ULONGLONG lastByteTick = job->lastByteTick;
        const ULONGLONG now = ::GetTickCount64();
        if ((cancel != nullptr && *cancel) || TransferOverdue(limits, start, lastByteTick, now)) break;
    }
    ::CloseHandle(thread);
    if (!ended) {
        CloseOnTheSide(job);
        return false;
    }
    if (!job->ok) return false;
    reply = job->reply;
    return true;
}

int RunningQueryWorkers() { return g_runningQueryWorkers; }

Download::Download() : state_(std::make_shared<State>()) {}

Download::~Download() {
    if (state_->watch == nullptr) return;
    Cancel();
    // The watch ends once the connection is closed; the window never waits long for that.
    ::WaitForSingleObject(state_->watch, kCloseWaitMilliseconds);
}

bool Download::Start(const std::string& address, const std::string& file, HWND notify, UINT doneMessage,
                     DWORD timeoutMilliseconds, const TransferLimits& limits) {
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


}  // namespace update
