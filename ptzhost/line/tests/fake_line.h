// A clock that moves only when told, and a line on it that records what
// was sent and when: the pacing, the waits and the reconnecting line are
// checked with these, without sleeping.
#ifndef JVC_PTZHOST_TESTS_FAKE_LINE_H
#define JVC_PTZHOST_TESTS_FAKE_LINE_H

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "serial_line.h"

namespace jvc_test {

using namespace std::chrono_literals;

class FakeClock final : public jvc::ptzhost::Clock {
public:
    time_point now() override { return now_; }
    void sleepUntil(time_point when) override {
        if (when > now_) now_ = when;
    }
    void advance(std::chrono::nanoseconds by) {
        now_ += std::chrono::duration_cast<time_point::duration>(by);
    }

    // Time since the fake epoch, for readable expectations.
    std::chrono::nanoseconds elapsed() const { return now_ - time_point{}; }

private:
    time_point now_{};
};

struct SentFrame {
    std::vector<std::uint8_t> bytes;
    std::chrono::nanoseconds at;  // when it was handed over, since the fake epoch
};

class FakeLine final : public jvc::ptzhost::Line {
public:
    FakeLine(FakeClock &clock, const jvc::ptzhost::LineSettings &settings, std::string name = "fake")
        : Line(std::move(name), settings, clock), fakeClock_(clock) {}

    std::vector<SentFrame> sent;
    std::chrono::nanoseconds handOverTakes{0};  // how long send() takes
    std::chrono::nanoseconds lostAt{-1};        // the line goes away at this time; negative: never
    std::deque<std::ptrdiff_t> reads;           // what readSome returns, one per call; then 0
    int watches = 0;
    jvc::ptzhost::Clock::time_point lastDeadline{};

    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) override {
        checkLost();
        if (reads.empty()) {
            fakeClock_.advance(std::chrono::milliseconds(timeoutMs));
            return 0;
        }
        const std::ptrdiff_t n = reads.front();
        reads.pop_front();
        for (std::ptrdiff_t i = 0; i < n && static_cast<std::size_t>(i) < capacity; ++i) buffer[i] = 0xB1;
        return n;
    }

protected:
    void send(const std::uint8_t *bytes, std::size_t length,
              jvc::ptzhost::Clock::time_point deadline) override {
        checkLost();
        lastDeadline = deadline;
        sent.push_back({std::vector<std::uint8_t>(bytes, bytes + length), fakeClock_.elapsed()});
        fakeClock_.advance(handOverTakes);
    }

    void watch(int timeoutMs) override {
        ++watches;
        fakeClock_.advance(std::chrono::milliseconds(timeoutMs));
        checkLost();
    }

private:
    void checkLost() const {
        if (lostAt.count() >= 0 && fakeClock_.elapsed() >= lostAt)
            throw jvc::ptzhost::LineLost(device() + ": gone");
    }

    FakeClock &fakeClock_;
};

}  // namespace jvc_test

#endif
