// Control-panel events: every element id and action word pairing, and how
// the arrow buttons share the motion state with the host's own demands.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

// Frames with address 1, written from byte 3 on.
Bytes F(std::initializer_list<int> b) { return frame(0x01, b); }
const Bytes kOpenMenu = F({0x82, 0x45, 0x29});
const Bytes kCloseMenu = F({0x82, 0x45, 0x2A});
const Bytes kTiltNorth = F({0x83, 0x45, 0x03, 0x1E});
const Bytes kTiltSouth = F({0x83, 0x45, 0x04, 0x1E});
const Bytes kPanWest = F({0x83, 0x45, 0x01, 0x16});
const Bytes kPanEast = F({0x83, 0x45, 0x00, 0x16});
const Bytes kPanStop = F({0x82, 0x45, 0x02});
const Bytes kTiltStop = F({0x82, 0x45, 0x05});
const Bytes kZoomStop = F({0x82, 0x45, 0x0E});
using Frames = std::vector<Bytes>;

// One pairing, tried on two instances: a fresh one, and one whose pan was
// started by the host with movePtz(2000, 0, 0). After the event a host call
// movePtz(0, 0, 0) shows what motion the event left behind.
struct PairCase {
    std::string name;
    std::string id;
    std::string action;
    Frames fresh, freshAfter;
    Frames moving, movingAfter;
};

const char *const kIds[] = {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST"};

std::vector<PairCase> pairCases() {
    std::vector<PairCase> cases = {
        {"", "OPEN_MENU", "press", {kOpenMenu}, {}, {kOpenMenu}, {kPanStop}},
        {"", "OPEN_MENU", "release", {}, {}, {}, {kPanStop}},
        {"", "CLOSE_MENU", "press", {kCloseMenu}, {}, {kCloseMenu}, {kPanStop}},
        {"", "CLOSE_MENU", "release", {}, {}, {}, {kPanStop}},
        {"", "NORTH", "press", {kTiltNorth}, {kTiltStop}, {kTiltNorth}, {kTiltStop}},
        {"", "NORTH", "release", {}, {}, {kPanStop}, {}},
        {"", "SOUTH", "press", {kTiltSouth}, {kTiltStop}, {kTiltSouth}, {kTiltStop}},
        {"", "SOUTH", "release", {}, {}, {kPanStop}, {}},
        {"", "WEST", "press", {kPanWest}, {kPanStop}, {kPanWest}, {kPanStop}},
        {"", "WEST", "release", {}, {}, {kPanStop}, {}},
        {"", "EAST", "press", {kPanEast}, {kPanStop}, {kPanEast}, {kPanStop}},
        {"", "EAST", "release", {}, {}, {kPanStop}, {}},
    };
    // Everything else does nothing: ids written differently or not announced,
    // and action words other than "press" and "release".
    const char *const otherIds[] = {"open_menu", "Open_Menu", "close_menu", "north", "South",
                                    "west",      "East",      "",           "OPEN",  "OPEN_MENU ",
                                    " EAST",     "EASTX",     "EAS",        "NORTHEAST",
                                    "UP",        "ZOOM_IN",   "MENU"};
    const char *const otherActions[] = {"Press", "PRESS", "Release", "RELEASE", "", "pressed", "press ",
                                        " press", "pres", "releas", "released", "click", "down"};
    for (const char *id : kIds) {
        for (const char *action : otherActions) cases.push_back({"", id, action, {}, {}, {}, {kPanStop}});
    }
    for (const char *id : otherIds) {
        for (const char *action : {"press", "release"}) {
            cases.push_back({"", id, action, {}, {}, {}, {kPanStop}});
        }
        for (const char *action : otherActions) cases.push_back({"", id, action, {}, {}, {}, {kPanStop}});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string name = std::to_string(i) + "_" + cases[i].id + "_" + cases[i].action;
        for (char &c : name) {
            if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
        }
        cases[i].name = name;
    }
    return cases;
}

class PanelPairing : public DriverFixture, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PanelPairing, OnAFreshInstance) {
    const PairCase &c = GetParam();
    event(c.id.c_str(), c.action.c_str());
    EXPECT_EQ(take(), c.fresh);
    move(0, 0, 0);
    EXPECT_EQ(take(), c.freshAfter) << "motion left behind";
}

TEST_P(PanelPairing, WhileTheHostPans) {
    const PairCase &c = GetParam();
    move(2000, 0, 0);
    take();
    event(c.id.c_str(), c.action.c_str());
    EXPECT_EQ(take(), c.moving);
    move(0, 0, 0);
    EXPECT_EQ(take(), c.movingAfter) << "motion left behind";
}

INSTANTIATE_TEST_SUITE_P(IdsAndActions, PanelPairing, ::testing::ValuesIn(pairCases()),
                         [](const auto &info) { return info.param.name; });

// Panel events and host demands, in sequence on one instance.
struct Step {
    bool isEvent;  // else a movePtz call
    const char *id, *action;
    int32_t pan, tilt, zoom;
    Frames expected;
};

Step Ev(const char *id, const char *action, Frames expected) {
    return {true, id, action, 0, 0, 0, std::move(expected)};
}
Step Mv(int32_t pan, int32_t tilt, int32_t zoom, Frames expected) {
    return {false, nullptr, nullptr, pan, tilt, zoom, std::move(expected)};
}

struct SequenceCase {
    const char *name;
    std::vector<Step> steps;
};

const SequenceCase kSequences[] = {
    {"EastPressRelease", {Ev("EAST", "press", {kPanEast}), Ev("EAST", "release", {kPanStop})}},
    {"WestPressRelease", {Ev("WEST", "press", {kPanWest}), Ev("WEST", "release", {kPanStop})}},
    {"NorthPressRelease", {Ev("NORTH", "press", {kTiltNorth}), Ev("NORTH", "release", {kTiltStop})}},
    {"SouthPressRelease", {Ev("SOUTH", "press", {kTiltSouth}), Ev("SOUTH", "release", {kTiltStop})}},
    {"ReleaseTwiceStopsOnce",
     {Ev("EAST", "press", {kPanEast}), Ev("EAST", "release", {kPanStop}), Ev("EAST", "release", {})}},
    {"NorthReleaseOnIdleSendsNothing", {Ev("NORTH", "release", {})}},
    {"RepeatedPressResends",
     {Ev("EAST", "press", {kPanEast}), Ev("EAST", "press", {kPanEast}), Ev("EAST", "release", {kPanStop})}},
    {"ReleaseAfterHostZoomSendsOnlyZoomStop",
     {Mv(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}), Ev("NORTH", "release", {kZoomStop}),
      Mv(0, 0, 0, {})}},
    {"PressAfterHostZoomStopsZoomFirst",
     {Mv(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}), Ev("EAST", "press", {kZoomStop, kPanEast}),
      Ev("EAST", "release", {kPanStop})}},
    {"TiltPressAfterHostZoomStopsZoomFirst",
     {Mv(0, 0, -2400, {F({0x83, 0x45, 0x0D, 0x03})}), Ev("SOUTH", "press", {kZoomStop, kTiltSouth})}},
    {"PressAfterRememberedZoomStopsZoomFirst",
     {Mv(8000, 0, 800, {kPanEast}), Ev("NORTH", "press", {kZoomStop, kTiltNorth}),
      Ev("NORTH", "release", {kTiltStop})}},
    {"ReleaseAfterRememberedZoomSendsBothStops",
     {Mv(8000, 0, 800, {kPanEast}), Ev("EAST", "release", {kZoomStop, kPanStop})}},
    {"HeldNorthThenEastReleaseNorthFirst",
     {Ev("NORTH", "press", {kTiltNorth}), Ev("EAST", "press", {kPanEast}),
      Ev("NORTH", "release", {kPanStop}), Ev("EAST", "release", {})}},
    {"HeldNorthThenEastReleaseEastFirst",
     {Ev("NORTH", "press", {kTiltNorth}), Ev("EAST", "press", {kPanEast}),
      Ev("EAST", "release", {kPanStop}), Ev("NORTH", "release", {})}},
    {"HeldEastThenSouthStopsTilt",
     {Ev("EAST", "press", {kPanEast}), Ev("SOUTH", "press", {kTiltSouth}),
      Ev("EAST", "release", {kTiltStop}), Ev("SOUTH", "release", {})}},
    {"ReleaseOfOtherArrowStops",
     {Ev("WEST", "press", {kPanWest}), Ev("NORTH", "release", {kPanStop})}},
    {"HostStopsAPressedArrow",
     {Ev("EAST", "press", {kPanEast}), Mv(0, 0, 0, {kPanStop}), Ev("EAST", "release", {})}},
    {"ArrowReleaseStopsHostPan",
     {Mv(2000, 0, 0, {F({0x83, 0x45, 0x00, 0x12})}), Ev("WEST", "release", {kPanStop}),
      Mv(0, 0, 0, {})}},
    {"ArrowReleaseStopsHostTilt",
     {Mv(0, -1250, 0, {F({0x83, 0x45, 0x04, 0x18})}), Ev("EAST", "release", {kTiltStop})}},
    {"PressChangesTheStopAfterHostTilt",
     {Mv(0, 2000, 0, {F({0x83, 0x45, 0x03, 0x18})}), Ev("EAST", "press", {kPanEast}),
      Mv(0, 0, 0, {kPanStop})}},
    {"HostPanOverridesHeldArrow",
     {Ev("NORTH", "press", {kTiltNorth}), Mv(-500, 0, 0, {F({0x83, 0x45, 0x01, 0x10})}),
      Ev("NORTH", "release", {kPanStop})}},
    {"ZoomWaitsUntilArrowReleased",
     {Ev("EAST", "press", {kPanEast}), Mv(0, 0, 1200, {kPanStop}),
      Mv(0, 0, 1200, {F({0x83, 0x45, 0x0C, 0x02})}), Ev("EAST", "release", {kZoomStop})}},
    {"MenuDuringArrowLeavesMotion",
     {Ev("EAST", "press", {kPanEast}), Ev("OPEN_MENU", "press", {kOpenMenu}),
      Ev("CLOSE_MENU", "press", {kCloseMenu}), Ev("EAST", "release", {kPanStop})}},
    {"MenuDuringZoomSendsNoZoomStop",
     {Mv(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}), Ev("OPEN_MENU", "press", {kOpenMenu}),
      Mv(0, 0, 0, {kZoomStop})}},
    {"MenuPressRepeats",
     {Ev("OPEN_MENU", "press", {kOpenMenu}), Ev("OPEN_MENU", "press", {kOpenMenu}),
      Ev("OPEN_MENU", "release", {}), Ev("CLOSE_MENU", "press", {kCloseMenu})}},
    {"OtherWordsKeepTheHold",
     {Ev("EAST", "press", {kPanEast}), Ev("EAST", "Release", {}), Ev("east", "release", {}),
      Ev("EAST", "", {}), Ev("", "release", {}), Ev("EAST", "release", {kPanStop})}},
};

class PanelSequence : public DriverFixture, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PanelSequence, SendsExactlyTheseFrames) {
    int call = 0;
    for (const Step &step : GetParam().steps) {
        if (step.isEvent) {
            event(step.id, step.action);
            EXPECT_EQ(take(), step.expected) << "call " << call << ": event(" << step.id << ", "
                                             << step.action << ")";
        } else {
            move(step.pan, step.tilt, step.zoom);
            EXPECT_EQ(take(), step.expected) << "call " << call << ": movePtz(" << step.pan << ", "
                                             << step.tilt << ", " << step.zoom << ")";
        }
        ++call;
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, PanelSequence, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

class PanelEvents : public DriverFixture {};

TEST_F(PanelEvents, FramesCarryTheInstanceAddress) {
    open("<parameter name='address'>170</parameter>");
    event("EAST", "press");
    event("EAST", "release");
    event("OPEN_MENU", "press");
    const Frames expected = {frame(0xAA, {0x83, 0x45, 0x00, 0x16}), frame(0xAA, {0x82, 0x45, 0x02}),
                             frame(0xAA, {0x82, 0x45, 0x29})};
    EXPECT_EQ(take(), expected);
}

TEST_F(PanelEvents, NullArgumentsDoNothing) {
    for (const char *id : kIds) {
        for (const char *action : {"press", "release"}) {
            driver().handleEvent(nullptr, id, action);
            driver().handleEvent(handle, nullptr, action);
            driver().handleEvent(handle, id, nullptr);
        }
    }
    driver().handleEvent(handle, nullptr, nullptr);
    driver().handleEvent(nullptr, nullptr, nullptr);
    EXPECT_TRUE(host.frames.empty());
    // And the instance is as fresh as before.
    move(0, 0, 0);
    EXPECT_TRUE(host.frames.empty());
}

TEST_F(PanelEvents, NullArgumentsKeepAHeldArrow) {
    event("NORTH", "press");
    take();
    driver().handleEvent(handle, "NORTH", nullptr);
    driver().handleEvent(handle, nullptr, "release");
    driver().handleEvent(nullptr, "NORTH", "release");
    EXPECT_TRUE(take().empty());
    event("NORTH", "release");
    EXPECT_EQ(take(), Frames{kTiltStop});
}

TEST_F(PanelEvents, ArrowsMoveThroughTheSameStateAsMovePtz) {
    // The arrow press is the host demand (8000, 0, 0) or its kin, frame for
    // frame, also for what a later call sends.
    struct Arrow {
        const char *id;
        int32_t pan, tilt;
    };
    for (const Arrow &a : {Arrow{"NORTH", 0, 8000}, Arrow{"SOUTH", 0, -8000}, Arrow{"WEST", -8000, 0},
                           Arrow{"EAST", 8000, 0}}) {
        open(nullptr);
        event(a.id, "press");
        event(a.id, "release");
        const Frames byEvent = take();
        open(nullptr);
        move(a.pan, a.tilt, 0);
        move(0, 0, 0);
        EXPECT_EQ(byEvent, take()) << a.id;
    }
}

}  // namespace
}  // namespace jvc_test
