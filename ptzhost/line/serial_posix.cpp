// The serial line on POSIX systems: termios, poll, write and tcdrain, with
// flock and TIOCEXCL for the one sender.
#include "serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__)
#  include <linux/serial.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "errors.h"
#include "platform.h"
#include "termios_settings.h"

namespace jvc::ptzhost {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

int millisecondsUntil(Clock::time_point deadline) {
    const auto left = duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

class PosixSerialLine final : public Line {
public:
    PosixSerialLine(const SerialOptions &options, int fd) : Line(options.device, options.settings), fd_(fd) {}
    ~PosixSerialLine() override {
        // The device gets back the settings it had; the lock goes with the
        // descriptor. The exclusive mode is the terminal's, not the
        // descriptor's: left on, it would keep every later open out (the
        // superuser's apart) for as long as anyone else holds the device
        // open, a restarted serve included.
        if (restore_) tcsetattr(fd_, TCSANOW, &found_);
#ifdef TIOCNXCL
        if (exclusive_) ioctl(fd_, TIOCNXCL);
#endif
        close(fd_);
    }

    int descriptor() const override { return fd_; }

    void heldExclusively() { exclusive_ = true; }

    void keepToRestore(const termios &found) {
        found_ = found;
        restore_ = true;
    }

    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) override {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = poll(&ready, 1, timeoutMs);
        if (polled < 0) {
            if (errno == EINTR) return 0;
            fail("wait on");
        }
        if (polled == 0) return 0;
        const ssize_t n = read(fd_, buffer, capacity);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return 0;
            if (errno == EIO) lost();
            fail("read from");
        }
        return n == 0 ? kEndOfInput : n;
    }

protected:
    void send(const std::uint8_t *bytes, std::size_t length, Clock::time_point deadline) override {
        std::size_t written = 0;
        while (written < length) {
            const ssize_t n = write(fd_, bytes + written, length - written);
            if (n >= 0) {
                written += static_cast<std::size_t>(n);
                continue;
            }
            if (errno == EINTR) continue;
            if (errno == EIO) lost();
            if (errno != EAGAIN && errno != EWOULDBLOCK) fail("write to");
            pollfd ready{fd_, POLLOUT, 0};
            const int left = millisecondsUntil(deadline);
            if (left == 0 || (poll(&ready, 1, left) == 0 && millisecondsUntil(deadline) == 0)) timedOut();
            if ((ready.revents & (POLLHUP | POLLERR)) != 0) lost("it hung up");
        }
        drain(deadline);
    }

    void watch(int timeoutMs) override {
        pollfd ready{fd_, 0, 0};
        if (poll(&ready, 1, timeoutMs) > 0 && (ready.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
            lost("it hung up");
    }

private:
    // Waits for the output queue to empty, looking at it so that a device
    // that never sends cannot hold the run past the deadline; tcdrain then
    // has nothing left to wait for.
    void drain(Clock::time_point deadline) {
#ifdef TIOCOUTQ
        for (;;) {
            int queued = 0;
            if (ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
            if (millisecondsUntil(deadline) == 0) timedOut();
            const auto wire = wireTime(settings(), static_cast<std::size_t>(queued));
            const long long sleepUs =
                std::max<long long>(100, std::chrono::duration_cast<std::chrono::microseconds>(wire).count());
            usleep(static_cast<useconds_t>(std::min<long long>(sleepUs, 10000)));
        }
#endif
        while (tcdrain(fd_) != 0) {
            if (errno == EIO) lost();
            if (errno != EINTR) fail("drain of");
        }
    }

    [[noreturn]] void fail(const char *what) const {
        throw HostError(std::string(what) + " " + device() + " failed: " + platform::lastErrorText());
    }

    // why: the system's words for the error, or a hang-up that has none.
    [[noreturn]] void lost(const std::string &why = platform::lastErrorText() +
                                                    " (unplugged or hung up)") const {
        throw LineLost(device() + " is gone: " + why);
    }

    [[noreturn]] void timedOut() const {
        throw HostError("write to " + device() + " timed out after " +
                        std::to_string(writeTimeout().count()) +
                        " ms: the device takes no more bytes (--write-timeout)");
    }

    int fd_;
    termios found_{};
    bool restore_ = false;
    bool exclusive_ = false;
};

void turnOnRs485(int fd, const std::string &device, const Rs485Settings &settings) {
#if defined(__linux__) && defined(TIOCSRS485)
    serial_rs485 current;
    std::memset(&current, 0, sizeof current);
    if (ioctl(fd, TIOCGRS485, &current) != 0) std::memset(&current, 0, sizeof current);
    serial_rs485 rs485 = buildSerialRs485(current, settings);
    if (ioctl(fd, TIOCSRS485, &rs485) != 0)
        throw HostError("--rs485: " + device + " offers no RS-485 mode (" + platform::lastErrorText() +
                        "); adapters that switch direction by themselves need no --rs485");
#else
    (void)fd;
    (void)settings;
    throw HostError("--rs485: this system offers no way to turn on RS-485 mode on " + device);
#endif
}

[[noreturn]] void inUse(const std::string &device) {
    throw HostError(device + " is in use by another program");
}

// One sender per device: TIOCEXCL keeps other opens out (except for the
// superuser), flock tells programs that ask, the superuser's too.
void holdExclusively(int fd, const std::string &device) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) inUse(device);
        throw HostError("cannot lock " + device + ": " + platform::lastErrorText());
    }
#ifdef TIOCEXCL
    ioctl(fd, TIOCEXCL);
#endif
}

}  // namespace

std::unique_ptr<Line> openSerialLine(const SerialOptions &options) {
    const std::string &device = options.device;
    // Non-blocking, so a line without carrier does not hold up the open
    // and a device nobody reads cannot hold up a write past its timeout;
    // not the controlling terminal of ptzhost.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == EBUSY) inUse(device);
        throw HostError("cannot open " + device + ": " + platform::lastErrorText());
    }
    auto line = std::make_unique<PosixSerialLine>(options, fd);
    line->setWriteTimeout(std::chrono::milliseconds(options.writeTimeoutMs));

    termios found;
    if (tcgetattr(fd, &found) != 0)
        throw HostError(device + " is not a serial device: " + platform::lastErrorText());
    if (options.exclusive) {
        holdExclusively(fd, device);
        line->heldExclusively();
    }
    const termios wanted = buildTermios(found, options.settings);
    line->keepToRestore(found);
    if (tcsetattr(fd, TCSANOW, &wanted) != 0) {
        // A device may refuse the whole request for the part it cannot do
        // (a pseudo-terminal that already dropped the parity bit once):
        // the rest is applied, and the read-back below tells what is left.
        const termios plain = withoutParity(wanted);
        if (errno != EINVAL || tcsetattr(fd, TCSANOW, &plain) != 0)
            throw HostError("cannot set " + device + " to " + describeLineSettings(options.settings) + ": " +
                            platform::lastErrorText());
    }
    termios applied;
    if (tcgetattr(fd, &applied) != 0)
        throw HostError("cannot read back the settings of " + device + ": " + platform::lastErrorText());
    if (options.rs485) turnOnRs485(fd, device, options.rs485Settings);
    // Told once the line is up: a run that fails in the set-up says only why.
    const std::string difference = settingsDifference(options.settings, termiosLineSettings(applied));
    if (!difference.empty() && options.warnings != nullptr)
        *options.warnings << "ptzhost: warning: " << device << " runs " << difference << std::endl;
    return line;
}

}  // namespace jvc::ptzhost
