/*
 * Plays the remote end of a connection: a socket bound to a port the system picks, which takes one
 * client at a time and reads from it or floods it. read() and flood() accept the client themselves
 * when there is none yet. fd_ and client_ are -1 while closed, and port_ outlives goAway() so that
 * comeBack() can bind the same port again.
 */
#include "loopback_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace jvc_test {

namespace {

// Clamped at 0 because poll takes a negative timeout as waiting forever.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
               .count()));
}

}  // namespace

LoopbackPeer::LoopbackPeer(int type, int backlog, const char *host) : type_(type), backlog_(backlog), host_(host) {
    open(0);
}

LoopbackPeer::~LoopbackPeer() { goAway(); }

bool LoopbackPeer::open(int port) {
    fd_ = socket(AF_INET, type_ | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return false;
    const int yes = 1;
    // Lets comeBack() bind the port again while connections of the earlier socket linger in
    // TIME_WAIT.
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host_.c_str(), &address.sin_addr);
    socklen_t size = sizeof address;
    // Only a stream socket listens. getsockname overwrites the requested port 0 with the one
    // actually assigned, which is then kept in port_.
    if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        (type_ == SOCK_STREAM && listen(fd_, backlog_) != 0) ||
        getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    return true;
}

// Returns the current client at once if there is one; otherwise waits for the next, and gives -1
// if none comes in time.
int LoopbackPeer::accepted(int timeoutMs) {
    if (client_ >= 0 || fd_ < 0) return client_;
    pollfd ready{fd_, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) > 0) client_ = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_;
}

void LoopbackPeer::closeClient() {
    if (client_ >= 0) close(client_);
    client_ = -1;
}

// May return fewer than count bytes, when the time runs out or the client closes.
Bytes LoopbackPeer::read(std::size_t count, int timeoutMs) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && millisecondsLeft(deadline) > 0) {
        if (client_ < 0) {
            accepted(millisecondsLeft(deadline));
            continue;
        }
        pollfd ready{client_, POLLIN, 0};
        if (poll(&ready, 1, millisecondsLeft(deadline)) <= 0) continue;
        std::uint8_t buffer[256];
        // Never takes more than was asked for, so later bytes stay for the next call: a count of
        // 300 is read as at most 256, then the rest.
        const ssize_t n = recv(client_, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

// Sends blocks of fill until the time is up or the connection ends, and returns the number of
// bytes the socket took. What the client sends meanwhile is added to heard.
std::size_t LoopbackPeer::flood(std::uint8_t fill, int timeoutMs, Bytes &heard) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (accepted(timeoutMs) < 0) return 0;
    const Bytes block(16384, fill);
    std::size_t sent = 0;
    while (millisecondsLeft(deadline) > 0) {
        pollfd ready{client_, POLLIN | POLLOUT, 0};
        if (poll(&ready, 1, millisecondsLeft(deadline)) <= 0) continue;
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            std::uint8_t buffer[256];
            const ssize_t n = recv(client_, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) break;
            if (n > 0) heard.insert(heard.end(), buffer, buffer + n);
        }
        if ((ready.revents & POLLOUT) != 0) {
            // Does not block when the send buffer has less room than a block; a partial send
            // counts only the bytes taken. MSG_NOSIGNAL turns a closed connection into an error
            // instead of a SIGPIPE that would end the test.
            const ssize_t n = send(client_, block.data(), block.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            if (n > 0) sent += static_cast<std::size_t>(n);
        }
    }
    return sent;
}

void LoopbackPeer::goAway() {
    closeClient();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

bool LoopbackPeer::comeBack() { return open(port_); }

}  // namespace jvc_test
