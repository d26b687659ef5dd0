// A small HTTP server on 127.0.0.1 for tests of the update check: a port chosen by the system,
// scripted replies by path, every request recorded. One connection at a time; each reply closes
// its connection.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

struct HttpReply {
    int status = 200;
    std::string body;
    unsigned delayMs = 0;       // before anything is sent
    unsigned pieceDelayMs = 0;  // between pieces of the body
    // Sends only this many bytes of the body, though the whole length is announced.
    size_t cutAfter = static_cast<size_t>(-1);
    // Header lines sent besides the standard ones, each ended by "\r\n" ("Location: ...").
    std::string headers{};
    // Without it the reply has no Content-Length: its end is the connection's.
    bool announceLength = true;
    // The body's pieces: this many bytes each, pieceDelayMs apart.
    size_t pieceBytes = 16 * 1024;
    // Sent in chunks ("Transfer-Encoding: chunked", no Content-Length), one per piece.
    bool chunked = false;
    // The body again and again, until the client goes or the server stops.
    bool endless = false;
    // Announced in place of the body's own length (0: the body's).
    uint64_t announcedLength = 0;
    // A pause between the head and the body.
    unsigned bodyDelayMs = 0;
};

struct HttpRequest {
    std::string method;
    std::string target;   // path and query as sent
    std::string headers;  // the header lines as sent
    std::string body;
};

class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string Address() const;

    // The reply for requests whose path (the target up to "?") is `path`; others get 404.
    void Serve(const std::string& path, const HttpReply& reply);
    std::vector<HttpRequest> Requests() const;

private:
    static DWORD WINAPI Run(void* self);
    void Handle(SOCKET client);
    bool Pause(unsigned milliseconds) const;  // false when the server is stopping

    SOCKET listener_ = INVALID_SOCKET;
    uint16_t port_ = 0;
    HANDLE thread_ = nullptr;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::map<std::string, HttpReply> replies_;
    std::vector<HttpRequest> requests_;
};

// An address on 127.0.0.1 where no server answers for as long as this object lives: its port is
// bound but not listening, so a connection is refused and no other server can take the port. (A
// port that a server merely freed can be taken by the server of a test running beside this one,
// which then answers in its place.)
class RefusingAddress {
public:
    RefusingAddress();
    ~RefusingAddress();
    RefusingAddress(const RefusingAddress&) = delete;
    RefusingAddress& operator=(const RefusingAddress&) = delete;

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string Address() const;

private:
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};

}  // namespace testsupport
