/*
 * Writes output to a descriptor without blocking where the descriptor allows it, and reports how
 * far each write got. The constructor looks at the kind of descriptor and settles on one Way, and
 * the other methods act on that choice. A caller writes until the result says full, waits through
 * whenWritable on the loop or awaitWritable by blocking, then offers the rest again. After close,
 * or when the constructor found the descriptor unusable, the way is kNone and write fails at once.
 */
#include "output_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <boost/asio.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace jvc::ptzhost::serve {

namespace asio = boost::asio;

namespace {

#ifndef MSG_NOSIGNAL
// Zero adds nothing to the flags of send, so the call below also compiles where the platform has
// no such flag.
constexpr int MSG_NOSIGNAL = 0;
#endif

std::string errorWords(int error) {
    return error == EPIPE ? std::string("its reader has gone") : std::string(std::strerror(error));
}

}  // namespace

struct OutputWriter::State {
    enum class Way { kNone, kPlain, kOwnDescription, kSharedNonBlocking, kSocket };

    explicit State(asio::io_context &io) : waiter(io) {}

    asio::posix::stream_descriptor waiter;  // a duplicate of fd, for the loop's wait
    Way way = Way::kNone;
    int fd = -1;
    int sharedFlags = 0;  // kSharedNonBlocking: the flags to put back
    std::string unusable;
    bool waiting = false;
};

OutputWriter::OutputWriter(asio::io_context &io, int fd) : state_(std::make_unique<State>(io)) {
    State &s = *state_;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        s.unusable = std::string("it is closed: ") + std::strerror(errno);
        return;
    }
    if (S_ISSOCK(status.st_mode)) {
        s.way = State::Way::kSocket;
        s.fd = fd;
    } else if (S_ISFIFO(status.st_mode) || isatty(fd)) {
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        // Opening through /proc gives a new open file description, so O_NONBLOCK does not reach
        // others who share the inherited one. A FIFO without a reader refuses this open with
        // ENXIO.
        const int own = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (own >= 0) {
            s.way = State::Way::kOwnDescription;
            s.fd = own;
        } else if (errno == ENXIO && S_ISFIFO(status.st_mode)) {
            s.unusable = errorWords(EPIPE);  // a pipe nobody reads any more
            return;
        } else {
            // O_NONBLOCK set here shows to everyone who shares the description, so the old flags
            // are kept for close to put back.
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) {
                s.way = State::Way::kSharedNonBlocking;
                s.sharedFlags = flags;
            } else {
                s.way = State::Way::kPlain;
            }
            s.fd = fd;
        }
    } else {
        s.way = State::Way::kPlain;
        s.fd = fd;
    }
    if (s.way != State::Way::kPlain) {
        // The waiter closes whatever it was assigned, hence a copy; the minimum of 3 keeps it off
        // the standard descriptors. If this fails, whenWritable uses its timer.
        const int copy = fcntl(s.fd, F_DUPFD_CLOEXEC, 3);
        if (copy >= 0) {
            boost::system::error_code error;
            s.waiter.assign(copy, error);
            if (error) ::close(copy);
        }
    }
}

OutputWriter::~OutputWriter() { close(); }

const std::string &OutputWriter::unusable() const { return state_->unusable; }

OutputWriter::Result OutputWriter::write(const char *bytes, std::size_t size) {
    State &s = *state_;
    Result result;
    if (s.way == State::Way::kNone) {
        result.failure = s.unusable.empty() ? std::string("closed") : s.unusable;
        return result;
    }
    while (result.written < size) {
        const ssize_t n = s.way == State::Way::kSocket
                              ? ::send(s.fd, bytes + result.written, size - result.written,
                                       MSG_DONTWAIT | MSG_NOSIGNAL)
                              : ::write(s.fd, bytes + result.written, size - result.written);
        if (n > 0) {
            result.written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Of 100 bytes with 60 taken, the result is written 60 and full, and the last 40 are
            // still the caller's.
            result.full = true;
            return result;
        }
        result.failure = n == 0 ? std::string("it took nothing") : errorWords(errno);
        return result;
    }
    return result;
}

void OutputWriter::whenWritable(std::function<void()> ready) {
    State &s = *state_;
    // One wait at a time: a second call before the first has ended drops its callback.
    if (s.waiting) return;
    if (!s.waiter.is_open()) {
        // Nothing to wait on: try again soon, from the loop.
        auto timer = std::make_shared<asio::steady_timer>(s.waiter.get_executor(), std::chrono::milliseconds(20));
        s.waiting = true;
        timer->async_wait([this, timer, ready = std::move(ready)](const boost::system::error_code &error) {
            state_->waiting = false;
            if (!error) ready();
        });
        return;
    }
    s.waiting = true;
    s.waiter.async_wait(asio::posix::stream_descriptor::wait_write,
                        [this, ready = std::move(ready)](const boost::system::error_code &error) {
                            state_->waiting = false;
                            if (!error) ready();
                        });
}

bool OutputWriter::awaitWritable(int timeoutMs) {
    State &s = *state_;
    if (s.way == State::Way::kNone) return false;
    pollfd ready{s.fd, POLLOUT, 0};
    for (;;) {
        const int n = poll(&ready, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        // Zero is a timeout. An error or hang-up on the descriptor also counts as ready, and the
        // next write then reports it.
        return n > 0;
    }
}

void OutputWriter::close() {
    State &s = *state_;
    boost::system::error_code ignored;
    s.waiter.close(ignored);
    if (s.way == State::Way::kOwnDescription) ::close(s.fd);
    if (s.way == State::Way::kSharedNonBlocking) fcntl(s.fd, F_SETFL, s.sharedFlags);
    // With kNone set, a second close (the destructor's) neither closes the descriptor nor restores
    // flags again.
    s.way = State::Way::kNone;
    s.fd = -1;
}

}  // namespace jvc::ptzhost::serve
