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
// Negating this value overflows int32_t, so it tests how the driver takes the size of a negative
// demand.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

using namespace frames;

// The steps run in order on one instance, so the frames expected from a step depend on the steps
// before it.
struct MotionCase {
    const char *name;
    std::vector<CallStep> steps;
};

// Speeds go to the nearest step, ties to the higher: 1250 is halfway between 500 (0x10) and 2000
// (0x12) and gives 0x12, while 1249 gives 0x10. Pan wins over tilt, and a zoom start waits for a
// call that has no pan or tilt to start or stop. A zoom demand made during a pan is still
// remembered: after (8000, 0, 800) sends just the pan frame, (0, 0, 0) sends the zoom stop and
// then the pan stop. Pan and tilt share one stop, chosen by the last direction sent.
const MotionCase kCases[] = {
    {"IdleStaysSilent", {Move(0, 0, 0, {}), Move(0, 0, 0, {})}},
    {"PanEastFastest", {Move(8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})})}},
    {"PanWestSlowest", {Move(-100, 0, 0, {F({0x83, 0x45, 0x01, 0x10})})}},
    {"TiltNorthFastestIs1E", {Move(0, 5000, 0, {F({0x83, 0x45, 0x03, 0x1E})})}},
    {"TiltSouthNearest1250", {Move(0, -2000, 0, {F({0x83, 0x45, 0x04, 0x18})})}},
    {"ZoomPositiveFastest", {Move(0, 0, 2400, {F({0x83, 0x45, 0x0C, 0x03})})}},
    {"ZoomNegativeNearest400", {Move(0, 0, -500, {F({0x83, 0x45, 0x0D, 0x00})})}},
    {"PanMidwayTakesHigher", {Move(1250, 0, 0, {F({0x83, 0x45, 0x00, 0x12})})}},
    {"PanJustBelowMidway", {Move(1249, 0, 0, {F({0x83, 0x45, 0x00, 0x10})})}},
    {"PanOneIsSlowest", {Move(1, 0, 0, {F({0x83, 0x45, 0x00, 0x10})})}},
    {"ExtremesAreFastest",
     {Move(kMax, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}), Move(kMin, 0, 0, {F({0x83, 0x45, 0x01, 0x16})}),
      Move(0, 0, 0, {kPanStop}), Move(0, kMax, 0, {F({0x83, 0x45, 0x03, 0x1E})}),
      Move(0, kMin, 0, {F({0x83, 0x45, 0x04, 0x1E})}), Move(0, 0, 0, {kTiltStop}),
      Move(0, 0, kMax, {F({0x83, 0x45, 0x0C, 0x03})}), Move(0, 0, kMin, {F({0x83, 0x45, 0x0D, 0x03})}),
      Move(0, 0, 0, {kZoomStop})}},
    {"PanStopOnceThenSilent",
     {Move(8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}), Move(0, 0, 0, {kPanStop}), Move(0, 0, 0, {})}},
    {"TiltStop", {Move(0, 8000, 0, {F({0x83, 0x45, 0x03, 0x1E})}), Move(0, 0, 0, {kTiltStop})}},
    {"ZoomStopBeforePan",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}),
      Move(2000, 0, 0, {kZoomStop, F({0x83, 0x45, 0x00, 0x12})})}},
    {"PanTakesPrecedenceOverTilt", {Move(2000, 2000, 0, {F({0x83, 0x45, 0x00, 0x12})})}},
    {"TiltRemembersWhilePanWins",
     {Move(2000, 2000, 0, {F({0x83, 0x45, 0x00, 0x12})}), Move(0, 2000, 0, {F({0x83, 0x45, 0x03, 0x18})}),
      Move(0, 0, 0, {kTiltStop})}},
    {"ZoomRememberedUnderPan",
     {Move(8000, 0, 800, {F({0x83, 0x45, 0x00, 0x16})}), Move(0, 0, 0, {kZoomStop, kPanStop})}},
    {"ZoomWaitsForIdlePanAndTilt",
     {Move(2000, 0, 0, {F({0x83, 0x45, 0x00, 0x12})}), Move(0, 0, 1200, {kPanStop}),
      Move(0, 0, 1200, {F({0x83, 0x45, 0x0C, 0x02})})}},
    {"StopFitsLastDirection",
     {Move(8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}), Move(0, 8000, 0, {F({0x83, 0x45, 0x03, 0x1E})}),
      Move(0, 0, 0, {kTiltStop})}},
    {"DirectionChangeSendsNoStop",
     {Move(8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}), Move(-8000, 0, 0, {F({0x83, 0x45, 0x01, 0x16})}),
      Move(0, 0, 0, {kPanStop})}},
    {"RepeatedDemandResends",
     {Move(500, 0, 0, {F({0x83, 0x45, 0x00, 0x10})}), Move(500, 0, 0, {F({0x83, 0x45, 0x00, 0x10})}),
      Move(0, 0, 400, {kPanStop}), Move(0, 0, 400, {F({0x83, 0x45, 0x0C, 0x00})}),
      Move(0, 0, 400, {F({0x83, 0x45, 0x0C, 0x00})})}},
    {"ZoomStopAloneWithIdlePanTilt",
     {Move(0, 0, -1200, {F({0x83, 0x45, 0x0D, 0x02})}), Move(0, 0, 0, {kZoomStop}), Move(0, 0, 0, {})}},
    {"ZoomStopWithTiltStart",
     {Move(0, 0, 2400, {F({0x83, 0x45, 0x0C, 0x03})}),
      Move(0, -312, 0, {kZoomStop, F({0x83, 0x45, 0x04, 0x16})})}},
};

class MotionSequence : public DriverFixture, public ::testing::WithParamInterface<MotionCase> {};

// gtest builds a new fixture for each case, so no motion carries over from one case to the next.
TEST_P(MotionSequence, SendsExactlyTheseFrames) { run(GetParam().steps); }

INSTANTIATE_TEST_SUITE_P(Sequences, MotionSequence, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

class Motion : public DriverFixture {};

// Tried with a moving and an idle demand, because a null handle must be caught before either path
// touches the instance.
TEST_F(Motion, NullHandleReturnsZeroAndSendsNothing) {
    EXPECT_EQ(driver().movePtz(nullptr, 8000, 0, 0), 0);
    EXPECT_EQ(driver().movePtz(nullptr, 0, 0, 0), 0);
    EXPECT_TRUE(host.frames.empty());
}

TEST_F(Motion, ReleasingWhileMovingSendsNoStop) {
    // Leaves both a pan and a remembered zoom, the state from which a zero demand would send two
    // stops.
    move(8000, 0, 800);
    // Drops the start frame, so whatever is found after close() was sent by the release.
    take();
    close();
    EXPECT_TRUE(host.frames.empty());
}

TEST_F(Motion, InstancesKeepTheirOwnState) {
    // A separate recorder keeps the two instances' frames apart. It has to outlive the second
    // instance, which holds its address as context, hence the release before the end of the test.
    RecordingHost other;
    DriverInstance *second = driver().init(&other, nullptr, nullptr, &RecordingHost::send, nullptr);
    ASSERT_NE(second, nullptr);
    move(8000, 0, 0);
    // The first instance is already panning here. If the motion state were shared, this zero
    // demand would send a pan stop to the second host.
    driver().movePtz(second, 0, 0, 0);
    EXPECT_TRUE(other.frames.empty()) << "a fresh instance must not inherit another's motion";
    driver().release(second);
}

}  // namespace
}  // namespace jvc_test
