// The camera core taking a reloaded camera list on the fake clock: a camera
// removed or changed is stopped first at its old address, the holds on the
// other cameras stay, an added camera can be used at once, presets change
// in place, and a camera keeps its number for the whole run.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "fleet.h"
#include "fleet_fixture.h"
#include "timers.h"

namespace jvc::ptzhost::serve {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Frames as the camera reads them: lobby at 3, hall at 4, then lobby moved
// to 6 and porch added at 5.
const Bytes kLobbyPanEast = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};
const Bytes kLobbyPanStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};
const Bytes kLobbyLensANear = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0A, 0x03};
const Bytes kLobbyLensAStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0B};
const Bytes kHallPanEast = {0xB1, 0x01, 0x04, 0x83, 0x45, 0x00, 0x16};
const Bytes kHallPanStop = {0xB1, 0x01, 0x04, 0x82, 0x45, 0x02};
const Bytes kLobbyAt6PanEast = {0xB1, 0x01, 0x06, 0x83, 0x45, 0x00, 0x16};
const Bytes kPorchPanEast = {0xB1, 0x01, 0x05, 0x83, 0x45, 0x00, 0x16};
const Bytes kPorchPreset1No7 = {0xB1, 0x01, 0x05, 0x83, 0x42, 0x00, 0x07};
const Bytes kLobbyPreset1No5 = {0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05};

class FleetReloadTest : public ::testing::Test {
protected:
    FleetReloadTest()
        : capabilities_(capabilitiesOf(realDriver().api())),
          fleet_({camera("lobby", 3), camera("hall", 4)}, realDriver().api(), capabilities_, line_, timers_,
                 log_, [](int) {}) {
        fleet_.start();
        fleet_.listen([this](const FleetEvent &event) { events_.push_back(event); });
    }

    void settle() { timers_.advance(200ms); }

    std::vector<const FleetEvent *> eventsOf(FleetEventKind kind) const {
        std::vector<const FleetEvent *> found;
        for (const FleetEvent &event : events_) {
            if (event.kind == kind) found.push_back(&event);
        }
        return found;
    }

    Capabilities capabilities_;
    FakeTimers timers_;
    FakeLine line_{timers_};
    std::ostringstream log_;
    Fleet fleet_;
    std::vector<FleetEvent> events_;
};

TEST_F(FleetReloadTest, ARemovedCameraThatMovesIsStoppedFirstAndAHoldElsewhereStays) {
    const ClientId operatorA = fleet_.join("operator A");
    const ClientId operatorB = fleet_.join("operator B");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    ASSERT_TRUE(fleet_.act(operatorA, 0, lensIntent(Lens::kA, 2400)));
    ASSERT_TRUE(
        fleet_.act(operatorB, 1, driveIntent(8000, 0, 0, 500ms)));  // held for 500 ms; cameras take turns
    settle();

    fleet_.reload({camera("hall", 4)});
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kHallPanEast, kLobbyLensANear, kLobbyPanStop,
                                                  kLobbyLensAStop}));
    EXPECT_NE(log_.str().find("serve: reload: camera lobby removed (address 3): stopping it\n"),
              std::string::npos)
        << log_.str();
    // Hall moves on under operator B's hold, which still runs out on time.
    EXPECT_EQ(fleet_.owner(1, Motion::kPanTiltZoom), operatorB);
    timers_.advance(200ms);
    EXPECT_EQ(line_.frames().back(), kHallPanStop);
    EXPECT_EQ(fleet_.owner(1, Motion::kPanTiltZoom), 0u);

    // The number stays the lobby's; it is no longer there.
    EXPECT_FALSE(fleet_.present(0));
    EXPECT_EQ(fleet_.findCamera("lobby"), std::nullopt);
    EXPECT_EQ(fleet_.findCamera("hall"), std::optional<std::size_t>(1));
    const Outcome refused = fleet_.act(operatorA, 0, driveIntent(8000, 0, 0));
    EXPECT_EQ(refused.refusal, Refusal::kNoCamera);
    EXPECT_EQ(refused.error, "camera lobby was removed from the configuration");
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), 0u);
    ASSERT_EQ(eventsOf(FleetEventKind::kCameras).size(), 1u);
    EXPECT_EQ(eventsOf(FleetEventKind::kCameras)[0]->text, "camera lobby removed (address 3): stopping it");
}

TEST_F(FleetReloadTest, AnAddedCameraIsUsableAtOnceAndTheOthersKeepMoving) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 1, driveIntent(8000, 0, 0)));
    settle();
    CameraConfig porch = camera("porch", 5);
    porch.presets = {{"gate", 7}};
    fleet_.reload({camera("lobby", 3), camera("hall", 4), porch});
    const std::optional<std::size_t> added = fleet_.findCamera("porch");
    ASSERT_EQ(added, std::optional<std::size_t>(2));
    ASSERT_TRUE(fleet_.act(operatorA, *added, driveIntent(8000, 0, 0)));
    ASSERT_TRUE(fleet_.act(operatorA, *added, presetIntent(IntentKind::kPresetRecall, 7)));
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kHallPanEast, kPorchPanEast, kPorchPreset1No7}));
    EXPECT_EQ(fleet_.owner(1, Motion::kPanTiltZoom), operatorA);
    EXPECT_EQ(fleet_.cameras()[2].presets, (std::vector<std::pair<std::string, int>>{{"gate", 7}}));
    EXPECT_EQ(log_.str(), "serve: reload: camera porch added (address 5)\n");
}

// The new camera is driven before the old one's stop has gone out: the stop
// keeps its place, at the old address.
TEST_F(FleetReloadTest, AChangedAddressStopsAtTheOldAddressThenIsANewCamera) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    settle();
    fleet_.reload({camera("lobby", 6), camera("hall", 4)});
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), 0u);
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanStop, kLobbyAt6PanEast}));
    EXPECT_EQ(fleet_.findCamera("lobby"), std::optional<std::size_t>(0));
    EXPECT_EQ(fleet_.cameras()[0].address, 6);
    EXPECT_EQ(log_.str(),
              "serve: reload: camera lobby changed (address 3 to 6): stopping it at address 3 first\n");
    ASSERT_EQ(eventsOf(FleetEventKind::kStopped).size(), 1u);
    EXPECT_EQ(eventsOf(FleetEventKind::kStopped)[0]->client, operatorA);
}

TEST_F(FleetReloadTest, PresetsChangeInPlaceWithoutStoppingAnything) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    settle();
    CameraConfig lobby = camera("lobby", 3);
    lobby.presets = {{"door", 9}};
    lobby.settings["recall"] = "preset2";
    fleet_.reload({lobby, camera("hall", 4)});
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast}));
    EXPECT_EQ(fleet_.owner(0, Motion::kPanTiltZoom), operatorA);
    EXPECT_EQ(fleet_.cameras()[0].presets, lobby.presets);
    // The recall command is the new one: preset 2, number 9.
    ASSERT_TRUE(fleet_.act(operatorA, 0, presetIntent(IntentKind::kPresetRecall, 9)));
    settle();
    EXPECT_EQ(line_.frames().back(), (Bytes{0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x09}));
    EXPECT_EQ(log_.str(), "serve: reload: camera lobby presets changed (door = 9, recall = preset2)\n");
}

TEST_F(FleetReloadTest, ACameraRemovedAndAddedAgainKeepsItsNumber) {
    fleet_.reload({camera("hall", 4)});
    fleet_.reload({camera("hall", 4), camera("lobby", 3)});
    EXPECT_EQ(fleet_.findCamera("lobby"), std::optional<std::size_t>(0));
    EXPECT_EQ(fleet_.cameras().size(), 2u);
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast}));
}

// Presets still waiting for a camera removed would move it after its stop:
// they are dropped, and whoever waited for them is told they did not go.
TEST_F(FleetReloadTest, TheWaitingPresetsOfARemovedCameraAreDropped) {
    const ClientId operatorA = fleet_.join("operator A");
    std::vector<bool> told;
    for (int preset : {5, 6, 7})
        ASSERT_TRUE(fleet_.act(operatorA, 0, presetIntent(IntentKind::kPresetRecall, preset),
                               [&told](bool written) { told.push_back(written); }));
    fleet_.reload({camera("hall", 4)});
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPreset1No5}));
    EXPECT_EQ(told, (std::vector<bool>{false, false, true}));
    EXPECT_NE(log_.str().find("serve: camera lobby was removed: dropping 2 waiting frames of lobby\n"),
              std::string::npos)
        << log_.str();
}

TEST_F(FleetReloadTest, ACameraAddedAtAnotherCamerasAddressIsWarnedOf) {
    fleet_.reload({camera("lobby", 3), camera("hall", 4), camera("porch", 4)});
    EXPECT_EQ(log_.str(), "serve: reload: camera porch added (address 4)\n"
                          "serve: warning: cameras hall and porch have the same address 4; the camera there gets "
                          "the frames of both\n");
}

TEST_F(FleetReloadTest, NothingChangedSaysNothingAndTellsNoListener) {
    EXPECT_TRUE(fleet_.reload({camera("lobby", 3), camera("hall", 4)}).empty());
    EXPECT_EQ(log_.str(), "");
    EXPECT_TRUE(eventsOf(FleetEventKind::kCameras).empty());
}

// While the line is lost the stop of a removed camera is owed, and goes out
// first when the line is back.
TEST_F(FleetReloadTest, ARemovedCamerasStopIsOwedWhileTheLineIsLost) {
    const ClientId operatorA = fleet_.join("operator A");
    ASSERT_TRUE(fleet_.act(operatorA, 0, driveIntent(8000, 0, 0)));
    settle();
    line_.lose(LineEvent::kLost);
    fleet_.reload({camera("hall", 4)});
    settle();
    line_.back();
    settle();
    EXPECT_EQ(line_.frames(), (std::vector<Bytes>{kLobbyPanEast, kLobbyPanStop}));
}

TEST_F(FleetReloadTest, ServeEndingTakesNoReload) {
    fleet_.beginStop("SIGTERM");
    EXPECT_TRUE(fleet_.reload({camera("hall", 4)}).empty());
    EXPECT_TRUE(fleet_.present(0));
}

}  // namespace
}  // namespace jvc::ptzhost::serve
