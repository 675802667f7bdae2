#include "serial_line.h"

#include <algorithm>

namespace jvc::ptzhost {

namespace {

// The longest a wait goes without looking at the line.
constexpr int kWatchSliceMs = 100;

}  // namespace

// Runs one look at the line; a loss it finds is kept for the writes after.
template <typename Look>
void Line::keepingLoss(Look look) {
    if (!lostWhy_.empty()) throw LineLost(lostWhy_);
    try {
        look();
    } catch (const LineLost &lost) {
        lostWhy_ = lost.what();
        throw;
    }
}

void Line::writeAll(const std::uint8_t *bytes, std::size_t length) {
    keepingLoss([&] {
        pacer_.awaitIdle();
        const Clock::time_point start = clock().now();
        send(bytes, length, start + writeTimeout_);
        pacer_.sent(length, start);
    });
}

void Line::watchFor(int timeoutMs) {
    keepingLoss([&] { watch(timeoutMs); });
}

void Line::settle() {
    keepingLoss([&] { settleLine(); });
}

void Line::waitAfterLastFrame(std::chrono::milliseconds pause, const std::function<void()> &betweenSlices) {
    const Clock::time_point until = std::max(clock().now(), idleAt()) + pause;
    for (;;) {
        if (betweenSlices) betweenSlices();
        const Clock::time_point now = clock().now();
        if (now >= until) return;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        if (left < 1) {
            // Less than the line can be watched for: the rest is slept.
            clock().sleepUntil(until);
            return;
        }
        watchFor(static_cast<int>(std::min<long long>(left, kWatchSliceMs)));
    }
}

}  // namespace jvc::ptzhost
