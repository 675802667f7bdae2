// The signals that end a run: SIGINT, SIGTERM and SIGHUP set a flag and
// make a pipe readable, so every wait (poll on the line, a script on
// standard input, the wait action) can end at once and the run can stop
// what it set moving before it exits. SIGPIPE is ignored: a closed
// standard output shows as EPIPE on the write and ends the run there.
//
// Windows has no self-pipe: SIGINT and SIGTERM are caught with signal(),
// set the flag, and waits look at the flag every few milliseconds.
#ifndef JVC_PTZHOST_RUN_SIGNALS_H
#define JVC_PTZHOST_RUN_SIGNALS_H

#include <string>
#include <vector>

namespace jvc::ptzhost::signals {

// The signals that end a run, for every command alike: SIGINT, SIGTERM and,
// where the system has it, SIGHUP. One who waits for them another way (an
// asio::signal_set) takes this list.
const std::vector<int> &endingSignals();

// Catches the signals; call once, before anything is sent.
void install();

// Gives SIGINT, SIGTERM and SIGHUP back to the system's default, for a
// command that sets nothing moving and ends in its own way (monitor). Only
// SIGPIPE stays ignored.
void uninstall();

// The first signal that came, 0 while none has.
int pending();

// A descriptor that is readable once a signal has come, for poll beside
// the descriptor waited on; -1 where the system has none.
int pollable();

// Takes the pending signal (0 when none) and clears it, so that the stop
// that follows is not cut short by it; a signal that comes after this ends
// waits again.
int take();

enum class WaitEnd { kTime, kSignal, kHangUp };

// Waits milliseconds, less when a signal comes or, when watched is a
// descriptor, when the other side of it has gone (a pipe whose reader has
// closed: the next write would fail with EPIPE).
WaitEnd wait(int milliseconds, int watched = -1);

// "SIGINT", "SIGTERM", ...
std::string name(int signal);

}  // namespace jvc::ptzhost::signals

#endif
