// The serial line on POSIX systems: termios, poll, write and tcdrain.
#include "serial_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

#include <cerrno>
#include <cstring>

#include "errors.h"
#include "platform.h"
#include "termios_settings.h"

namespace jvc::ptzhost {

namespace {

// Owns the descriptor from construction to destruction. Reads and writes share one error path,
// fail, which puts the device name and the errno text into a HostError.
class PosixSerialLine final : public SerialLine {
public:
    PosixSerialLine(const std::string &device, int fd) : SerialLine(device), fd_(fd) {}
    ~PosixSerialLine() override { close(fd_); }

    void writeAll(const std::uint8_t *bytes, std::size_t length) override {
        std::size_t written = 0;
        while (written < length) {
            // write may take only part of the bytes, so each round goes on from what has already
            // been taken. A signal that arrives before any byte is taken just repeats the call.
            const ssize_t n = write(fd_, bytes + written, length - written);
            if (n < 0) {
                if (errno == EINTR) continue;
                fail("write to");
            }
            written += static_cast<std::size_t>(n);
        }
        // write returns once the kernel has the bytes; tcdrain waits until they have been
        // transmitted, which is what writeAll promises.
        while (tcdrain(fd_) != 0) {
            if (errno != EINTR) fail("drain of");
        }
    }

    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) override {
        pollfd ready{fd_, POLLIN, 0};
        const int polled = poll(&ready, 1, timeoutMs);
        if (polled < 0) {
            // A signal counts as "nothing came", so the wait can end before timeoutMs is up and
            // the caller decides whether to ask again.
            if (errno == EINTR) return 0;
            fail("wait on");
        }
        if (polled == 0) return 0;
        const ssize_t n = read(fd_, buffer, capacity);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return 0;
            fail("read from");
        }
        // Silence has already been answered with 0 after poll, so a read of zero bytes on a ready
        // descriptor is taken as the end of input.
        return n == 0 ? kEndOfInput : n;
    }

private:
    [[noreturn]] void fail(const char *what) const {
        throw HostError(std::string(what) + " " + device() + " failed: " + platform::lastErrorText());
    }

    int fd_;
};

void turnOnRs485(int fd, const std::string &device, const Rs485Settings &settings) {
#if defined(__linux__) && defined(TIOCSRS485)
    serial_rs485 current;
    std::memset(&current, 0, sizeof current);
    // A failed query is no error yet: the structure is cleared again and the request below decides
    // whether the device has the mode.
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

}  // namespace

std::unique_ptr<SerialLine> openSerialLine(const SerialOptions &options) {
    const std::string &device = options.device;
    // Non-blocking for the open only, so a line without carrier does not
    // hold it up; not the controlling terminal of ptzhost.
    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw HostError("cannot open " + device + ": " + platform::lastErrorText());
    // From here line owns fd, so every throw below closes the device through the destructor.
    auto line = std::make_unique<PosixSerialLine>(device, fd);

    termios current;
    if (tcgetattr(fd, &current) != 0)
        throw HostError(device + " is not a serial device: " + platform::lastErrorText());
    // The wanted settings are built from the current ones, so the query has to come first; TCSANOW
    // then applies them without waiting for pending output.
    const termios wanted = buildTermios(current, options.settings);
    if (tcsetattr(fd, TCSANOW, &wanted) != 0)
        throw HostError("cannot set " + device + " to " + describeLineSettings(options.settings) +
                        ": " + platform::lastErrorText());
    if (options.rs485) turnOnRs485(fd, device, options.rs485Settings);

    // Only O_NONBLOCK is taken away, the other flags stay. writeAll relies on this: on a
    // non-blocking descriptor a full output buffer would give EAGAIN, which it treats as a
    // failure.
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        throw HostError("cannot set up " + device + ": " + platform::lastErrorText());
    return line;
}

}  // namespace jvc::ptzhost
