// The camera core on a fake clock and a fake line, with the real driver
// and with drivers that misbehave: who owns a motion, every way a client
// ends, the line lost and back, signals, pacing, and when an intent's
// frames have left.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "capabilities.h"
#include "driver_library.h"
#include "fleet.h"
#include "fleet_fixture.h"
#include "timers.h"

namespace jvc::ptzhost::serve {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Frames at address 3 (lobby) and 4 (hall), as the camera reads them.
const Bytes kLobbyPanEast = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};  // pan EAST, fastest
const Bytes kLobbyPanStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};        // pan stop
const Bytes kLobbyPanWest = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x16};  // pan WEST, fastest
const Bytes kLobbyTiltNorth = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E};  // tilt NORTH, fastest
const Bytes kLobbyTiltStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x05};         // tilt stop
const Bytes kLobbyLensANear = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0A, 0x03};  // lens A positive, fastest
const Bytes kLobbyLensAStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0B};        // lens A stop
// What recalling and storing preset 5 are expected to send. The number is the same in both, so a
// test that compares whole frames notices if the two commands are swapped.
const Bytes kLobbyPreset1No5 = {0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05};  // preset 1, number 5
const Bytes kLobbyPreset2No5 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x05};  // preset 2, number 5
const Bytes kHallPanEast = {0xB1, 0x01, 0x04, 0x83, 0x45, 0x00, 0x16};      // pan EAST, fastest
const Bytes kHallPanStop = {0xB1, 0x01, 0x04, 0x82, 0x45, 0x02};            // pan stop

// Tests name cameras by their place in this list: 0 is lobby, 1 is hall, and 2 is the first index
// that names no camera. Logs that list several cameras are expected in this order too.
std::vector<CameraConfig> twoCameras() { return {camera("lobby", 3), camera("hall", 4)}; }

// Leaves holdFor at its default; the tap tests set it on the intent they get back.
Intent buttonIntent(IntentKind kind, const char *button) {
    Intent intent;
    intent.kind = kind;
    intent.button = button;
    return intent;
}

// Runs one fleet on the fake clock and line, and keeps what it logs, the events it raises and the
// status it finishes with. Members are built in the order they are declared, so whatever fleet_ is
// handed by reference has to stand above it.
class FleetTest : public ::testing::Test {
protected:
    // api is kept as a reference, so the caller's table must outlive the fixture. The capabilities
    // come from the real driver whichever table is passed.
    explicit FleetTest(const DriverApi &api = realDriver().api(), std::vector<CameraConfig> cameras = twoCameras())
        : api_(api),
          capabilities_(capabilitiesOf(realDriver().api())),
          fleet_(std::move(cameras), api_, capabilities_, line_, timers_, log_, [this](int status) {
              finishedWith_ = status;
          }) {
        // Runs in the constructor's body, when all members exist. The listener is added after
        // start(), so events_ holds nothing that start() itself may raise.
        fleet_.start();
        fleet_.listen([this](const FleetEvent &event) { events_.push_back(event); });
    }

    // Lets the line answer and the scheduler hand out whatever it holds.
    void settle() { timers_.advance(200ms); }

    // Client 0 counts the events of any client. The line events are counted that way, since they
    // are asked for without a client.
    std::size_t countEvents(FleetEventKind kind, ClientId client = 0) const {
        std::size_t count = 0;
        for (const FleetEvent &event : events_)
            count += event.kind == kind && (client == 0 || event.client == client) ? 1 : 0;
        return count;
    }

    const DriverApi &api_;
    Capabilities capabilities_;
    FakeTimers timers_;
    // Built from timers_, so it must stay below it: the fake line and the fleet share one clock,
    // and advancing it moves both.
    FakeLine line_{timers_};
    std::ostringstream log_;
    // Empty until the fleet reports its end, which lets a test tell "still running" from an end
    // with status 0.
    std::optional<int> finishedWith_;
    Fleet fleet_;
    std::vector<FleetEvent> events_;
};

TEST(FleetStartTest, TwoCamerasAtOneAddressAreSaid) {
    std::vector<CameraConfig> cameras = twoCameras();
    cameras[1].address = cameras[0].address;
    const Capabilities capabilities = capabilitiesOf(realDriver().api());
    FakeTimers timers;
    FakeLine line(timers);
    std::ostringstream log;
    Fleet fleet(cameras, realDriver().api(), capabilities, line, timers, log, [](int) {});
    fleet.start();
    // The whole log is compared, not searched, so start() may print nothing besides this one
    // warning. The address is a warning and not an error: the fleet still starts.
    EXPECT_EQ(log.str(), "serve: warning: cameras lobby and hall have the same address 3; the camera there gets "
                         "the frames of both\n");
}

TEST_F(FleetTest, AClientsDriveGoesOutAndItsOwnerIsKnown) {
    const ClientId operatorA = fleet_.join("operator A");
    // A pan of 8000 with no tilt or zoom is expected to give the fastest EAST frame. No hold time
    // is passed, and the motion is still owned when settle() has moved the clock by 200 ms.
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast}));
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), operatorA);
    // Owner 0 means that nobody owns the motion. Ownership is kept per camera, so driving lobby
    // leaves hall free.
    EXPECT_EQ(fleet_.owner(1, Motion::kPanTiltZoom), 0u);
    EXPECT_EQ(fleet_.movingCameras(), "lobby");
}

// Every way a client can end stops what it set going, and says so.
struct EndCase {
    const char *name;
    std::function<void(Fleet &, FakeTimers &, ClientId)> end;
    // Searched for in the log, not compared with all of it, so an end may log other lines around
    // this one.
    std::string logged;
};

class ClientEndTest : public FleetTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(ClientEndTest, StopsWhatTheClientOwns) {
    const ClientId operatorA = fleet_.join("operator A");
    // The 500 ms hold must outlast the test's steps: the end comes at 200 ms and the frames are
    // compared at 400 ms, so the pan stop seen there comes from the end and not from the hold
    // running out.
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0, 500ms)));
    ASSERT_TRUE(fleet_.act(operatorA, 0, lensIntent(Lens::kA, 2400)));
    settle();
    GetParam().end(fleet_, timers_, operatorA);
    settle();
    // The client owns two motions of one camera, and each gets its own stop, in the order they
    // were started. The log still names lobby once.
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyLensANear, kLobbyPanStop, kLobbyLensAStop}));
    EXPECT_NE(log_.str().find(GetParam().logged), std::string::npos) << log_.str();
    EXPECT_EQ(fleet_.movingCameras(), "");
}

// In the last three cases operator A has not left: the motion is stopped by a signal, by another
// client or by a failure. The log line is built from the cause, and for stopAll from the calling
// client's name followed by its reason.
const EndCase kEnds[] = {
    {"Leaves", [](Fleet &fleet, FakeTimers &, ClientId client) { fleet.leave(client, "operator A disconnected"); },
     "serve: operator A disconnected: stopping lobby\n"},
    {"LeaseLapses",
     [](Fleet &fleet, FakeTimers &, ClientId client) { fleet.stopOwnedBy(client, "the lease of operator A lapsed"); },
     "serve: the lease of operator A lapsed: stopping lobby\n"},
    {"Signal", [](Fleet &fleet, FakeTimers &, ClientId) { fleet.beginStop("SIGTERM"); },
     "serve: SIGTERM: stopping lobby\n"},
    {"StopAllByAnother",
     [](Fleet &fleet, FakeTimers &, ClientId) { fleet.stopAll(fleet.join("operator B"), "stop"); },
     "serve: operator B stop: stopping lobby\n"},
    {"Failure", [](Fleet &fleet, FakeTimers &, ClientId) { fleet.failed("a handler threw"); },
     "serve: after that failure: stopping lobby\n"},
};

// GoogleTest takes only letters, digits and underscores in these names and needs them to be
// unique, which is why the cases are named in one word.
INSTANTIATE_TEST_SUITE_P(Ends, ClientEndTest, ::testing::ValuesIn(kEnds),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FleetTest, AHeldDriveStopsWhenItsTimeRunsOutUnlessRenewed) {
    const ClientId joystick = fleet_.join("joystick");
    ASSERT_TRUE(fleet_.act(joystick, 0, driveIntent(8000, 0, 0, 500ms)));
    timers_.advance(400ms);
    ASSERT_TRUE(fleet_.act(joystick, 0, driveIntent(8000, 0, 0, 500ms)));  // renewed: 500 ms from now
    timers_.advance(400ms);
    // Now at 800 ms. Had the first hold survived the renewal, its stop would have gone out at 500
    // ms. The renewed hold ends at 900 ms, between this check and the one at 1000 ms. The renewal
    // itself sends the same pan frame again.
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanEast}));
    timers_.advance(200ms);
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanEast, kLobbyPanStop}));
    EXPECT_NE(log_.str().find("serve: the hold of joystick ran out: stopping lobby\n"), std::string::npos)
        << log_.str();
}

TEST_F(FleetTest, AMotionTakenOverIsLeftToItsNewOwner) {
    const ClientId operatorA = fleet_.join("operator A");
    const ClientId operatorB = fleet_.join("operator B");
    // This hold would run out at 300 ms, well after B has taken the motion over. If the takeover
    // left it running, it would stop B's tilt.
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0, 300ms)));
    ASSERT_TRUE(fleet_.act(operatorB, 0, driveIntent(0, 5000, 0)));
    // Asked for after B's NORTH but expected on the wire before it: lobby has just had the line,
    // so the next turn is hall's.
    ASSERT_TRUE(fleet_.act(operatorA, 1, driveIntent(8000, 0, 0)));
    settle();
    fleet_.leave(operatorA, "operator A disconnected");
    timers_.advance(1s);  // A's hold on lobby ended when B took it over
    settle();
    // lobby keeps B's NORTH; only hall, still A's, stops.
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kHallPanEast, kLobbyTiltNorth, kHallPanStop}));
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), operatorB);
    // Counts lobby's takeover alone; losing hall by leaving is not reported to A as a takeover.
    EXPECT_EQ(countEvents(FleetEventKind::kTakenOver, operatorA), 1u);
    EXPECT_NE(log_.str().find("serve: operator A disconnected: stopping hall\n"), std::string::npos) << log_.str();
}

TEST_F(FleetTest, AReleaseFromAClientThatLostTheArrowLeavesTheNewOwnerMoving) {
    const ClientId operatorA = fleet_.join("operator A");
    const ClientId operatorB = fleet_.join("operator B");
    ASSERT_TRUE(fleet_.act(operatorA, 0, buttonIntent(IntentKind::kPress, "EAST")));
    settle();
    ASSERT_TRUE(fleet_.act(operatorB, 0, buttonIntent(IntentKind::kPress, "WEST")));
    settle();
    // The late release is accepted, not refused, but must send nothing: a pan stop here would halt
    // B's WEST, as both arrows share one motion.
    ASSERT_TRUE(fleet_.act(operatorA, 0, buttonIntent(IntentKind::kRelease, "EAST")));
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanWest}));
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), operatorB);
    ASSERT_TRUE(fleet_.act(operatorB, 0, buttonIntent(IntentKind::kRelease, "WEST")));
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanWest, kLobbyPanStop}));
}

TEST_F(FleetTest, DiscreteFramesWaitingBeyondTheBoundAreRefusedNotQueued) {
    const ClientId script = fleet_.join("script");
    std::size_t accepted = 0;
    Outcome last;
    // The clock stands still in this loop, so no wire time passes and the presets pile up until
    // one is refused. The last outcome is kept outside the loop to be examined afterwards.
    for (int i = 0; i < 100; ++i) {
        last = fleet_.act(script, 0, presetIntent(IntentKind::kPresetRecall, 5));
        if (!last) break;
        ++accepted;
    }
    EXPECT_EQ(last.refusal, Refusal::kBusy);
    EXPECT_EQ(last.error, "camera busy");
    // The bound itself is left open; this only asks that there is one below 100.
    EXPECT_LT(accepted, 100u);
    // A motion of another camera, and a stop, are not held up behind them.
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 1, driveIntent(8000, 0, 0)));
    // A seven-byte frame takes about 8 ms, so some four frames can start in this time. Hall's pan
    // has to be one of them, though many more presets are waiting for lobby.
    timers_.advance(30ms);
    const std::vector<Bytes> frames = line_.frames();
    EXPECT_NE(std::find(frames.begin(), frames.end(), kHallPanEast), frames.end());
    // Once they have gone out, the camera takes presets again.
    timers_.advance(2s);
    // About 2030 ms have passed, time for some 250 frames of seven bytes, so the fewer than 100
    // accepted presets have all left.
    EXPECT_TRUE(fleet_.act(script, 0, presetIntent(IntentKind::kPresetRecall, 5)));
}

TEST_F(FleetTest, PresetsGoOutAsTheCamerasRecallAndStoreCommands) {
    const ClientId keyboard = fleet_.join("keyboard");
    ASSERT_TRUE(fleet_.act(keyboard, 0, presetIntent(IntentKind::kPresetRecall, 5)));
    ASSERT_TRUE(fleet_.act(keyboard, 0, presetIntent(IntentKind::kPresetStore, 5)));
    settle();
    // Both frames must appear, in the order asked: a preset waiting for the line is not replaced
    // by a later one, as a motion would be.
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPreset1No5, kLobbyPreset2No5}));
}

struct RefusalCase {
    const char *name;
    Intent intent;
    std::size_t camera;
    Refusal refusal;
};

class RefusalTest : public FleetTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, SendsNothing) {
    const ClientId client = fleet_.join("client");
    const Outcome outcome = fleet_.act(client, GetParam().camera, GetParam().intent);
    settle();
    EXPECT_EQ(outcome.refusal, GetParam().refusal) << outcome.error;
    // A refusal carries a text as well as a code, whichever rule turned the intent down.
    EXPECT_FALSE(outcome.error.empty());
    EXPECT_TRUE(line_.frames().empty());
    EXPECT_EQ(fleet_.movingCameras(), "");
}

// Passes a raw command and value on to the driver, so the answer to a bad one is the driver's own.
Intent executeIntent(std::int32_t code, std::int32_t value) {
    Intent intent;
    intent.kind = IntentKind::kExecute;
    intent.code = code;
    intent.value = value;
    return intent;
}

// The same number 100 is refused in two places: as a preset intent the fleet finds it out of
// range, while as a raw command it gets as far as the driver. Camera 2 is one past the last index.
const RefusalCase kRefusals[] = {
    {"NoSuchCamera", driveIntent(8000, 0, 0), 2, Refusal::kNoCamera},
    {"PresetZero", presetIntent(IntentKind::kPresetRecall, 0), 0, Refusal::kOutOfRange},
    {"Preset100", presetIntent(IntentKind::kPresetStore, 100), 0, Refusal::kOutOfRange},
    {"UnknownButton", buttonIntent(IntentKind::kPress, "HOME"), 0, Refusal::kUnknown},
    {"CommandTheDriverRefuses", executeIntent(999, 0), 0, Refusal::kDriverRefused},
    {"PresetTheDriverRefuses", executeIntent(MORLDLL_CMD_PRESET_1, 100), 0, Refusal::kDriverRefused},
};

INSTANTIATE_TEST_SUITE_P(Refusals, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(FleetTest, ATapReleasesAfterItsTimeAndANewerTapReplacesIt) {
    const ClientId box = fleet_.join("button box");
    Intent tap = buttonIntent(IntentKind::kTap, "EAST");
    tap.holdFor = 300ms;
    ASSERT_TRUE(fleet_.act(box, 0, tap));
    timers_.advance(200ms);
    ASSERT_TRUE(fleet_.act(box, 0, tap));  // the first release is replaced: 300 ms from now
    timers_.advance(200ms);
    // Now at 400 ms. The first tap's release was due at 300 ms and would show here if it had not
    // been replaced; the second is due at 500 ms, before the next check at 600 ms.
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanEast}));
    timers_.advance(200ms);
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanEast, kLobbyPanStop}));
}

TEST_F(FleetTest, AClientThatEndsRunsTheReleasesOfItsTapsAtOnce) {
    const ClientId box = fleet_.join("button box");
    Intent tap = buttonIntent(IntentKind::kTap, "EAST");
    // Far longer than the test runs, so a stop seen within 200 ms of leaving can only come from
    // leave().
    tap.holdFor = 60s;
    ASSERT_TRUE(fleet_.act(box, 0, tap));
    settle();
    fleet_.leave(box, "button box disconnected");
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanStop}));
    EXPECT_EQ(timers_.pending(), 0u);  // no release left waiting for its minute
}

TEST_F(FleetTest, WhileTheLineIsLostNothingStartsButStopsAreOwedUntilItIsBack) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    settle();
    line_.lose(LineEvent::kLost);
    EXPECT_FALSE(fleet_.lineUp());
    EXPECT_EQ(fleet_.act(operatorA, 1, driveIntent(8000, 0, 0)).refusal, Refusal::kLineLost);
    EXPECT_EQ(fleet_.act(operatorA, 0, presetIntent(IntentKind::kPresetRecall, 5)).refusal, Refusal::kLineLost);
    // Taking the stop does not settle it: the camera last received EAST and is still panning, so
    // the stop remains owed until the line can carry it.
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(0, 0, 0)));  // a stop is taken, and dropped
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast}));
    // No client acts after this, so the stop that follows is sent by the fleet on its own.
    line_.back();
    settle();
    // The stop the camera missed goes out before anything else.
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanStop}));
    EXPECT_NE(log_.str().find("serve: line back: stopping lobby\n"), std::string::npos) << log_.str();
    EXPECT_EQ(countEvents(FleetEventKind::kLineLost), 1u);
    EXPECT_EQ(countEvents(FleetEventKind::kLineBack), 1u);
}

TEST_F(FleetTest, ALineGoneForGoodEndsTheFleetNamingWhatMayStillMove) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 1, driveIntent(8000, 0, 0)));
    settle();
    line_.lose(LineEvent::kGone);
    // The clock has not moved since the line went: with no stops to wait for, the fleet ends at
    // once.
    ASSERT_TRUE(finishedWith_.has_value());
    EXPECT_EQ(*finishedWith_, 1);
    EXPECT_NE(log_.str().find("ptzhost: serve: line lost: unplugged; the stops could not be sent, these cameras "
                              "may still be moving: hall\n"),
              std::string::npos)
        << log_.str();
    // Even a stop is refused once the fleet has ended, whereas a line that is merely lost still
    // lets one be taken.
    EXPECT_EQ(fleet_.act(operatorA, 1, driveIntent(0, 0, 0)).refusal, Refusal::kStopping);
}

TEST_F(FleetTest, ASignalSendsTheStopsThenEndsOnceTheyHaveLeft) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    ASSERT_TRUE(fleet_.act(operatorA, 1, driveIntent(8000, 0, 0)));
    settle();
    fleet_.beginStop("SIGINT");
    // Refused from the moment the signal is handled, before the stops have left; a drive accepted
    // here could set a camera moving again behind its stop.
    EXPECT_EQ(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)).refusal, Refusal::kStopping);
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kHallPanEast, kLobbyPanStop, kHallPanStop}));
    ASSERT_TRUE(finishedWith_.has_value());
    EXPECT_EQ(*finishedWith_, 0);
    // One search string spans both lines, so the second must follow the first directly, with
    // nothing logged between them.
    EXPECT_NE(log_.str().find("serve: SIGINT: stopping lobby, hall\nserve: stops on the wire; every camera "
                              "released\n"),
              std::string::npos)
        << log_.str();
}

TEST_F(FleetTest, ASignalDropsTheWaitingPresetsAndSendsOnlyTheStops) {
    const ClientId script = fleet_.join("script");
    // All twenty must be accepted, so the bound on waiting presets cannot be set below this
    // without breaking the test.
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(fleet_.act(script, 0, presetIntent(IntentKind::kPresetRecall, 5)));
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 1, driveIntent(8000, 0, 0)));
    timers_.advance(20ms);  // lobby's first preset and hall's pan are out by now
    const std::size_t before = line_.frames().size();
    fleet_.beginStop("SIGTERM");
    settle();
    const std::vector<Bytes> frames = line_.frames();
    ASSERT_TRUE(finishedWith_.has_value());
    EXPECT_EQ(*finishedWith_, 0);
    // After the signal, the one frame already handed to the line, then hall's stop only.
    ASSERT_LE(frames.size(), before + 2);
    // Lobby gets no stop, as presets are not a motion that anyone owns; hall's pan is the one
    // thing left to halt.
    EXPECT_EQ(frames.back(), kHallPanStop);
    EXPECT_NE(log_.str().find("serve: SIGTERM: dropping "), std::string::npos) << log_.str();
}

// The scheduler paces: frames start one wire time apart (7 bytes at 9600
// 8E1 take 8.0208 ms), however fast the demands come.
TEST_F(FleetTest, FramesStartNoCloserThanTheirWireTime) {
    const ClientId joystick = fleet_.join("joystick");
    // A hundred demands in 50 ms. Starts 8.02 ms apart leave room for about seven frames in that
    // time, and at most one pan per camera is still waiting at the end, so about nine go out.
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(fleet_.act(joystick, 0, driveIntent(i % 2 ? 8000 : 500, 0, 0)));
        ASSERT_TRUE(fleet_.act(joystick, 1, driveIntent(i % 2 ? 8000 : 500, 0, 0)));
        timers_.advance(1ms);
    }
    settle();
    // With fewer than two frames the loop below would compare nothing and pass.
    ASSERT_GE(line_.written.size(), 2u);
    // Latest wins: far fewer frames than demands.
    EXPECT_LT(line_.written.size(), 20u);
    for (std::size_t i = 1; i < line_.written.size(); ++i)
        EXPECT_GE(line_.written[i].first - line_.written[i - 1].first, 8020us) << "frame " << i;
}

TEST_F(FleetTest, AnIntentIsToldWhenItsFramesHaveLeft) {
    const ClientId controller = fleet_.join("controller");
    std::vector<std::string> told;
    // Makes a callback that records its name if the frames left and "lost" if they did not, so
    // told shows both the order and the result of the answers.
    auto tell = [&told](const char *name) { return [&told, name](bool ok) { told.push_back(ok ? name : "lost"); }; };
    ASSERT_TRUE(fleet_.act(controller, 0, driveIntent(8000, 0, 0), tell("a")));  // out at once
    ASSERT_TRUE(fleet_.act(controller, 0, driveIntent(500, 0, 0), tell("b")));   // waits for the line
    ASSERT_TRUE(fleet_.act(controller, 0, driveIntent(2000, 0, 0), tell("c")));  // replaces b
    // Nothing to send (already at rest on the other camera): told at once.
    ASSERT_TRUE(fleet_.act(controller, 1, driveIntent(0, 0, 0), tell("d")));
    // The frame of a is already on its way, but its callback does not run inside act(). That of d
    // does, having no frame to wait for.
    EXPECT_EQ(told, (std::vector<std::string>{"d"}));
    timers_.runDue();
    EXPECT_EQ(told, (std::vector<std::string>{"d", "a"}));
    settle();
    // b's frame was replaced by c's, whose going out answers both.
    EXPECT_EQ(told, (std::vector<std::string>{"d", "a", "b", "c"}));
    // Three drives of lobby but two frames, those of a and c.
    EXPECT_EQ(line_.frames().size(), 2u);
}

TEST_F(FleetTest, AnIntentWhoseFramesTheLineDroppedIsToldSo) {
    const ClientId controller = fleet_.join("controller");
    ASSERT_TRUE(fleet_.act(controller, 0, driveIntent(8000, 0, 0)));
    settle();
    line_.lose(LineEvent::kLost);
    std::vector<bool> told;
    // A new drive would be refused while the line is lost, so a stop is used to get an intent that
    // is accepted and then dropped.
    ASSERT_TRUE(fleet_.act(controller, 0, driveIntent(0, 0, 0), [&](bool ok) { told.push_back(ok); }));
    settle();
    // Recording each answer in a list also shows that the callback runs exactly once.
    EXPECT_EQ(told, (std::vector<bool>{false}));
}

// Drivers that misbehave: a null frame, lengths out of range, a driver
// that calls into its own instance again from inside a call, one that
// sends nothing. Nothing but whole frames reaches the line.
enum class Fault { kNullFrame, kEmptyFrame, kHugeFrame, kCallsItself, kSendsNothing };

// The driver's calls are plain functions that cannot carry a test's state, so the stub reads it
// from these globals. A test sets gFault before it drives; gSend and gContext hold what the latest
// stubInit was given.
Fault gFault = Fault::kSendsNothing;
SendFunction gSend = nullptr;
void *gContext = nullptr;
// Its address serves as an instance handle that is not null; the stub never reads anything through
// it.
int gInstanceStorage = 0;
const std::uint8_t kStubPanEast[] = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};
const std::uint8_t kStubPanStop[] = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};

DriverInstance *MORLDLL_CALL stubInit(void *context, void *, const char *, SendFunction send, void *) {
    gSend = send;
    gContext = context;
    return reinterpret_cast<DriverInstance *>(&gInstanceStorage);
}
void MORLDLL_CALL stubRelease(DriverInstance *) {}
std::int32_t MORLDLL_CALL stubMove(DriverInstance *instance, std::int32_t pan, std::int32_t, std::int32_t) {
    switch (gFault) {
    // A null pointer with a believable length, and next a good pointer with length 0: each has one
    // thing wrong, so the check for one cannot hide the lack of the other.
    case Fault::kNullFrame: return gSend(gContext, nullptr, 7);
    case Fault::kEmptyFrame: return gSend(gContext, kStubPanEast, 0);
    // The array holds 7 bytes, so the length of 17 has to be refused before any byte is copied.
    case Fault::kHugeFrame: return gSend(gContext, kStubPanEast, 17);
    case Fault::kCallsItself:
        if (pan != 0) {
            gSend(gContext, kStubPanEast, 7);
            // The nested call passes pan 0 and so takes the stop branch below, which ends the
            // recursion after one level.
            return stubMove(instance, 0, 0, 0);
        }
        return gSend(gContext, kStubPanStop, 6);
    case Fault::kSendsNothing: return 0;
    }
    return 0;
}
std::int32_t MORLDLL_CALL stubExecute(DriverInstance *, std::int32_t, std::int32_t) { return MORLDLL_OK; }
void MORLDLL_CALL stubEvent(DriverInstance *, const char *, const char *) {}

DriverApi stubApi() {
    // A copy, so replacing the calls leaves the real driver's table as it was for the other tests.
    DriverApi api = realDriver().api();  // its description, the stub's calls
    api.init = &stubInit;
    api.release = &stubRelease;
    api.movePtz = &stubMove;
    api.execute = &stubExecute;
    api.handleEvent = &stubEvent;
    return api;
}

struct FaultCase {
    const char *name;
    Fault fault;
    // Everything expected on the line after the drive and before the client leaves; an empty list
    // means that nothing may get through.
    std::vector<Bytes> frames;
};

class MisbehavingDriverTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MisbehavingDriverTest, OnlyWholeFramesReachTheLine) {
    gFault = GetParam().fault;
    const DriverApi api = stubApi();
    const Capabilities capabilities = capabilitiesOf(realDriver().api());
    FakeTimers timers;
    FakeLine line(timers);
    std::ostringstream log;
    Fleet fleet(twoCameras(), api, capabilities, line, timers, log, [](int) {});
    fleet.start();
    const ClientId client = fleet.join("client");
    bool told = false;
    // The drive is accepted whatever the driver does with it. The callback's value is ignored,
    // since what matters here is that the client gets an answer even when no usable frame came.
    ASSERT_TRUE(fleet.act(client, 0, driveIntent(8000, 0, 0), [&](bool) { told = true; }));
    timers.advance(100ms);
    EXPECT_EQ(line.frames(), GetParam().frames);
    EXPECT_TRUE(told);
    // Leaving while the driver still misbehaves takes the stop through the same fault. Nothing is
    // compared afterwards; the test asks that this runs to its end.
    fleet.leave(client, "client disconnected");
    timers.advance(100ms);
}

const FaultCase kFaults[] = {
    {"NullFrame", Fault::kNullFrame, {}},
    {"EmptyFrame", Fault::kEmptyFrame, {}},
    {"HugeFrame", Fault::kHugeFrame, {}},
    // The stop it sent from inside the drive replaced the drive before it
    // went out.
    {"CallsItself", Fault::kCallsItself, {kLobbyPanStop}},
    {"SendsNothing", Fault::kSendsNothing, {}},
};

INSTANTIATE_TEST_SUITE_P(Faults, MisbehavingDriverTest, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc::ptzhost::serve
