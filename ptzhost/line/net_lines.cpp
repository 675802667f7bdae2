// The network lines on both systems: BSD sockets, Winsock on Windows (the
// same calls but for a few names).
#include "net_lines.h"

#ifdef _WIN32
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <fcntl.h>
#  include <netdb.h>
#  include <netinet/in.h>
#  include <netinet/tcp.h>
#  include <poll.h>
#  include <sys/socket.h>
#  include <unistd.h>
#  include <cerrno>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>

#include "far_side_words.h"
#include "platform.h"
#include "rfc2217.h"

namespace jvc::ptzhost {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;
using PollEntry = WSAPOLLFD;
int pollOne(PollEntry *entry, int timeoutMs) { return WSAPoll(entry, 1, timeoutMs); }
void closeSocket(Socket s) { closesocket(s); }
int lastSocketError() { return WSAGetLastError(); }
bool wouldBlock(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
bool connectionGone(int error) {
    return error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN ||
           error == WSAENOTCONN;
}
std::string socketErrorText(int error) {
    char *text = nullptr;
    FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string words = text != nullptr ? text : "error " + std::to_string(error);
    if (text != nullptr) LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.'))
        words.pop_back();
    return words;
}
bool setNonBlocking(Socket s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}
constexpr int kSendFlags = 0;
constexpr int kInProgress = WSAEWOULDBLOCK;

// Winsock wants starting once per process.
void startSockets() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw HostError("cannot start Windows sockets");
}
#else
using Socket = int;
constexpr Socket kNoSocket = -1;
using PollEntry = pollfd;
int pollOne(PollEntry *entry, int timeoutMs) { return poll(entry, 1, timeoutMs); }
void closeSocket(Socket s) { close(s); }
int lastSocketError() { return errno; }
bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS; }
bool connectionGone(int error) {
    return error == ECONNRESET || error == EPIPE || error == ECONNABORTED || error == ENOTCONN ||
           error == ECONNREFUSED;
}
std::string socketErrorText(int error) { return std::strerror(error); }
bool setNonBlocking(Socket s) {
    const int flags = fcntl(s, F_GETFL);
    return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}
#  ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL;  // a closed connection is an error, not SIGPIPE
#  else
constexpr int kSendFlags = 0;
#  endif
constexpr int kInProgress = EINPROGRESS;
void startSockets() {}
#endif

using SteadyClock = std::chrono::steady_clock;

int millisecondsUntil(SteadyClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

class SocketLine final : public Line {
public:
    SocketLine(const NetOptions &options, Socket socket, bool datagrams)
        : Line(options.text, options.settings), socket_(socket), datagrams_(datagrams) {}
    ~SocketLine() override {
        if (!datagrams_) finishStream();
        closeSocket(socket_);
    }

    void speakRfc2217(const NetOptions &options) {
        telnet_ = std::make_unique<rfc2217::ClientSession>(options.settings);
        const rfc2217::Bytes hello = telnet_->start();
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
        sendRaw(hello.data(), hello.size(), deadline);
        while (!telnet_->confirmed()) {
            if (!telnet_->failure().empty()) throw HostError(device() + ": " + telnet_->failure());
            const int left = millisecondsUntil(deadline);
            if (left == 0)
                throw HostError(device() + " did not confirm the line settings within " +
                                std::to_string(options.connectTimeoutMs) + " ms (no answer to " +
                                telnet_->unanswered() + "; is it an RFC 2217 server?)");
            std::uint8_t buffer[512];
            const std::ptrdiff_t n = receive(buffer, sizeof buffer, left);
            if (n == kEndOfInput) throw HostError(device() + " closed the connection while setting the line");
        }
    }

    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) override {
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        for (;;) {
            if (!pending_.empty()) return takePending(buffer, capacity);
            const std::ptrdiff_t n = receive(buffer, capacity, millisecondsUntil(deadline));
            // A converter that said something and hung up, before any bus
            // traffic, is told in its words.
            if (n == kEndOfInput && onlyText(heard_) && !converterSaid(heard_).empty())
                lost("closed the connection");
            if (n != 0) return n;
            // Only Telnet commands came, or nothing: wait for the rest of the time.
            if (pending_.empty() && millisecondsUntil(deadline) == 0) return 0;
        }
    }

    // A raw or RFC 2217 converter that closes before or right after our
    // frames took nothing; one that stays open has them.
    void settleLine() override {
        if (datagrams_) return;
        if (idleAt() > clock().now()) clock().sleepUntil(idleAt());
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kSettleMs);
        std::uint8_t buffer[512];
        for (;;) {
            const int left = millisecondsUntil(deadline);
            if (left == 0) return;
            if (receive(buffer, sizeof buffer, left) == kEndOfInput) lost("closed the connection");
            pending_.clear();
        }
    }

protected:
    void send(const std::uint8_t *bytes, std::size_t length, Clock::time_point deadline) override {
        if (!datagrams_) noticeClose();
        if (telnet_) {
            const rfc2217::Bytes escaped = rfc2217::escapeData(bytes, length);
            sendRaw(escaped.data(), escaped.size(), deadline);
        } else {
            sendRaw(bytes, length, deadline);
        }
    }

    void watch(int timeoutMs) override {
        std::uint8_t buffer[512];
        if (receive(buffer, sizeof buffer, timeoutMs) == kEndOfInput) lost("closed the connection");
        pending_.clear();  // a sender has no use for what the far side says
    }

private:
    // A close the far side has already made, seen before a frame goes to it
    // (the system would take the first frame all the same).
    void noticeClose() {
        std::uint8_t buffer[512];
        for (;;) {
            PollEntry ready{};
            ready.fd = socket_;
            ready.events = POLLIN;
            if (pollOne(&ready, 0) <= 0) return;
            const std::ptrdiff_t n = receive(buffer, sizeof buffer, 0);
            if (n == kEndOfInput) lost("closed the connection");
            if (n == 0 && pending_.empty()) return;
            pending_.clear();  // a sender has no use for what the far side says
        }
    }

    // How long a close of the far side is waited for after the last frame.
    static constexpr int kSettleMs = 250;

    // A server may drop what it has not yet put on its wire when the
    // connection goes at once: say that nothing more comes and give it a
    // moment to finish and close its side.
    void finishStream() {
        // The converter has what we sent; the last frame is on its wire
        // once the pacing says so, and not before.
        if (idleAt() > clock().now()) clock().sleepUntil(idleAt());
#ifdef _WIN32
        shutdown(socket_, SD_SEND);
#else
        shutdown(socket_, SHUT_WR);
#endif
        const auto deadline = SteadyClock::now() + std::chrono::milliseconds(kCloseLingerMs);
        std::uint8_t buffer[512];
        for (;;) {
            PollEntry ready{};
            ready.fd = socket_;
            ready.events = POLLIN;
            const int left = millisecondsUntil(deadline);
            if (left == 0 || pollOne(&ready, left) <= 0) return;
            if (recv(socket_, reinterpret_cast<char *>(buffer), sizeof buffer, 0) <= 0) return;
        }
    }

    static constexpr int kCloseLingerMs = 500;

    std::ptrdiff_t takePending(std::uint8_t *buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, pending_.size());
        std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<std::ptrdiff_t>(n);
    }

    // One wait and one read. Data of an RFC 2217 line goes through the
    // Telnet session and comes back by pending_; the count returned is then
    // 0. kEndOfInput when the far side closed.
    std::ptrdiff_t receive(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) {
        PollEntry ready{};
        ready.fd = socket_;
        ready.events = POLLIN;
        const int polled = pollOne(&ready, timeoutMs);
        if (polled < 0) {
#ifndef _WIN32
            if (errno == EINTR) return 0;
#endif
            fail("wait on");
        }
        if (polled == 0) return 0;
        const auto n = recv(socket_, reinterpret_cast<char *>(buffer), static_cast<int>(capacity), 0);
        if (n < 0) {
            const int error = lastSocketError();
            if (wouldBlock(error)) return 0;
#ifndef _WIN32
            if (error == EINTR) return 0;
#endif
            if (connectionGone(error)) lost(socketErrorText(error));
            failWith("read from", error);
        }
        if (n == 0) return datagrams_ ? 0 : kEndOfInput;
        if (!telnet_) {
            keepHeard(heard_, buffer, static_cast<std::size_t>(n));
            return static_cast<std::ptrdiff_t>(n);
        }
        rfc2217::Bytes reply;
        const std::size_t before = pending_.size();
        telnet_->receive(buffer, static_cast<std::size_t>(n), pending_, reply);
        keepHeard(heard_, pending_.data() + before, pending_.size() - before);
        if (!reply.empty()) sendRaw(reply.data(), reply.size(), SteadyClock::now() + writeTimeout());
        return 0;
    }

    void sendRaw(const std::uint8_t *bytes, std::size_t length, SteadyClock::time_point deadline) {
        std::size_t sent = 0;
        while (sent < length) {
            const auto n = ::send(socket_, reinterpret_cast<const char *>(bytes + sent),
                                  static_cast<int>(length - sent), kSendFlags);
            if (n >= 0) {
                sent += static_cast<std::size_t>(n);
                continue;
            }
            const int error = lastSocketError();
#ifndef _WIN32
            if (error == EINTR) continue;
#endif
            if (connectionGone(error)) lost(socketErrorText(error));
            if (!wouldBlock(error)) failWith("write to", error);
            PollEntry ready{};
            ready.fd = socket_;
            ready.events = POLLOUT;
            const int left = millisecondsUntil(deadline);
            if (left == 0 || (pollOne(&ready, left) == 0 && millisecondsUntil(deadline) == 0))
                throw HostError("write to " + device() + " timed out after " +
                                std::to_string(writeTimeout().count()) +
                                " ms: the far side takes no more bytes (--write-timeout)");
        }
    }

    [[noreturn]] void fail(const char *what) const { failWith(what, lastSocketError()); }

    [[noreturn]] void failWith(const char *what, int error) const {
        throw HostError(std::string(what) + " " + device() + " failed: " + socketErrorText(error));
    }

    [[noreturn]] void lost(const std::string &why) const {
        throw LineLost(withConverterWords(device() + ": " + why, heard_));
    }

    Socket socket_;
    bool datagrams_;
    std::unique_ptr<rfc2217::ClientSession> telnet_;
    rfc2217::Bytes pending_;
    std::vector<std::uint8_t> heard_;  // the first bytes that came, for the message of a loss
};

// A converter in UDP mode sends what it hears on the bus to a host and
// port of its settings, usually the port it takes datagrams on. So the
// socket sends from that port where it is free, on the address the system
// sends to the converter from, and a monitor hears the converter; where it
// is taken, any port does for sending.
void bindToThePort(Socket s, const addrinfo &converter) {
    const Socket probe = socket(converter.ai_family, SOCK_DGRAM, 0);
    if (probe == kNoSocket) return;
    sockaddr_storage local{};
    socklen_t size = sizeof local;
    const bool routed = connect(probe, converter.ai_addr, static_cast<int>(converter.ai_addrlen)) == 0 &&
                        getsockname(probe, reinterpret_cast<sockaddr *>(&local), &size) == 0;
    closeSocket(probe);
    if (!routed) return;
    if (local.ss_family == AF_INET) {
        reinterpret_cast<sockaddr_in &>(local).sin_port =
            reinterpret_cast<const sockaddr_in *>(converter.ai_addr)->sin_port;
    } else if (local.ss_family == AF_INET6) {
        reinterpret_cast<sockaddr_in6 &>(local).sin6_port =
            reinterpret_cast<const sockaddr_in6 *>(converter.ai_addr)->sin6_port;
    } else {
        return;
    }
    bind(s, reinterpret_cast<const sockaddr *>(&local), size);  // taken: the system picks one at connect
}

// The first address of the host that takes a connection within the time.
Socket connectTo(const NetOptions &options, bool datagrams) {
    startSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = datagrams ? SOCK_DGRAM : SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string port = std::to_string(options.name.port);
    const int resolved = getaddrinfo(options.name.host.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr)
        throw HostError("cannot find host " + options.name.host + " of " + options.text + ": " +
#ifdef _WIN32
                        socketErrorText(resolved)
#else
                        gai_strerror(resolved)
#endif
        );
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(options.connectTimeoutMs);
    std::string why;
    Socket connected = kNoSocket;
    for (addrinfo *address = found; address != nullptr && connected == kNoSocket;
         address = address->ai_next) {
        const Socket s = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
        if (s == kNoSocket) {
            why = socketErrorText(lastSocketError());
            continue;
        }
        if (!setNonBlocking(s)) {
            why = socketErrorText(lastSocketError());
            closeSocket(s);
            continue;
        }
        if (datagrams) bindToThePort(s, *address);
        int error = 0;
        if (connect(s, address->ai_addr, static_cast<int>(address->ai_addrlen)) != 0) {
            error = lastSocketError();
            if (error == kInProgress || wouldBlock(error)) {
                PollEntry ready{};
                ready.fd = s;
                ready.events = POLLOUT;
                const int polled = pollOne(&ready, millisecondsUntil(deadline));
                if (polled == 0) {
                    closeSocket(s);
                    freeaddrinfo(found);
                    throw HostError("cannot connect to " + options.text + " within " +
                                    std::to_string(options.connectTimeoutMs) + " ms (--connect-timeout)");
                }
                socklen_t size = sizeof error;
                if (polled < 0 ||
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0)
                    error = lastSocketError();
            }
        }
        if (error != 0) {
            why = socketErrorText(error);
            closeSocket(s);
            continue;
        }
        if (!datagrams) {
            int on = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
        }
        connected = s;
    }
    freeaddrinfo(found);
    if (connected == kNoSocket) throw HostError("cannot connect to " + options.text + ": " + why);
    return connected;
}

}  // namespace

std::unique_ptr<Line> openNetLine(const NetOptions &options) {
    const bool datagrams = options.name.kind == LineKind::kUdp;
    auto line = std::make_unique<SocketLine>(options, connectTo(options, datagrams), datagrams);
    line->setWriteTimeout(std::chrono::milliseconds(options.writeTimeoutMs));
    if (options.name.kind == LineKind::kRfc2217) line->speakRfc2217(options);
    return line;
}

}  // namespace jvc::ptzhost
