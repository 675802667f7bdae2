// What a session remembers it set moving, and how it stops it, against a
// recording fake driver.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver_session.h"
#include "errors.h"

namespace {

using jvc::ptzhost::DriverApi;
using jvc::ptzhost::DriverSession;
using jvc::ptzhost::FrameOutput;
using jvc::ptzhost::StopOutcome;

// The fake driver: every call is written down and sends one pan stop
// frame, or, while sendBad is set, a frame of badLength bytes.
std::vector<std::string> calls;
// Both are filled in by fakeInit, so sendOne() may run only after a session has called init.
SendFunction sendFrame = nullptr;
void *sendContext = nullptr;
// These outlive a test: one that sets sendBad has to clear it again, or frames in a later test are
// bad too.
bool sendBad = false;
std::int32_t badLength = 0;
// Lends its address as a handle that is not null; the fakes never look at what is behind it.
int instance;

const std::uint8_t kPanStop[] = {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02};

// A bad frame still points at the six good bytes and only claims another length, so it has to be
// refused by its length before anything is read.
void sendOne() { sendFrame(sendContext, kPanStop, sendBad ? badLength : std::int32_t{sizeof kPanStop}); }

DriverInstance *MORLDLL_CALL fakeInit(void *context, void *, const char *, SendFunction send, void *) {
    sendFrame = send;
    sendContext = context;
    return reinterpret_cast<DriverInstance *>(&instance);
}
void MORLDLL_CALL fakeRelease(DriverInstance *) { calls.push_back("release"); }
std::int32_t MORLDLL_CALL fakeMove(DriverInstance *, std::int32_t p, std::int32_t t, std::int32_t z) {
    calls.push_back("move " + std::to_string(p) + " " + std::to_string(t) + " " + std::to_string(z));
    sendOne();
    return 0;
}
std::int32_t MORLDLL_CALL fakeExecute(DriverInstance *, std::int32_t code, std::int32_t value) {
    calls.push_back("exec " + std::to_string(code) + " " + std::to_string(value));
    // A refused command is written down but sends no frame. The step exec(21, 1) in the table
    // relies on this.
    if (code == 21) return MORLDLL_ERR_BAD_COMMAND;
    sendOne();
    return MORLDLL_OK;
}
void MORLDLL_CALL fakeEvent(DriverInstance *, const char *id, const char *action) {
    calls.push_back(std::string("event ") + id + " " + action);
    sendOne();
}

// Only the entries set here may be called by a session in these tests; anything more that it comes
// to call needs a fake as well.
DriverApi fakeApi() {
    DriverApi api;
    api.init = fakeInit;
    api.release = fakeRelease;
    api.movePtz = fakeMove;
    api.execute = fakeExecute;
    api.handleEvent = fakeEvent;
    return api;
}

// For kMove a, b and c are pan, tilt and zoom; for kExec a is the code and b the value; the two
// button kinds use only id.
struct Step {
    enum { kMove, kExec, kPress, kRelease } kind;
    std::int32_t a = 0, b = 0, c = 0;
    const char *id = "";
};

Step move(std::int32_t p, std::int32_t t, std::int32_t z) { return {Step::kMove, p, t, z, ""}; }
Step exec(std::int32_t code, std::int32_t value) { return {Step::kExec, code, value, 0, ""}; }
Step press(const char *id) { return {Step::kPress, 0, 0, 0, id}; }
Step release(const char *id) { return {Step::kRelease, 0, 0, 0, id}; }

// The steps leave the session in some state, and stopCalls is compared exactly. An empty list also
// means that moving() has to be false before the stop.
struct StopCase {
    const char *name;
    std::vector<Step> steps;
    std::vector<std::string> stopCalls;  // what stop() calls, in order
};

// The stop has an order of its own: the move first, then code 19, then 20, whichever started
// first, as BothLensesAndAMove shows by starting them as 20, move, 19. One "move 0 0 0" ends pan,
// tilt and zoom together. Held buttons are released last pressed first, and one pressed twice is
// released once.
const std::vector<StopCase> &stopCases() {
    static const std::vector<StopCase> cases = {
        {"NothingAsked", {}, {}},
        {"MoveStopped", {move(8000, 0, 0), move(0, 0, 0)}, {}},
        {"PanLeftRunning", {move(8000, 0, 0)}, {"move 0 0 0"}},
        {"ZoomLeftRunning", {move(0, 0, -500)}, {"move 0 0 0"}},
        {"LensA", {exec(19, 1000)}, {"exec 19 0"}},
        {"LensBStoppedByItsOwnZero", {exec(20, -1), exec(20, 0)}, {}},
        {"BothLensesAndAMove",
         {exec(20, 5), move(0, 2000, 0), exec(19, -2400)},
         {"move 0 0 0", "exec 19 0", "exec 20 0"}},
        {"HeldButtonReleased", {press("NORTH")}, {"event NORTH release"}},
        {"ReleasedButtonForgotten", {press("NORTH"), release("NORTH")}, {}},
        {"TwoHeldButtonsLastFirst",
         {press("NORTH"), press("EAST")},
         {"event EAST release", "event NORTH release"}},
        {"PressedTwiceReleasedOnce", {press("EAST"), press("EAST")}, {"event EAST release"}},
        {"OtherCommandsMoveNothing", {exec(33, 0), exec(102, 5), exec(21, 1)}, {}},
        {"ARefusedLensDriveMovesNothing", {exec(19, 0)}, {}},
    };
    return cases;
}

class SessionStop : public ::testing::TestWithParam<StopCase> {
protected:
    // The log and the switch are globals, so what an earlier test left in them has to go first.
    void SetUp() override {
        calls.clear();
        sendBad = false;
    }
};

TEST_P(SessionStop, StopsWhatWasLeftMoving) {
    const DriverApi api = fakeApi();
    std::ostringstream out;
    // A null line is the dry line: frames are printed into out and no serial port is needed.
    FrameOutput output(out, nullptr, false);
    DriverSession session(api, "", output);
    for (const Step &step : GetParam().steps) {
        switch (step.kind) {
        case Step::kMove: session.movePtz(step.a, step.b, step.c); break;
        case Step::kExec: session.execute(step.a, step.b); break;
        case Step::kPress: session.handleEvent(step.id, "press"); break;
        case Step::kRelease: session.handleEvent(step.id, "release"); break;
        }
    }
    // Marks the end of the calls made by the steps, so that only those made by stop() are
    // compared.
    const std::size_t before = calls.size();
    EXPECT_EQ(session.moving(), !GetParam().stopCalls.empty());
    const StopOutcome stop = session.stop();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
              GetParam().stopCalls);
    EXPECT_EQ(stop.needed, !GetParam().stopCalls.empty());
    // The fake sends one frame for each of these calls, so both counts have to agree.
    EXPECT_EQ(stop.frames, GetParam().stopCalls.size());
    EXPECT_FALSE(session.moving()) << "nothing is left after a stop that went out";
}

// The case name becomes part of the test name, so it has to be unique and hold only letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Table, SessionStop, ::testing::ValuesIn(stopCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadFrame {
    const char *name;
    std::int32_t length;
    const char *message;
};

// 0 and 17 are the nearest lengths outside 1 to 16. The last one, if believed, would read far past
// the six bytes of the frame.
const BadFrame kBadFrames[] = {
    {"Zero", 0, "a frame of 0 bytes (a frame has 1 to 16)"},
    {"Negative", -1, "a frame of -1 bytes"},
    {"Seventeen", 17, "a frame of 17 bytes (a frame has 1 to 16)"},
    {"Huge", 100000000, "a frame of 100000000 bytes"},
};

class SessionBadFrame : public ::testing::TestWithParam<BadFrame> {
protected:
    void SetUp() override {
        calls.clear();
        sendBad = false;
    }
};

// A frame the driver got wrong is not read, fails the call, and leaves the
// move counted as moving: the stop after it still goes out.
TEST_P(SessionBadFrame, FailsTheCallAndTheStopStillGoesOut) {
    const DriverApi api = fakeApi();
    std::ostringstream out;
    FrameOutput output(out, nullptr, false);
    DriverSession session(api, "", output);
    // From here the fake claims badLength bytes: the move still reaches the driver, but its frame
    // is refused and the call throws.
    sendBad = true;
    badLength = GetParam().length;
    try {
        session.movePtz(8000, 0, 0);
        // Records the failure and goes on, where FAIL() would return with sendBad still set.
        ADD_FAILURE() << "no failure";
    } catch (const jvc::ptzhost::HostError &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
    EXPECT_EQ(out.str(), "") << "nothing of the bad frame is printed";
    EXPECT_TRUE(session.moving());
    sendBad = false;
    const StopOutcome stop = session.stop();
    EXPECT_TRUE(stop.sent) << stop.failure;
    EXPECT_EQ(stop.frames, 1u);
    // Nothing was printed before the stop, so this line is its frame and the whole output.
    EXPECT_EQ(out.str(), "B1 01 01 82 45 02  pan stop\n");
    EXPECT_EQ(stop.words(), "; stopped what was moving (1 frame)");
}

INSTANTIATE_TEST_SUITE_P(Table, SessionBadFrame, ::testing::ValuesIn(kBadFrames),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SessionBadFrame, StopThatFailsSaysWhy) {
    // A plain TEST does not run the SetUp of the fixture that shares its name, so the log is
    // cleared by hand.
    calls.clear();
    const DriverApi api = fakeApi();
    std::ostringstream out;
    FrameOutput output(out, nullptr, false);
    DriverSession session(api, "", output);
    session.execute(19, 400);
    // Set only after the lens drive has started with a good frame, so the stop alone fails.
    sendBad = true;
    badLength = 100;
    // A failed stop does not throw; the reason comes back in the outcome.
    const StopOutcome stop = session.stop();
    // Cleared before the checks, so that later tests get good frames whatever these find.
    sendBad = false;
    EXPECT_TRUE(stop.needed);
    EXPECT_FALSE(stop.sent);
    EXPECT_EQ(stop.words(),
              "; the stop did not go out: the driver handed over a frame of 100 bytes (a frame has "
              "1 to 16)");
    EXPECT_TRUE(session.moving()) << "a lens drive whose stop failed is still running";
}

TEST(StopOutcomeWords, SayWhatTheStopCameTo) {
    EXPECT_EQ(StopOutcome{}.words(), "");
    EXPECT_EQ((StopOutcome{true, true, 2, ""}.words()), "; stopped what was moving (2 frames)");
    // The count outweighs the flag: marked as sent but with 0 frames, the stop is still reported
    // as not gone out.
    EXPECT_EQ((StopOutcome{true, true, 0, ""}.words()),
              "; the stop did not go out: the driver sent no frame for it");
    EXPECT_EQ((StopOutcome{true, false, 0, "line gone"}.words()), "; the stop did not go out: line gone");
}

}  // namespace
