/*
 * Opens pseudo-terminal pairs, puts the slave in raw mode and reads from a descriptor up to a
 * deadline. A pair counts as usable once open() has stored its name. ensureUnshared() replaces a
 * pair that is locked or in exclusive mode and parks its descriptors in retired_ until
 * closeBoth().
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace jvc_test {

Bytes readFrom(int fd, std::size_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    Bytes got;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd ready{fd, POLLIN, 0};
        // A timeout or an interrupted poll goes round again, and the deadline check above decides
        // whether to stop.
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        std::uint8_t buffer[512];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

PseudoTerminal::PseudoTerminal() { open(); }

bool PseudoTerminal::open() {
    // Cleared first, so that ok() is false when openpty() fails.
    name_.clear();
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return false;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios t;
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    name_ = ttyname(slave_);
    return true;
}

bool PseudoTerminal::exclusiveMode() const {
    int exclusive = 0;
#ifdef TIOCGEXCL
    if (ioctl(slave_, TIOCGEXCL, &exclusive) != 0) return false;
#endif
    return exclusive != 0;
}

bool PseudoTerminal::heldElsewhere() const {
    // A flock() lock belongs to the open file description, so one taken through another open of
    // the device makes this attempt fail. The lock gained here is dropped at once, leaving it free
    // for the program that opens the slave next.
    if (flock(slave_, LOCK_EX | LOCK_NB) != 0) return true;
    flock(slave_, LOCK_UN);
    return false;
}

bool PseudoTerminal::ensureUnshared() {
    // When eight pairs in a row are taken the result is false, although a ninth has been opened by
    // then: that one is never checked.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!ok()) return false;
        if (!heldElsewhere() && !exclusiveMode()) return true;
        retired_.push_back(master_);
        retired_.push_back(slave_);
        master_ = slave_ = -1;
        open();
    }
    return false;
}

void PseudoTerminal::setSlaveAttributes(const termios &t) const { tcsetattr(slave_, TCSANOW, &t); }

termios PseudoTerminal::slaveAttributes() const {
    termios t;
    tcgetattr(slave_, &t);
    return t;
}

void PseudoTerminal::write(const Bytes &bytes) const {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PseudoTerminal::closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

void PseudoTerminal::closeBoth() {
    closeMaster();
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    for (int fd : retired_) close(fd);
    retired_.clear();
}

}  // namespace jvc_test
