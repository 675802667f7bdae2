// The pacing every line kind shares, on a fake clock: when frames start,
// when a wait ends, and a line lost during a wait.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_line.h"
#include "line_settings.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::LineLost;
using jvc::ptzhost::LineSettings;
using jvc::ptzhost::Parity;

const LineSettings k9600E1{9600, 8, Parity::kEven, 1};
const LineSettings k9600N1{9600, 8, Parity::kNone, 1};
// With 1 + 7 + 1 + 2 bits a byte is 11 bits long, as in 8E1, so at a quarter of the rate a frame
// takes four times as long.
const LineSettings k2400O2{2400, 7, Parity::kOdd, 2};

const std::vector<std::uint8_t> kPanEast = {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0x16};  // pan EAST
const std::vector<std::uint8_t> kPanStop = {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02};        // pan stop

// The frame is held by pointer, so it must outlive the table; the rows point at the two constants
// above.
struct Step {
    const std::vector<std::uint8_t> *frame;
    std::chrono::nanoseconds idleBefore;  // the host does other things this long first
    std::chrono::nanoseconds startsAt;    // since the first frame started
};

struct PacingCase {
    const char *label;
    LineSettings settings;
    // The time the fake line spends taking a frame, which moves the clock before writeAll returns.
    std::chrono::nanoseconds handOverTakes;
    std::vector<Step> steps;
};

// 9600 8E1: seven bytes take 77 bits, 8020833.3 ns rounded up; six take
// 66 bits, 6875000 ns. 9600 8N1: 70 bits, 7291666.7 ns. 2400 7O2: 77 bits
// per seven bytes, 32083333.3 ns.
const std::vector<PacingCase> &pacingCases() {
    // In HostSlowerThanTheWire the second frame is asked for at 20 ms, when the wire is long idle,
    // and starts at once. Its 6875000 ns end at 26.875 ms, so the third, asked for at 21 ms, is
    // held until then. In DrainingLineTakesLonger the 10 ms of the write outlast the 8.02 ms of
    // wire time, and the later of the two decides. A baud rate of 0 means the rate is unknown:
    // frames take no wire time, and nothing may divide by it.
    static const std::vector<PacingCase> cases = {
        {"BackToBack",
         k9600E1,
         0ns,
         {{&kPanEast, 0ns, 0ns}, {&kPanStop, 0ns, 8020834ns}, {&kPanEast, 0ns, 14895834ns}}},
        {"HostSlowerThanTheWire",
         k9600E1,
         0ns,
         {{&kPanEast, 0ns, 0ns}, {&kPanStop, 20ms, 20ms}, {&kPanEast, 1ms, 26875000ns}}},
        {"IdleShorterThanTheFrame", k9600E1, 0ns, {{&kPanEast, 0ns, 0ns}, {&kPanStop, 5ms, 8020834ns}}},
        {"NoParityBit", k9600N1, 0ns, {{&kPanEast, 0ns, 0ns}, {&kPanEast, 0ns, 7291667ns}}},
        {"SevenDataBitsOddTwoStops", k2400O2, 0ns, {{&kPanEast, 0ns, 0ns}, {&kPanEast, 0ns, 32083334ns}}},
        // A UART that drains: the frame is on the wire when the write
        // returns, later than the wire time alone says.
        {"DrainingLineTakesLonger",
         k9600E1,
         10ms,
         {{&kPanEast, 0ns, 0ns}, {&kPanStop, 0ns, 10ms}, {&kPanStop, 0ns, 20ms}}},
        {"NoRateNoPacing",
         LineSettings{0, 8, Parity::kNone, 1},
         0ns,
         {{&kPanEast, 0ns, 0ns}, {&kPanStop, 0ns, 0ns}}},
    };
    return cases;
}

class Pacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(Pacing, AFrameNeverStartsBeforeThePreviousIsOnTheWire) {
    const PacingCase &c = GetParam();
    FakeClock clock;
    FakeLine line(clock, c.settings);
    line.handOverTakes = c.handOverTakes;
    for (const Step &step : c.steps) {
        // The host's own work passes before the call, so idle time counts against the wire time
        // still left instead of being added to it.
        clock.advance(step.idleBefore);
        line.writeAll(step.frame->data(), step.frame->size());
    }
    // Asserted, since the loop below indexes sent by the steps of the case.
    ASSERT_EQ(line.sent.size(), c.steps.size());
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_EQ(line.sent[i].at, c.steps[i].startsAt) << "frame " << i;
        EXPECT_EQ(line.sent[i].bytes, *c.steps[i].frame) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Pacing, ::testing::ValuesIn(pacingCases()),
                         [](const auto &info) { return std::string(info.param.label); });

TEST(Pacing, FiftyFramesTakeFiftyFrameTimes) {
    FakeClock clock;
    FakeLine line(clock, k9600E1);
    for (int i = 0; i < 50; ++i) line.writeAll(kPanEast.data(), kPanEast.size());
    // The fiftieth frame starts after 49 others. Rounding happens per frame, so the sum is 49
    // times 8020834 ns, a little more than rounding the total once would give.
    EXPECT_EQ(line.sent.back().at, 49 * 8020834ns);
    EXPECT_EQ(line.idleAt() - FakeClock::time_point{}, 50 * 8020834ns);
}

TEST(Pacing, WaitCountsFromTheEndOfTheLastFrameOnTheWire) {
    FakeClock clock;
    FakeLine line(clock, k9600E1);
    line.writeAll(kPanEast.data(), kPanEast.size());
    line.waitAfterLastFrame(200ms);
    // The wait starts when the last bit has left, not when writeAll returned at 0, which makes
    // 208020834 ns in all.
    EXPECT_EQ(clock.elapsed(), 8020834ns + 200ms);
    EXPECT_GT(line.watches, 1) << "the line is watched during the wait, not slept past";
    line.writeAll(kPanStop.data(), kPanStop.size());
    EXPECT_EQ(line.sent.back().at, 8020834ns + 200ms) << "the wire was idle: no further delay";
}

// The frame was over after about 8 ms, so at 1 s the wire has long been idle. Counting from its
// end would let the 50 ms count as already passed; the full wait is due from the call on.
TEST(Pacing, WaitLongAfterTheLastFrameCountsFromNow) {
    FakeClock clock;
    FakeLine line(clock, k9600E1);
    line.writeAll(kPanEast.data(), kPanEast.size());
    clock.advance(1s);
    line.waitAfterLastFrame(50ms);
    EXPECT_EQ(clock.elapsed(), 1s + 50ms);
}

TEST(Pacing, ZeroWaitWaitsForTheWireOnly) {
    FakeClock clock;
    FakeLine line(clock, k9600E1);
    line.writeAll(kPanStop.data(), kPanStop.size());
    line.waitAfterLastFrame(0ms);
    EXPECT_EQ(clock.elapsed(), 6875000ns);
}

TEST(Pacing, LineLostDuringAWaitEndsItThere) {
    FakeClock clock;
    FakeLine line(clock, k9600E1);
    line.writeAll(kPanEast.data(), kPanEast.size());
    // Set after the write, so that the frame still goes out and the loss falls into the wait.
    line.lostAt = 300ms;
    EXPECT_THROW(line.waitAfterLastFrame(5000ms), LineLost);
    EXPECT_LE(clock.elapsed(), 400ms) << "noticed within one slice of the loss";
    // The lower bound shows that the wait did run up to the loss and was not refused at the start.
    EXPECT_GE(clock.elapsed(), 300ms);
}

// The second call comes at 0 but is held back by pacing until 8020834 ns. Its 50 ms run from
// there, since otherwise a long frame ahead of it could use up the timeout before a byte is handed
// over.
TEST(Pacing, EachFrameGetsTheWriteTimeoutFromItsStart) {
    FakeClock clock;
    FakeLine line(clock, k9600E1);
    line.setWriteTimeout(50ms);
    line.writeAll(kPanEast.data(), kPanEast.size());
    EXPECT_EQ(line.lastDeadline - FakeClock::time_point{}, 50ms);
    line.writeAll(kPanStop.data(), kPanStop.size());
    EXPECT_EQ(line.lastDeadline - FakeClock::time_point{}, 8020834ns + 50ms);
}

TEST(Pacing, AFailedFrameLeavesTheWireIdle) {
    FakeClock clock;
    FakeLine line(clock, k9600E1);
    line.lostAt = 0ns;
    EXPECT_THROW(line.writeAll(kPanEast.data(), kPanEast.size()), LineLost);
    // idleAt stays at the clock's origin: a frame that failed adds no wire time, so it does not
    // delay what comes next.
    EXPECT_EQ(line.idleAt(), FakeClock::time_point{});
}

}  // namespace
}  // namespace jvc_test
