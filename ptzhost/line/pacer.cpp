/*
 * Keeps the time at which the line falls idle: sent moves it on after a frame, and awaitIdle
 * sleeps until then.
 */
#include "pacer.h"

#include <algorithm>
#include <thread>

namespace jvc::ptzhost {

namespace {

class SteadyClock final : public Clock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleepUntil(time_point when) override { std::this_thread::sleep_until(when); }
};

}  // namespace

Clock &systemClock() {
    static SteadyClock clock;
    return clock;
}

void Pacer::awaitIdle() {
    if (clock_.now() < idleAt_) clock_.sleepUntil(idleAt_);
}

void Pacer::sent(std::size_t length, Clock::time_point start) {
    const auto onWire =
        start + std::chrono::duration_cast<Clock::time_point::duration>(wireTime(settings_, length));
    // With a wire time of 10 ms, a write that took 4 ms leaves 6 to wait; one that took 15 leaves
    // none.
    idleAt_ = std::max(onWire, clock_.now());
}

}  // namespace jvc::ptzhost
