// Continuous motion: sequences of demands and the frames each call sends.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

struct Step {
    int32_t pan, tilt, zoom;
    std::vector<Bytes> expected;  // frames of this call, in order
};

struct MotionCase {
    const char *name;
    std::vector<Step> steps;
};

// Frames with address 1, written from byte 3 on.
Bytes F(std::initializer_list<int> b) { return frame(0x01, b); }
const Bytes kPanStop = F({0x82, 0x45, 0x02});
const Bytes kTiltStop = F({0x82, 0x45, 0x05});
const Bytes kZoomStop = F({0x82, 0x45, 0x0E});

const MotionCase kCases[] = {
    {"IdleStaysSilent", {{0, 0, 0, {}}, {0, 0, 0, {}}}},
    {"PanEastFastest", {{8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}}}},
    {"PanWestSlowest", {{-100, 0, 0, {F({0x83, 0x45, 0x01, 0x10})}}}},
    {"TiltNorthFastestIs1E", {{0, 5000, 0, {F({0x83, 0x45, 0x03, 0x1E})}}}},
    {"TiltSouthNearest1250", {{0, -2000, 0, {F({0x83, 0x45, 0x04, 0x18})}}}},
    {"ZoomPositiveFastest", {{0, 0, 2400, {F({0x83, 0x45, 0x0C, 0x03})}}}},
    {"ZoomNegativeNearest400", {{0, 0, -500, {F({0x83, 0x45, 0x0D, 0x00})}}}},
    {"PanMidwayTakesHigher", {{1250, 0, 0, {F({0x83, 0x45, 0x00, 0x12})}}}},
    {"PanJustBelowMidway", {{1249, 0, 0, {F({0x83, 0x45, 0x00, 0x10})}}}},
    {"PanOneIsSlowest", {{1, 0, 0, {F({0x83, 0x45, 0x00, 0x10})}}}},
    {"ExtremesAreFastest",
     {{kMax, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}},
      {kMin, 0, 0, {F({0x83, 0x45, 0x01, 0x16})}},
      {0, 0, 0, {kPanStop}},
      {0, kMax, 0, {F({0x83, 0x45, 0x03, 0x1E})}},
      {0, kMin, 0, {F({0x83, 0x45, 0x04, 0x1E})}},
      {0, 0, 0, {kTiltStop}},
      {0, 0, kMax, {F({0x83, 0x45, 0x0C, 0x03})}},
      {0, 0, kMin, {F({0x83, 0x45, 0x0D, 0x03})}},
      {0, 0, 0, {kZoomStop}}}},
    {"PanStopOnceThenSilent",
     {{8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}}, {0, 0, 0, {kPanStop}}, {0, 0, 0, {}}}},
    {"TiltStop", {{0, 8000, 0, {F({0x83, 0x45, 0x03, 0x1E})}}, {0, 0, 0, {kTiltStop}}}},
    {"ZoomStopBeforePan",
     {{0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}},
      {2000, 0, 0, {kZoomStop, F({0x83, 0x45, 0x00, 0x12})}}}},
    {"PanTakesPrecedenceOverTilt", {{2000, 2000, 0, {F({0x83, 0x45, 0x00, 0x12})}}}},
    {"TiltRemembersWhilePanWins",
     {{2000, 2000, 0, {F({0x83, 0x45, 0x00, 0x12})}},
      {0, 2000, 0, {F({0x83, 0x45, 0x03, 0x18})}},
      {0, 0, 0, {kTiltStop}}}},
    {"ZoomRememberedUnderPan",
     {{8000, 0, 800, {F({0x83, 0x45, 0x00, 0x16})}}, {0, 0, 0, {kZoomStop, kPanStop}}}},
    {"ZoomWaitsForIdlePanAndTilt",
     {{2000, 0, 0, {F({0x83, 0x45, 0x00, 0x12})}},
      {0, 0, 1200, {kPanStop}},
      {0, 0, 1200, {F({0x83, 0x45, 0x0C, 0x02})}}}},
    {"StopFitsLastDirection",
     {{8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}},
      {0, 8000, 0, {F({0x83, 0x45, 0x03, 0x1E})}},
      {0, 0, 0, {kTiltStop}}}},
    {"DirectionChangeSendsNoStop",
     {{8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}},
      {-8000, 0, 0, {F({0x83, 0x45, 0x01, 0x16})}},
      {0, 0, 0, {kPanStop}}}},
    {"RepeatedDemandResends",
     {{500, 0, 0, {F({0x83, 0x45, 0x00, 0x10})}},
      {500, 0, 0, {F({0x83, 0x45, 0x00, 0x10})}},
      {0, 0, 400, {kPanStop}},
      {0, 0, 400, {F({0x83, 0x45, 0x0C, 0x00})}},
      {0, 0, 400, {F({0x83, 0x45, 0x0C, 0x00})}}}},
    {"ZoomStopAloneWithIdlePanTilt",
     {{0, 0, -1200, {F({0x83, 0x45, 0x0D, 0x02})}}, {0, 0, 0, {kZoomStop}}, {0, 0, 0, {}}}},
    {"ZoomStopWithTiltStart",
     {{0, 0, 2400, {F({0x83, 0x45, 0x0C, 0x03})}},
      {0, -312, 0, {kZoomStop, F({0x83, 0x45, 0x04, 0x16})}}}},
};

class MotionSequence : public DriverFixture, public ::testing::WithParamInterface<MotionCase> {};

TEST_P(MotionSequence, SendsExactlyTheseFrames) {
    int call = 0;
    for (const Step &step : GetParam().steps) {
        move(step.pan, step.tilt, step.zoom);
        EXPECT_EQ(take(), step.expected) << "call " << call << ": movePtz(" << step.pan << ", "
                                         << step.tilt << ", " << step.zoom << ")";
        ++call;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, MotionSequence, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

class Motion : public DriverFixture {};

TEST_F(Motion, NullHandleReturnsZeroAndSendsNothing) {
    EXPECT_EQ(driver().movePtz(nullptr, 8000, 0, 0), 0);
    EXPECT_EQ(driver().movePtz(nullptr, 0, 0, 0), 0);
    EXPECT_TRUE(host.frames.empty());
}

TEST_F(Motion, ReleasingWhileMovingSendsNoStop) {
    move(8000, 0, 800);
    take();
    close();
    EXPECT_TRUE(host.frames.empty());
}

TEST_F(Motion, InstancesKeepTheirOwnState) {
    RecordingHost other;
    DriverInstance *second = driver().init(&other, nullptr, nullptr, &RecordingHost::send, nullptr);
    ASSERT_NE(second, nullptr);
    move(8000, 0, 0);
    driver().movePtz(second, 0, 0, 0);
    EXPECT_TRUE(other.frames.empty()) << "a fresh instance must not inherit another's motion";
    driver().release(second);
}

}  // namespace
}  // namespace jvc_test
