// A host that calls back into the driver from its transmit function: once
// more on the same instance, or to release it. The header forbids both, but
// the driver stores its motion state before a frame goes out and touches the
// instance no more after its last one, so the call ends and nothing freed is
// written. Run under the asan preset, a write to the released instance fails
// the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/call_steps.h"
#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

using namespace frames;

// What the host does from inside its transmit function when the trigger
// frame goes out.
enum class Reaction { kMoveAgain, kEventAgain, kRelease };

class ReentrantHost {
public:
    static std::int32_t send(void *context, const std::uint8_t *bytes, std::int32_t length) {
        auto *host = static_cast<ReentrantHost *>(context);
        host->sent.emplace_back(bytes, bytes + length);
        if (host->handle != nullptr && host->sent.back() == host->trigger &&
            host->reentries < kMaxReentries) {
            ++host->reentries;
            host->react();
        }
        return length;
    }

    // Past this many re-entries the driver would recurse without end; the
    // host stops there so that the test fails instead of the stack.
    static constexpr int kMaxReentries = 50;

    DriverInstance *handle = nullptr;
    Bytes trigger;
    Reaction reaction = Reaction::kMoveAgain;
    std::int32_t pan = 0, tilt = 0, zoom = 0;     // kMoveAgain
    const char *id = nullptr, *action = nullptr;  // kEventAgain
    std::vector<Bytes> sent;
    int reentries = 0;

private:
    void react() {
        switch (reaction) {
        case Reaction::kMoveAgain: driver().movePtz(handle, pan, tilt, zoom); break;
        case Reaction::kEventAgain: driver().handleEvent(handle, id, action); break;
        case Reaction::kRelease:
            driver().release(handle);
            handle = nullptr;
            break;
        }
    }
};

struct ReentrantCase {
    const char *name;
    std::vector<CallStep> setup;  // on a plain recording host first
    Bytes trigger;
    Reaction reaction;
    std::int32_t pan, tilt, zoom;
    const char *id, *action;
    CallStep call;    // the call whose frame triggers the reaction
    Frames expected;  // everything on the line during that call, in order
    int reentries;
};

const ReentrantCase kCases[] = {
    {"MoveAgainDuringZoomStopSeesZoomStopped",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})})},
     kZoomStop,
     Reaction::kMoveAgain,
     8000,
     0,
     0,
     nullptr,
     nullptr,
     Move(8000, 0, 0, {}),
     {kZoomStop, kPanEast, kPanEast},
     1},
    {"StopAgainDuringZoomStopSendsNothingMore",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})})},
     kZoomStop,
     Reaction::kMoveAgain,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Move(0, 0, 0, {}),
     {kZoomStop},
     1},
    {"StopAgainDuringTwoFrameStop",
     {Move(8000, 0, 800, {kPanEast})},
     kZoomStop,
     Reaction::kMoveAgain,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Move(0, 0, 0, {}),
     {kZoomStop, kPanStop},
     1},
    {"OtherArrowPressedDuringPress",
     {},
     kPanEast,
     Reaction::kEventAgain,
     0,
     0,
     0,
     "NORTH",
     "press",
     Event("EAST", "press", {}),
     {kPanEast, kTiltNorth},
     1},
    {"ReleaseAgainDuringArrowRelease",
     {Event("NORTH", "press", {kTiltNorth})},
     kTiltStop,
     Reaction::kEventAgain,
     0,
     0,
     0,
     "NORTH",
     "release",
     Event("NORTH", "release", {}),
     {kTiltStop},
     1},
    {"ReleasedDuringZoomStopOfTwoFrames",
     {Move(8000, 0, 800, {kPanEast})},
     kZoomStop,
     Reaction::kRelease,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Move(0, 0, 0, {}),
     {kZoomStop, kPanStop},
     1},
    {"ReleasedDuringZoomStopBeforePan",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})})},
     kZoomStop,
     Reaction::kRelease,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Move(2000, 0, 0, {}),
     {kZoomStop, F({0x83, 0x45, 0x00, 0x12})},
     1},
    {"ReleasedDuringPanStop",
     {Move(8000, 0, 0, {kPanEast})},
     kPanStop,
     Reaction::kRelease,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Move(0, 0, 0, {}),
     {kPanStop},
     1},
    {"ReleasedDuringCommand",
     {},
     kSwitchBOn,
     Reaction::kRelease,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Exec(MORLDLL_CMD_SWITCH_B_ON, 0, {}),
     {kSwitchBOn},
     1},
    {"ReleasedDuringArrowReleaseOfTwoFrames",
     {Move(8000, 0, 800, {kPanEast})},
     kZoomStop,
     Reaction::kRelease,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Event("EAST", "release", {}),
     {kZoomStop, kPanStop},
     1},
    {"ReleasedDuringMenuPress",
     {},
     kOpenMenu,
     Reaction::kRelease,
     0,
     0,
     0,
     nullptr,
     nullptr,
     Event("OPEN_MENU", "press", {}),
     {kOpenMenu},
     1},
};

class Reentrant : public ::testing::TestWithParam<ReentrantCase> {};

TEST_P(Reentrant, CallEndsAndSendsExactlyTheseFrames) {
    const ReentrantCase &c = GetParam();
    ReentrantHost host;
    DriverInstance *handle = driver().init(&host, nullptr, nullptr, &ReentrantHost::send, nullptr);
    ASSERT_NE(handle, nullptr);

    // The setup runs with the reaction off: the host only records.
    for (const CallStep &step : c.setup) {
        host.sent.clear();
        switch (step.kind) {
        case CallStep::Kind::kMove: driver().movePtz(handle, step.a, step.b, step.c); break;
        case CallStep::Kind::kExecute: driver().execute(handle, step.a, step.b); break;
        case CallStep::Kind::kEvent: driver().handleEvent(handle, step.id, step.action); break;
        }
        ASSERT_EQ(host.sent, step.expected) << "setup " << step.describe();
    }
    host.sent.clear();

    host.handle = handle;
    host.trigger = c.trigger;
    host.reaction = c.reaction;
    host.pan = c.pan;
    host.tilt = c.tilt;
    host.zoom = c.zoom;
    host.id = c.id;
    host.action = c.action;
    switch (c.call.kind) {
    case CallStep::Kind::kMove: EXPECT_EQ(driver().movePtz(handle, c.call.a, c.call.b, c.call.c), 0); break;
    case CallStep::Kind::kExecute: EXPECT_EQ(driver().execute(handle, c.call.a, c.call.b), c.call.c); break;
    case CallStep::Kind::kEvent: driver().handleEvent(handle, c.call.id, c.call.action); break;
    }
    EXPECT_EQ(host.sent, c.expected) << c.call.describe();
    EXPECT_EQ(host.reentries, c.reentries);
    if (host.handle != nullptr) driver().release(host.handle);
}

INSTANTIATE_TEST_SUITE_P(Hosts, Reentrant, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc_test
