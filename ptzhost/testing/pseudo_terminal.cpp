#include "pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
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
        if (poll(&ready, 1, static_cast<int>(left)) <= 0) continue;
        std::uint8_t buffer[512];
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

PseudoTerminal::PseudoTerminal() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    termios t;
    tcgetattr(slave_, &t);
    cfmakeraw(&t);
    tcsetattr(slave_, TCSANOW, &t);
    name_ = ttyname(slave_);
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
}

}  // namespace jvc_test
