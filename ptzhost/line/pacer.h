// When the frames ptzhost hands to a line are on the wire. A local UART
// drains, but a converter on the network takes frames faster than it can
// send them, so every line kind is paced here at the rate of its settings:
// a frame never starts before the previous one has left the wire.
#ifndef JVC_PTZHOST_PACER_H
#define JVC_PTZHOST_PACER_H

#include <chrono>
#include <cstddef>

#include "line_settings.h"

namespace jvc::ptzhost {

// The clock lines and waits run on; tests pass a fake one.
class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() = 0;
    virtual void sleepUntil(time_point when) = 0;
};

// The machine's steady clock.
Clock &systemClock();

class Pacer {
public:
    Pacer(const LineSettings &settings, Clock &clock) : settings_(settings), clock_(clock) {}

    // Sleeps until the previous frame has left the wire.
    void awaitIdle();

    // Records that a frame of length bytes was handed to the line at start;
    // it is on the wire wireTime() later, or now if the line took longer to
    // take it (a UART that drained).
    void sent(std::size_t length, Clock::time_point start);

    // When the last frame sent is all on the wire; the past when nothing
    // was sent yet.
    Clock::time_point idleAt() const { return idleAt_; }

    Clock &clock() const { return clock_; }

private:
    LineSettings settings_;
    Clock &clock_;
    Clock::time_point idleAt_{};
};

}  // namespace jvc::ptzhost

#endif
