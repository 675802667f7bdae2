#include "run_signals.h"

#include <csignal>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <poll.h>
#  include <unistd.h>

#  include <algorithm>
#  include <cerrno>
#  include <chrono>
#endif

namespace jvc::ptzhost::signals {

namespace {

volatile std::sig_atomic_t caught = 0;

#if !defined(_WIN32)
int pipeEnds[2] = {-1, -1};

extern "C" void onSignal(int signal) {
    const int saved = errno;
    if (caught == 0) caught = signal;
    const char byte = 1;
    // Full pipe: a byte is already there, which is all a reader needs.
    if (pipeEnds[1] >= 0) (void)!write(pipeEnds[1], &byte, 1);
    errno = saved;
}
#else
extern "C" void onSignal(int signal) {
    if (caught == 0) caught = signal;
    std::signal(signal, onSignal);
}
#endif

}  // namespace

const std::vector<int> &endingSignals() {
#if defined(SIGHUP)
    static const std::vector<int> ending = {SIGINT, SIGTERM, SIGHUP};
#else
    static const std::vector<int> ending = {SIGINT, SIGTERM};
#endif
    return ending;
}

#if !defined(_WIN32)

void install() {
    if (pipeEnds[0] < 0) {
        if (pipe(pipeEnds) != 0) {
            pipeEnds[0] = pipeEnds[1] = -1;
        } else {
            for (int fd : pipeEnds) {
                fcntl(fd, F_SETFD, FD_CLOEXEC);
                fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            }
        }
    }
    // No SA_RESTART: a blocking call returns EINTR, and the loop around it
    // looks at pending().
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int signal : endingSignals()) sigaction(signal, &action, nullptr);
    // A blocked mask comes through exec from whoever started us (some
    // supervisors and runtimes block signals around fork): the signals that
    // end a run must reach it.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : endingSignals()) sigaddset(&ending, signal);
    sigprocmask(SIG_UNBLOCK, &ending, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void uninstall() {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal : endingSignals()) sigaction(signal, &standard, nullptr);
}

int pollable() { return pipeEnds[0]; }

WaitEnd wait(int milliseconds, int watched) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (pending() != 0) return WaitEnd::kSignal;
        // A wait of 0 still looks once: it tells whether the watched
        // descriptor has hung up by now.
        const auto left = std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        // No events asked of the watched descriptor: poll reports only its
        // error and hang-up, which it always may. A descriptor of -1 is
        // passed over by poll.
        // The wait goes in slices: a runtime that defers signal handlers
        // (ThreadSanitizer does) may run ours only at the next call, after
        // the pipe was already looked at.
        constexpr long long kSlice = 100;
        pollfd ready[2] = {{pipeEnds[0], POLLIN, 0}, {watched, 0, 0}};
        if (poll(ready, 2, static_cast<int>(left < kSlice ? left : kSlice)) > 0 &&
            (ready[1].revents & (POLLERR | POLLHUP)) != 0)
            return WaitEnd::kHangUp;
        if (left == 0) return pending() != 0 ? WaitEnd::kSignal : WaitEnd::kTime;
    }
}

#else

void install() {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

void uninstall() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

int pollable() { return -1; }

WaitEnd wait(int milliseconds, int) {
    constexpr int kSlice = 20;
    for (int left = milliseconds; left > 0; left -= kSlice) {
        if (pending() != 0) return WaitEnd::kSignal;
        Sleep(static_cast<DWORD>(left < kSlice ? left : kSlice));
    }
    return pending() == 0 ? WaitEnd::kTime : WaitEnd::kSignal;
}

#endif

int pending() { return caught; }

int take() {
    const int signal = caught;
    caught = 0;
#if !defined(_WIN32)
    char bytes[16];
    if (pipeEnds[0] >= 0) {
        while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {
        }
    }
#endif
    return signal;
}

std::string name(int signal) {
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
#if !defined(_WIN32)
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
#endif
    default: return "signal " + std::to_string(signal);
    }
}

}  // namespace jvc::ptzhost::signals
