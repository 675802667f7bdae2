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

using namespace frames;

// One pairing, tried on two instances: a fresh one, and one whose pan was
// started by the host with movePtz(2000, 0, 0). After the event a host call
// movePtz(0, 0, 0) shows what motion the event left behind.
struct PairCase {
    // Left empty in the rows and filled in at the end of pairCases().
    std::string name;
    std::string id;
    std::string action;
    // Frames from the event itself, then from the zero demand after it, on an instance that was
    // idle.
    Frames fresh, freshAfter;
    // The same two lists for the instance the host had already set panning.
    Frames moving, movingAfter;
};

// The ids that have an effect; NullArgumentsDoNothing goes through them too.
const char *const kIds[] = {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST"};

// Builds 345 pairings: 12 written out, 6 known ids with 13 other action words (78), and 17 other
// ids with all 15 action words (255). Each one runs in both PanelPairing tests.
std::vector<PairCase> pairCases() {
    // The last two columns show how an event meets a running pan. A menu event leaves it alone, so
    // the later zero demand still sends the pan stop. A NORTH press replaces it with a tilt and
    // sends no pan stop, so the later stop is a tilt stop. An arrow release stops it at once,
    // whichever arrow it names, and the zero demand then has nothing to send.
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
    const char *const otherIds[] = {"open_menu", "Open_Menu", "close_menu", "north",      "South", "west",
                                    "East",      "",          "OPEN",       "OPEN_MENU ", " EAST", "EASTX",
                                    "EAS",       "NORTHEAST", "UP",         "ZOOM_IN",    "MENU"};
    // Words cut short or run on, such as "pres" and "pressed", show up a comparison that stops at
    // the shorter length; the capitalised ones show up a comparison that ignores case.
    const char *const otherActions[] = {"Press",    "PRESS",  "Release", "RELEASE", "",
                                        "pressed",  "press ", " press",  "pres",    "releas",
                                        "released", "click",  "down"};
    for (const char *id : kIds) {
        // The final pan stop is what proves the event was ignored: the host's pan must still be
        // running when the zero demand arrives.
        for (const char *action : otherActions) cases.push_back({"", id, action, {}, {}, {}, {kPanStop}});
    }
    for (const char *id : otherIds) {
        // The two valid action words are paired with the wrong ids as well, so that the id alone
        // has to cause the refusal.
        for (const char *action : {"press", "release"}) {
            cases.push_back({"", id, action, {}, {}, {}, {kPanStop}});
        }
        for (const char *action : otherActions) cases.push_back({"", id, action, {}, {}, {}, {kPanStop}});
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The index keeps names unique once other characters are replaced. Without it, "OPEN_MENU
        // " with "press" and "OPEN_MENU" with " press" would both become OPEN_MENU__press, and
        // gtest does not accept duplicate names.
        std::string name = std::to_string(i) + "_" + cases[i].id + "_" + cases[i].action;
        for (char &c : name) {
            // The cast is needed because isalnum is undefined for negative values other than EOF,
            // which a plain char can hold.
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
    // A zero demand sends a stop for motion still under way and nothing on an idle instance, so
    // its frames reveal the state the event left.
    move(0, 0, 0);
    EXPECT_EQ(take(), c.freshAfter) << "motion left behind";
}

TEST_P(PanelPairing, WhileTheHostPans) {
    const PairCase &c = GetParam();
    move(2000, 0, 0);
    // Drops the host's own pan start, so the next comparison sees just the event's frames.
    take();
    event(c.id.c_str(), c.action.c_str());
    EXPECT_EQ(take(), c.moving);
    move(0, 0, 0);
    EXPECT_EQ(take(), c.movingAfter) << "motion left behind";
}

// ValuesIn copies the cases, so the temporary vector may go away afterwards.
INSTANTIATE_TEST_SUITE_P(IdsAndActions, PanelPairing, ::testing::ValuesIn(pairCases()),
                         [](const auto &info) { return info.param.name; });

// Panel events and host demands, in sequence on one instance.
struct SequenceCase {
    const char *name;
    // Host demands and panel events may be mixed freely, as both act on the same instance.
    std::vector<CallStep> steps;
};

// An arrow press acts like a full-speed demand on one axis and any arrow release like a zero
// demand; the driver does not track which button is held. So with NORTH and then EAST pressed,
// releasing NORTH sends the pan stop, and releasing EAST afterwards sends nothing. In
// ZoomWaitsUntilArrowReleased the first zoom demand has zero pan and tilt, so it stops the held
// arrow; the second starts the zoom, and the arrow's release then stops that zoom. Menu presses
// send their frame and leave pan, tilt and zoom as they were.
const SequenceCase kSequences[] = {
    {"EastPressRelease", {Event("EAST", "press", {kPanEast}), Event("EAST", "release", {kPanStop})}},
    {"WestPressRelease", {Event("WEST", "press", {kPanWest}), Event("WEST", "release", {kPanStop})}},
    {"NorthPressRelease", {Event("NORTH", "press", {kTiltNorth}), Event("NORTH", "release", {kTiltStop})}},
    {"SouthPressRelease", {Event("SOUTH", "press", {kTiltSouth}), Event("SOUTH", "release", {kTiltStop})}},
    {"ReleaseTwiceStopsOnce",
     {Event("EAST", "press", {kPanEast}), Event("EAST", "release", {kPanStop}),
      Event("EAST", "release", {})}},
    {"NorthReleaseOnIdleSendsNothing", {Event("NORTH", "release", {})}},
    {"RepeatedPressResends",
     {Event("EAST", "press", {kPanEast}), Event("EAST", "press", {kPanEast}),
      Event("EAST", "release", {kPanStop})}},
    {"ReleaseAfterHostZoomSendsOnlyZoomStop",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}), Event("NORTH", "release", {kZoomStop}),
      Move(0, 0, 0, {})}},
    {"PressAfterHostZoomStopsZoomFirst",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}), Event("EAST", "press", {kZoomStop, kPanEast}),
      Event("EAST", "release", {kPanStop})}},
    {"TiltPressAfterHostZoomStopsZoomFirst",
     {Move(0, 0, -2400, {F({0x83, 0x45, 0x0D, 0x03})}), Event("SOUTH", "press", {kZoomStop, kTiltSouth})}},
    {"PressAfterRememberedZoomStopsZoomFirst",
     {Move(8000, 0, 800, {kPanEast}), Event("NORTH", "press", {kZoomStop, kTiltNorth}),
      Event("NORTH", "release", {kTiltStop})}},
    {"ReleaseAfterRememberedZoomSendsBothStops",
     {Move(8000, 0, 800, {kPanEast}), Event("EAST", "release", {kZoomStop, kPanStop})}},
    {"HeldNorthThenEastReleaseNorthFirst",
     {Event("NORTH", "press", {kTiltNorth}), Event("EAST", "press", {kPanEast}),
      Event("NORTH", "release", {kPanStop}), Event("EAST", "release", {})}},
    {"HeldNorthThenEastReleaseEastFirst",
     {Event("NORTH", "press", {kTiltNorth}), Event("EAST", "press", {kPanEast}),
      Event("EAST", "release", {kPanStop}), Event("NORTH", "release", {})}},
    {"HeldEastThenSouthStopsTilt",
     {Event("EAST", "press", {kPanEast}), Event("SOUTH", "press", {kTiltSouth}),
      Event("EAST", "release", {kTiltStop}), Event("SOUTH", "release", {})}},
    {"ReleaseOfOtherArrowStops", {Event("WEST", "press", {kPanWest}), Event("NORTH", "release", {kPanStop})}},
    {"HostStopsAPressedArrow",
     {Event("EAST", "press", {kPanEast}), Move(0, 0, 0, {kPanStop}), Event("EAST", "release", {})}},
    {"ArrowReleaseStopsHostPan",
     {Move(2000, 0, 0, {F({0x83, 0x45, 0x00, 0x12})}), Event("WEST", "release", {kPanStop}),
      Move(0, 0, 0, {})}},
    {"ArrowReleaseStopsHostTilt",
     {Move(0, -1250, 0, {F({0x83, 0x45, 0x04, 0x18})}), Event("EAST", "release", {kTiltStop})}},
    {"PressChangesTheStopAfterHostTilt",
     {Move(0, 2000, 0, {F({0x83, 0x45, 0x03, 0x18})}), Event("EAST", "press", {kPanEast}),
      Move(0, 0, 0, {kPanStop})}},
    {"HostPanOverridesHeldArrow",
     {Event("NORTH", "press", {kTiltNorth}), Move(-500, 0, 0, {F({0x83, 0x45, 0x01, 0x10})}),
      Event("NORTH", "release", {kPanStop})}},
    {"ZoomWaitsUntilArrowReleased",
     {Event("EAST", "press", {kPanEast}), Move(0, 0, 1200, {kPanStop}),
      Move(0, 0, 1200, {F({0x83, 0x45, 0x0C, 0x02})}), Event("EAST", "release", {kZoomStop})}},
    {"MenuDuringArrowLeavesMotion",
     {Event("EAST", "press", {kPanEast}), Event("OPEN_MENU", "press", {kOpenMenu}),
      Event("CLOSE_MENU", "press", {kCloseMenu}), Event("EAST", "release", {kPanStop})}},
    {"MenuDuringZoomSendsNoZoomStop",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}), Event("OPEN_MENU", "press", {kOpenMenu}),
      Move(0, 0, 0, {kZoomStop})}},
    {"MenuPressRepeats",
     {Event("OPEN_MENU", "press", {kOpenMenu}), Event("OPEN_MENU", "press", {kOpenMenu}),
      Event("OPEN_MENU", "release", {}), Event("CLOSE_MENU", "press", {kCloseMenu})}},
    {"OtherWordsKeepTheHold",
     {Event("EAST", "press", {kPanEast}), Event("EAST", "Release", {}), Event("east", "release", {}),
      Event("EAST", "", {}), Event("", "release", {}), Event("EAST", "release", {kPanStop})}},
};

class PanelSequence : public DriverFixture, public ::testing::WithParamInterface<SequenceCase> {};

// As the state carries over between steps, a failure in an early step can make later steps of the
// same case fail too.
TEST_P(PanelSequence, SendsExactlyTheseFrames) { run(GetParam().steps); }

INSTANTIATE_TEST_SUITE_P(Sequences, PanelSequence, ::testing::ValuesIn(kSequences),
                         [](const auto &info) { return std::string(info.param.name); });

class PanelEvents : public DriverFixture {};

TEST_F(PanelEvents, FramesCarryTheInstanceAddress) {
    // 170 is 0xAA, which differs from the default address 1, so a frame built with the default
    // would be noticed.
    open("<parameter name='address'>170</parameter>");
    event("EAST", "press");
    event("EAST", "release");
    event("OPEN_MENU", "press");
    // Covers a start, a stop and a menu frame, in the order of the three events.
    const Frames expected = {frame(0xAA, {0x83, 0x45, 0x00, 0x16}), frame(0xAA, {0x82, 0x45, 0x02}),
                             frame(0xAA, {0x82, 0x45, 0x29})};
    EXPECT_EQ(take(), expected);
}

TEST_F(PanelEvents, NullArgumentsDoNothing) {
    for (const char *id : kIds) {
        for (const char *action : {"press", "release"}) {
            // One argument is null at a time, with the other two valid, so each null has to be
            // caught on its own.
            driver().handleEvent(nullptr, id, action);
            driver().handleEvent(handle, nullptr, action);
            driver().handleEvent(handle, id, nullptr);
        }
    }
    driver().handleEvent(handle, nullptr, nullptr);
    driver().handleEvent(nullptr, nullptr, nullptr);
    // Nothing has been taken from the recorder so far, so this one check covers all the calls
    // above.
    EXPECT_TRUE(host.frames.empty());
    // And the instance is as fresh as before.
    move(0, 0, 0);
    EXPECT_TRUE(host.frames.empty());
}

TEST_F(PanelEvents, NullArgumentsKeepAHeldArrow) {
    // Starts a tilt, so that an ignored call can be told from one that stops the motion.
    event("NORTH", "press");
    take();
    driver().handleEvent(handle, "NORTH", nullptr);
    driver().handleEvent(handle, nullptr, "release");
    // Aimed at no instance; the fixture's own must not be stopped in its place.
    driver().handleEvent(nullptr, "NORTH", "release");
    EXPECT_TRUE(take().empty());
    event("NORTH", "release");
    // The tilt stop shows the hold survived the three calls; had one of them ended it, this
    // release would send nothing.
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
        // A new instance for each half, so that neither inherits motion from the half before.
        open(nullptr);
        event(a.id, "press");
        event(a.id, "release");
        // Taken before the second open(), so the two halves are recorded apart.
        const Frames byEvent = take();
        open(nullptr);
        move(a.pan, a.tilt, 0);
        move(0, 0, 0);
        // For EAST both lists are the 0x16 pan start followed by the pan stop.
        EXPECT_EQ(byEvent, take()) << a.id;
    }
}

}  // namespace
}  // namespace jvc_test
