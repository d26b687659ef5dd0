#include "LoopbackHttpServer.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {
namespace {

// Each send call carries at most kPiece bytes. kMaxHead bounds how much is read while looking for
// the blank line that ends the request head.
constexpr size_t kPiece = 16 * 1024;
constexpr size_t kMaxHead = 64 * 1024;

// Gives the text for the status line; any status not listed gets the generic "Status".
const char* Reason(int status) {
    switch (status) {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Loops because send may take fewer bytes than asked. For example, 40000 bytes go out in calls of
// at most 16384, 16384 and 7232 bytes. It returns false on the first error or zero-byte send.
bool SendAll(SOCKET socket, const char* data, size_t length) {
    while (length > 0) {
        const int sent = ::send(socket, data, static_cast<int>(std::min(length, kPiece)), 0);
        if (sent <= 0) return false;
        data += sent;
        length -= sent;
    }
    return true;
}

}  // namespace

// If bind, listen or getsockname fails, the constructor returns early: port_ stays 0 and no thread
// starts, so the destructor skips the wait.
LoopbackHttpServer::LoopbackHttpServer() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // the system picks a free port
    // The length is in-out for getsockname, which writes back the port the system actually chose.
    int length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    // The thread starts last, after listener_ and port_ are set, because Run reads listener_.
    thread_ = ::CreateThread(nullptr, 0, &Run, this, 0, nullptr);
}

// Run notices stopping_ within one 20 ms select timeout, and Pause within one 10 ms sleep. The
// wait is capped at 10 seconds, after which the handle and the listener are closed anyway.
LoopbackHttpServer::~LoopbackHttpServer() {
    stopping_ = true;
    if (thread_ != nullptr) {
        ::WaitForSingleObject(thread_, 10000);
        ::CloseHandle(thread_);
    }
    if (listener_ != INVALID_SOCKET) ::closesocket(listener_);
    ::WSACleanup();
}

std::string LoopbackHttpServer::Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Binds without listen, so a connect to the port is refused. SO_EXCLUSIVEADDRUSE must be set
// before bind to take effect. If bind fails, port_ stays 0.
RefusingAddress::RefusingAddress() {
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Nobody may bind the port beside it while it is held.
    BOOL exclusive = TRUE;
    ::setsockopt(socket_, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                 sizeof exclusive);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    int length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
}

RefusingAddress::~RefusingAddress() {
    if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    ::WSACleanup();
}

std::string RefusingAddress::Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Replaces any earlier reply for the same path. It is safe to call while the server thread runs,
// because Handle reads replies_ under the same mutex.
void LoopbackHttpServer::Serve(const std::string& path, const HttpReply& reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = reply;
}

// Returns a copy taken under the lock, so the caller can inspect it while the thread keeps
// recording.
std::vector<HttpRequest> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

bool LoopbackHttpServer::Pause(unsigned milliseconds) const {
    // Real time: on a loaded machine each short sleep may take longer than asked, and the pauses
    // must not grow with it (a trickle timed against a client's bound).
    const ULONGLONG start = ::GetTickCount64();
    // Loops on elapsed tick time with sleeps of at most 10 ms. For example, 25 ms sleeps 10, 10
    // and 5 on an idle machine. A zero pause returns at once with !stopping_.
    for (ULONGLONG waited = 0; waited < milliseconds; waited = ::GetTickCount64() - start) {
        if (stopping_) return false;
        ::Sleep(DWORD(std::min<ULONGLONG>(10, milliseconds - waited)));
    }
    return !stopping_;
}

DWORD WINAPI LoopbackHttpServer::Run(void* self) {
    auto* server = static_cast<LoopbackHttpServer*>(self);
    while (!server->stopping_) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(server->listener_, &ready);
        timeval wait{0, 20000};
        // The 20 ms select timeout keeps the loop from blocking in accept, so stopping_ is
        // rechecked regularly. Winsock ignores select's first argument.
        if (::select(0, &ready, nullptr, nullptr, &wait) <= 0) continue;
        SOCKET client = ::accept(server->listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) continue;
        // Only one client is served at a time. Shutdown and close after Handle mark the end of the
        // reply, which is the body's only end when no length is announced.
        server->Handle(client);
        ::shutdown(client, SD_SEND);
        ::closesocket(client);
    }
    return 0;
}

void LoopbackHttpServer::Handle(SOCKET client) {
    // The 5 s receive timeout makes a stalled client's recv fail, so Handle returns instead of
    // holding the thread forever.
    DWORD receiveTimeout = 5000;
    ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&receiveTimeout),
                 sizeof receiveTimeout);
    std::string received;
    char piece[4096];
    size_t headEnd;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos) {
        const int got = ::recv(client, piece, sizeof piece, 0);
        // The size check runs before append, so the head may exceed kMaxHead by up to one piece.
        // Any failure here returns without recording the request.
        if (got <= 0 || received.size() > kMaxHead) return;
        received.append(piece, got);
    }
    HttpRequest request;
    // The request line splits at its first two spaces: "GET /check?v=1 HTTP/1.1" gives method
    // "GET" and target "/check?v=1".
    const size_t lineEnd = received.find("\r\n");
    const std::string line = received.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = line.find(' ', space1 + 1);
    request.method = line.substr(0, space1);
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    // Keeps the header lines without the request line and the blank line. A request with no
    // headers gives an empty string.
    request.headers = received.substr(lineEnd + 2, headEnd - lineEnd - 2);
    size_t bodyLength = 0;
    // Lower-cases a copy so the header name matches in any case. Only the first "content-length:"
    // counts; 15 is that name's length, and strtoul skips the spaces after it. When the header is
    // absent the body length is 0.
    std::string lower = request.headers;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const size_t length = lower.find("content-length:");
    if (length != std::string::npos) bodyLength = std::strtoul(lower.c_str() + length + 15, nullptr, 10);
    // Bytes that arrived with the head start the body. Reading stops early if the client closes or
    // times out.
    request.body = received.substr(headEnd + 4);
    while (request.body.size() < bodyLength) {
        const int got = ::recv(client, piece, sizeof piece, 0);
        if (got <= 0) break;
        request.body.append(piece, got);
    }

    // The request is recorded before any pause, so Requests shows it even when the reply is
    // delayed or cut. The lookup drops the query, so "/check?v=1" uses the reply served for
    // "/check".
    HttpReply reply{404, "not found"};
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        const auto found = replies_.find(request.target.substr(0, request.target.find('?')));
        if (found != replies_.end()) reply = found->second;
    }
    if (!Pause(reply.delayMs)) return;
    // An announcedLength of 0 means the body's real size is announced.
    const uint64_t announcedLength = reply.announcedLength != 0 ? reply.announcedLength : reply.body.size();
    std::string announced;
    // Chunked takes precedence over announceLength. With neither, no length is sent and the
    // connection's close ends the body.
    if (reply.chunked) {
        announced = "Transfer-Encoding: chunked\r\n";
    } else if (reply.announceLength) {
        announced = "Content-Length: " + std::to_string(announcedLength) + "\r\n";
    }
    // Every reply carries Content-Type text/html and Connection: close; reply.headers is inserted
    // verbatim.
    const std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                             "\r\nContent-Type: text/html\r\n" + announced + reply.headers +
                             "Connection: close\r\n\r\n";
    // A HEAD request gets the head only.
    if (!SendAll(client, head.data(), head.size()) || request.method == "HEAD") return;
    if (!Pause(reply.bodyDelayMs)) return;
    // cutAfter defaults to the largest size_t, so the whole body is sendable unless a cut is set.
    const size_t sendable = std::min(reply.body.size(), reply.cutAfter);
    // A pieceBytes of 0 is treated as 1, so the loop still advances.
    const size_t pieceBytes = std::max<size_t>(reply.pieceBytes, 1);
    bool first = true;
    // The pause is skipped before the very first piece only; with endless it also falls between
    // repetitions. An endless reply stops only when a send fails or Pause sees stopping, and an
    // empty body is sent once as nothing.
    do {
        for (size_t sent = 0; sent < sendable; sent += pieceBytes) {
            if (!first && !Pause(reply.pieceDelayMs)) return;
            first = false;
            const size_t size = std::min(pieceBytes, sendable - sent);
            if (reply.chunked) {
                char sizeLine[32];
                // The chunk size is written in hexadecimal: 16384 bytes gives "4000\r\n".
                std::snprintf(sizeLine, sizeof sizeLine, "%x\r\n", static_cast<unsigned>(size));
                if (!SendAll(client, sizeLine, std::strlen(sizeLine))) return;
            }
            if (!SendAll(client, reply.body.data() + sent, size)) return;
            if (reply.chunked && !SendAll(client, "\r\n", 2)) return;
        }
    } while (reply.endless && sendable > 0);
    // The zero-length last chunk follows even a cut body, so a chunked cut reads as a complete but
    // shorter body.
    if (reply.chunked) SendAll(client, "0\r\n\r\n", 5);
}

}  // namespace testsupport
