// Discrete commands: every code with the frame it sends or the refusal it
// gets, and what the commands leave alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

// The extremes matter most where a value is negated or narrowed: the magnitude of kMin does not
// fit in int32_t, yet lens A must still answer it with its fastest negative drive.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

using namespace frames;
// A named, typed empty list can stand opposite a one-frame vector in a conditional expression,
// where bare braces are not allowed.
const std::vector<Bytes> kNothing;

// One call of execute with its full outcome. A refusal is written as an error result together with
// an empty list, so a frame sent despite the error fails the row.
struct CommandCase {
    // Becomes part of the GoogleTest name, so it must be unique in its table and hold only
    // letters, digits and underscores.
    const char *name;
    int32_t command;
    int32_t value;
    int32_t result;
    std::vector<Bytes> expected;  // frames of the call: none or one
};

// The lens A rows fit speeds of 400, 800, 1200 and 2400 for codes 0 to 3, the nearest one winning
// and a tie going to the higher. So 599 gives 0 but 600, midway between 400 and 800, gives 1; 1000
// lies midway between 800 and 1200 and gives 2; 1799 is one short of the midpoint 1800 and stays
// at 2. Presets 257 and 355 have the low bytes 1 and 99, so a range check made after narrowing to
// a byte would wrongly accept them.
const CommandCase kCommandCases[] = {
    // Lens A: sign is the direction, the zoom table gives the speed.
    {"LensAPositive1000", MORLDLL_CMD_LENS_A, 1000, MORLDLL_OK, {F({0x83, 0x45, 0x0A, 0x02})}},
    {"LensANegative2400", MORLDLL_CMD_LENS_A, -2400, MORLDLL_OK, {F({0x83, 0x45, 0x09, 0x03})}},
    {"LensAZeroStops", MORLDLL_CMD_LENS_A, 0, MORLDLL_OK, {kLensAStop}},
    {"LensAOneIsSlowest", MORLDLL_CMD_LENS_A, 1, MORLDLL_OK, {F({0x83, 0x45, 0x0A, 0x00})}},
    {"LensAMinusOneIsSlowest", MORLDLL_CMD_LENS_A, -1, MORLDLL_OK, {F({0x83, 0x45, 0x09, 0x00})}},
    {"LensAMidwayTakesHigher", MORLDLL_CMD_LENS_A, 600, MORLDLL_OK, {F({0x83, 0x45, 0x0A, 0x01})}},
    {"LensAJustBelowMidway", MORLDLL_CMD_LENS_A, 599, MORLDLL_OK, {F({0x83, 0x45, 0x0A, 0x00})}},
    {"LensANearest1200", MORLDLL_CMD_LENS_A, -1799, MORLDLL_OK, {F({0x83, 0x45, 0x09, 0x02})}},
    {"LensAMaxIsFastest", MORLDLL_CMD_LENS_A, kMax, MORLDLL_OK, {F({0x83, 0x45, 0x0A, 0x03})}},
    {"LensAMinIsFastest", MORLDLL_CMD_LENS_A, kMin, MORLDLL_OK, {F({0x83, 0x45, 0x09, 0x03})}},
    // Lens B: only the sign counts.
    {"LensBPositive5", MORLDLL_CMD_LENS_B, 5, MORLDLL_OK, {kLensBPositive}},
    {"LensBPositive1", MORLDLL_CMD_LENS_B, 1, MORLDLL_OK, {kLensBPositive}},
    {"LensBPositiveMax", MORLDLL_CMD_LENS_B, kMax, MORLDLL_OK, {kLensBPositive}},
    {"LensBNegative1", MORLDLL_CMD_LENS_B, -1, MORLDLL_OK, {kLensBNegative}},
    {"LensBNegativeMin", MORLDLL_CMD_LENS_B, kMin, MORLDLL_OK, {kLensBNegative}},
    {"LensBZeroStops", MORLDLL_CMD_LENS_B, 0, MORLDLL_OK, {kLensBStop}},
    // Switch A: one frame for off and on; the value is ignored.
    {"SwitchAOff", MORLDLL_CMD_SWITCH_A_OFF, 0, MORLDLL_OK, {kSwitchA}},
    {"SwitchAOffValueMin", MORLDLL_CMD_SWITCH_A_OFF, kMin, MORLDLL_OK, {kSwitchA}},
    {"SwitchAOn", MORLDLL_CMD_SWITCH_A_ON, 1, MORLDLL_OK, {kSwitchA}},
    {"SwitchAOnValueMax", MORLDLL_CMD_SWITCH_A_ON, kMax, MORLDLL_OK, {kSwitchA}},
    // Switch B: seven bytes with the seven-byte marker 0x83, F = 00 / 01.
    {"SwitchBOff", MORLDLL_CMD_SWITCH_B_OFF, 0, MORLDLL_OK, {kSwitchBOff}},
    {"SwitchBOffValueOne", MORLDLL_CMD_SWITCH_B_OFF, 1, MORLDLL_OK, {kSwitchBOff}},
    {"SwitchBOffValueMax", MORLDLL_CMD_SWITCH_B_OFF, kMax, MORLDLL_OK, {kSwitchBOff}},
    {"SwitchBOn", MORLDLL_CMD_SWITCH_B_ON, 1, MORLDLL_OK, {kSwitchBOn}},
    {"SwitchBOnValueZero", MORLDLL_CMD_SWITCH_B_ON, 0, MORLDLL_OK, {kSwitchBOn}},
    {"SwitchBOnValueMin", MORLDLL_CMD_SWITCH_B_ON, kMin, MORLDLL_OK, {kSwitchBOn}},
    // Preset 1: group 0x42, N is the preset number, 1..99 only.
    {"Preset1First", MORLDLL_CMD_PRESET_1, 1, MORLDLL_OK, {F({0x83, 0x42, 0x00, 0x01})}},
    {"Preset1Twelve", MORLDLL_CMD_PRESET_1, 12, MORLDLL_OK, {F({0x83, 0x42, 0x00, 0x0C})}},
    {"Preset1Last", MORLDLL_CMD_PRESET_1, 99, MORLDLL_OK, {F({0x83, 0x42, 0x00, 0x63})}},
    {"Preset1Zero", MORLDLL_CMD_PRESET_1, 0, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1Hundred", MORLDLL_CMD_PRESET_1, 100, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1MinusOne", MORLDLL_CMD_PRESET_1, -1, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1Of256", MORLDLL_CMD_PRESET_1, 256, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1Of257NotTakenFor1", MORLDLL_CMD_PRESET_1, 257, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1Of355NotTakenFor99", MORLDLL_CMD_PRESET_1, 355, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1Of65537", MORLDLL_CMD_PRESET_1, 65537, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1Min", MORLDLL_CMD_PRESET_1, kMin, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1Max", MORLDLL_CMD_PRESET_1, kMax, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset1MinPlusOne", MORLDLL_CMD_PRESET_1, kMin + 1, MORLDLL_ERR_PRESET_RANGE, {}},
    // Preset 2: group 0x45, command 0x28, the same range.
    {"Preset2First", MORLDLL_CMD_PRESET_2, 1, MORLDLL_OK, {F({0x83, 0x45, 0x28, 0x01})}},
    {"Preset2Twelve", MORLDLL_CMD_PRESET_2, 12, MORLDLL_OK, {F({0x83, 0x45, 0x28, 0x0C})}},
    {"Preset2Last", MORLDLL_CMD_PRESET_2, 99, MORLDLL_OK, {F({0x83, 0x45, 0x28, 0x63})}},
    {"Preset2Zero", MORLDLL_CMD_PRESET_2, 0, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset2Hundred", MORLDLL_CMD_PRESET_2, 100, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset2MinusOne", MORLDLL_CMD_PRESET_2, -1, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset2Of257NotTakenFor1", MORLDLL_CMD_PRESET_2, 257, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset2Min", MORLDLL_CMD_PRESET_2, kMin, MORLDLL_ERR_PRESET_RANGE, {}},
    {"Preset2Max", MORLDLL_CMD_PRESET_2, kMax, MORLDLL_ERR_PRESET_RANGE, {}},
    // Preset 3: accepted with any value, sends nothing.
    {"Preset3Zero", MORLDLL_CMD_PRESET_3, 0, MORLDLL_OK, {}},
    {"Preset3One", MORLDLL_CMD_PRESET_3, 1, MORLDLL_OK, {}},
    {"Preset3Hundred", MORLDLL_CMD_PRESET_3, 100, MORLDLL_OK, {}},
    {"Preset3Min", MORLDLL_CMD_PRESET_3, kMin, MORLDLL_OK, {}},
    {"Preset3Max", MORLDLL_CMD_PRESET_3, kMax, MORLDLL_OK, {}},
    // Codes outside the table, next to known ones and at the extremes.
    {"Code0", 0, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code1", 1, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code18", 18, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code21", 21, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code31", 31, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code36", 36, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code101", 101, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code105", 105, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"CodeMinusOne", -1, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"CodeMinus19", -19, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"CodeMinus102", -102, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"CodeMin", kMin, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    {"CodeMax", kMax, 1, MORLDLL_ERR_BAD_COMMAND, {}},
    // Codes whose low byte is a known code: compared in full, never truncated.
    {"Code275NotTakenForLensA", 275, 1000, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code276NotTakenForLensB", 276, 5, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code288NotTakenForSwitchA", 288, 0, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code291NotTakenForSwitchB", 291, 0, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code358NotTakenForPreset1", 358, 5, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code359NotTakenForPreset2", 359, 5, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code360NotTakenForPreset3", 360, 5, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code65555NotTakenForLensA", 65536 + 19, 1000, MORLDLL_ERR_BAD_COMMAND, {}},
    {"CodeMinus237NotTakenForLensA", 19 - 256, 1000, MORLDLL_ERR_BAD_COMMAND, {}},
    {"CodeHighBitPlus102", kMin + 102, 5, MORLDLL_ERR_BAD_COMMAND, {}},
    // An unknown code is refused as such even with a preset number out of range.
    {"Code358WithPresetZero", 358, 0, MORLDLL_ERR_BAD_COMMAND, {}},
    {"Code101WithPreset257", 101, 257, MORLDLL_ERR_BAD_COMMAND, {}},
};

// Joins the driver fixture with the table row. GoogleTest builds a new fixture object for each row
// and test, so no row sees what another one sent.
class CommandTable : public DriverFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, ResultAndFrame) {
    const CommandCase &c = GetParam();
    EXPECT_EQ(execute(c.command, c.value), c.result);
    // The comparison covers count and bytes, so a doubled frame fails as surely as a wrong one.
    EXPECT_EQ(take(), c.expected) << "execute(" << c.command << ", " << c.value << ")";
}

TEST_P(CommandTable, SameOnAFreshCallAfterAMovement) {
    // A command's frame does not depend on what the motion state holds.
    const CommandCase &c = GetParam();
    // This leaves a pan running with a zoom requested beside it, so both kinds of motion state are
    // in play when the command arrives.
    move(8000, 0, 800);
    // Drops the movement's own frame, so that the comparison below sees the command's output
    // alone.
    take();
    EXPECT_EQ(execute(c.command, c.value), c.result);
    EXPECT_EQ(take(), c.expected);
}

// The generator uses the row's name instead of an index, so a failure names its case and a filter
// keeps working when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Codes, CommandTable, ::testing::ValuesIn(kCommandCases),
                         [](const auto &info) { return std::string(info.param.name); });

class Commands : public DriverFixture {};

TEST_F(Commands, EveryCodeOutsideTheTableIsRefusedSilently) {
    // Built from the public constants, so a command added to the driver has to be added here too,
    // or the sweep reports it as accepted.
    const std::set<int32_t> known = {
        MORLDLL_CMD_LENS_A,      MORLDLL_CMD_LENS_B,       MORLDLL_CMD_SWITCH_A_OFF,
        MORLDLL_CMD_SWITCH_A_ON, MORLDLL_CMD_SWITCH_B_OFF, MORLDLL_CMD_SWITCH_B_ON,
        MORLDLL_CMD_PRESET_1,    MORLDLL_CMD_PRESET_2,     MORLDLL_CMD_PRESET_3};
    std::vector<int32_t> codes;
    // The plain sweep covers the gaps between known codes and the negative codes near zero.
    for (int32_t code = -1100; code <= 5000; ++code) codes.push_back(code);
    for (int32_t low : known) {
        // The same low byte under every value of each higher byte.
        for (uint32_t high = 0; high < 0x100; ++high) {
            // For lens A, code 19, a high value of 1 gives 0x01000013, then 65555, then 275. The
            // shift is done unsigned because 0xFF << 24 does not fit in int32_t; the cast then
            // yields negative codes.
            codes.push_back(static_cast<int32_t>((high << 24) | static_cast<uint32_t>(low)));
            codes.push_back(static_cast<int32_t>((high << 16) | static_cast<uint32_t>(low)));
            codes.push_back(static_cast<int32_t>((high << 8) | static_cast<uint32_t>(low)));
        }
    }
    codes.push_back(kMin);
    codes.push_back(kMax);
    for (int32_t code : codes) {
        // Known codes do turn up in the list, from the plain sweep and from a high value of 0, and
        // are passed over.
        if (known.count(code) != 0) continue;
        // The values 1, 12 and 99 are valid presets, so a refusal there can only come from the
        // code itself.
        for (int32_t value : {kMin, -1, 0, 1, 12, 99, kMax}) {
            // Stopping at the first failure avoids thousands of messages from one cause.
            ASSERT_EQ(execute(code, value), MORLDLL_ERR_BAD_COMMAND) << code << ", " << value;
        }
    }
    // Nothing empties the record during the sweep, so this one check at the end covers every call.
    EXPECT_TRUE(host.frames.empty());
}

TEST_F(Commands, PresetRangeIsExactlyOneToNinetyNine) {
    for (int32_t command : {MORLDLL_CMD_PRESET_1, MORLDLL_CMD_PRESET_2}) {
        // The two preset commands differ only in these two bytes: 0x42 0x00 for the first and 0x45
        // 0x28 for the second.
        const int group = command == MORLDLL_CMD_PRESET_1 ? 0x42 : 0x45;
        const int code = command == MORLDLL_CMD_PRESET_1 ? 0x00 : 0x28;
        // The sweep is wide enough to include numbers whose low byte looks valid: 257 to 355 above
        // the range and -255 to -157 below it.
        for (int32_t n = -300; n <= 600; ++n) {
            const bool inRange = n >= 1 && n <= 99;
            ASSERT_EQ(execute(command, n), inRange ? MORLDLL_OK : MORLDLL_ERR_PRESET_RANGE)
                << command << ", " << n;
            const std::vector<Bytes> expected =
                inRange ? std::vector<Bytes>{F({0x83, group, code, n})} : kNothing;
            // Taking the frames in each round also clears them, so a stray frame is reported for
            // the number that caused it.
            ASSERT_EQ(take(), expected) << command << ", " << n;
        }
    }
}

TEST_F(Commands, SwitchAOffAndOnAreByteIdentical) {
    execute(MORLDLL_CMD_SWITCH_A_OFF, 0);
    execute(MORLDLL_CMD_SWITCH_A_ON, 0);
    // Both frames must exist before they are indexed, hence the fatal check.
    ASSERT_EQ(host.frames.size(), 2u);
    EXPECT_EQ(host.frames[0].bytes, host.frames[1].bytes);
}

TEST_F(Commands, SwitchBIsHandedOverWithLengthSeven) {
    execute(MORLDLL_CMD_SWITCH_B_ON, 0);
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0].bytes.size(), 7u);
    // Index 3 follows the two fixed leading bytes and the address. Six-byte frames such as the
    // lens B ones carry 0x82 there.
    EXPECT_EQ(host.frames[0].bytes[3], 0x83) << "seven-byte frames carry the seven-byte marker";
}

TEST_F(Commands, FramesCarryTheInstanceAddress) {
    // 170 is 0xAA, with the top bit set, so an address handled as a signed byte would show up in
    // the frames.
    open("<parameter name='address'>170</parameter>");
    execute(MORLDLL_CMD_LENS_B, 1);
    execute(MORLDLL_CMD_SWITCH_B_OFF, 0);
    execute(MORLDLL_CMD_PRESET_1, 7);
    const std::vector<Bytes> expected = {frame(0xAA, {0x82, 0x45, 0x07}),
                                         frame(0xAA, {0x83, 0x45, 0x11, 0x00}),
                                         frame(0xAA, {0x83, 0x42, 0x00, 0x07})};
    EXPECT_EQ(take(), expected);
}

// Lens drives and the other commands leave the continuous-motion state alone.
struct StateCase {
    const char *name;
    // Steps run in order on one instance. Each lists the frames that it alone must send, and a
    // refused command also names its error code.
    std::vector<CallStep> steps;
};

// The state cannot be read directly, so a closing Move(0, 0, 0) reveals it: a running axis answers
// with its stop frame, an idle one with nothing. In the first case the second zero move is silent
// because the first has already cleared the pan. In the last case the zoom of 1200 waits behind
// the pan; the lens drive must not release it, the next move sends only the pan stop, and the move
// after that starts the zoom with speed 2.
const StateCase kStateCases[] = {
    {"PanThenLensAStillStopsPan",
     {Move(8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}),
      Exec(MORLDLL_CMD_LENS_A, 1000, {F({0x83, 0x45, 0x0A, 0x02})}), Move(0, 0, 0, {kPanStop}),
      Move(0, 0, 0, {})}},
    {"PanThenLensAStopStillStopsPan",
     {Move(8000, 0, 0, {F({0x83, 0x45, 0x00, 0x16})}), Exec(MORLDLL_CMD_LENS_A, 0, {kLensAStop}),
      Move(0, 0, 0, {kPanStop})}},
    {"TiltThenLensBStillStopsTilt",
     {Move(0, -5000, 0, {F({0x83, 0x45, 0x04, 0x1E})}), Exec(MORLDLL_CMD_LENS_B, -1, {kLensBNegative}),
      Move(0, 0, 0, {kTiltStop})}},
    {"TiltThenPanStopCodeUnchangedByLens",
     {Move(0, 8000, 0, {F({0x83, 0x45, 0x03, 0x1E})}),
      Exec(MORLDLL_CMD_LENS_A, -400, {F({0x83, 0x45, 0x09, 0x00})}),
      Exec(MORLDLL_CMD_LENS_B, 0, {kLensBStop}), Move(0, 0, 0, {kTiltStop})}},
    {"ZoomThenLensAStillStopsZoom",
     {Move(0, 0, 800, {F({0x83, 0x45, 0x0C, 0x01})}),
      Exec(MORLDLL_CMD_LENS_A, 2400, {F({0x83, 0x45, 0x0A, 0x03})}), Move(0, 0, 0, {kZoomStop})}},
    {"LensAOnFreshInstanceLeavesItIdle",
     {Exec(MORLDLL_CMD_LENS_A, 1000, {F({0x83, 0x45, 0x0A, 0x02})}), Move(0, 0, 0, {})}},
    {"EveryAcceptedCommandLeavesItIdle",
     {Exec(MORLDLL_CMD_LENS_B, 1, {kLensBPositive}), Exec(MORLDLL_CMD_SWITCH_A_ON, 0, {kSwitchA}),
      Exec(MORLDLL_CMD_SWITCH_B_ON, 0, {kSwitchBOn}),
      Exec(MORLDLL_CMD_PRESET_1, 5, {F({0x83, 0x42, 0x00, 0x05})}),
      Exec(MORLDLL_CMD_PRESET_2, 5, {F({0x83, 0x45, 0x28, 0x05})}), Exec(MORLDLL_CMD_PRESET_3, 5, {}),
      Move(0, 0, 0, {})}},
    {"RefusalsLeaveMotionRunning",
     {Move(2000, 0, 0, {F({0x83, 0x45, 0x00, 0x12})}), Exec(21, 0, {}, MORLDLL_ERR_BAD_COMMAND),
      Exec(MORLDLL_CMD_PRESET_1, 0, {}, MORLDLL_ERR_PRESET_RANGE),
      Exec(275, 1000, {}, MORLDLL_ERR_BAD_COMMAND), Move(0, 0, 0, {kPanStop})}},
    {"LensDirectionChangeSendsNoStop",
     {Exec(MORLDLL_CMD_LENS_A, 1000, {F({0x83, 0x45, 0x0A, 0x02})}),
      Exec(MORLDLL_CMD_LENS_A, -1000, {F({0x83, 0x45, 0x09, 0x02})}),
      Exec(MORLDLL_CMD_LENS_B, 1, {kLensBPositive}), Exec(MORLDLL_CMD_LENS_B, -1, {kLensBNegative})}},
    {"LensRepeatsItsFrame",
     {Exec(MORLDLL_CMD_LENS_A, 1000, {F({0x83, 0x45, 0x0A, 0x02})}),
      Exec(MORLDLL_CMD_LENS_A, 1000, {F({0x83, 0x45, 0x0A, 0x02})}),
      Exec(MORLDLL_CMD_LENS_A, 0, {kLensAStop}), Exec(MORLDLL_CMD_LENS_A, 0, {kLensAStop})}},
    {"LensDoesNotStartAWaitingZoom",
     {Move(2000, 0, 1200, {F({0x83, 0x45, 0x00, 0x12})}),
      Exec(MORLDLL_CMD_LENS_A, 1200, {F({0x83, 0x45, 0x0A, 0x02})}), Move(0, 0, 1200, {kPanStop}),
      Move(0, 0, 1200, {F({0x83, 0x45, 0x0C, 0x02})})}},
};

class CommandState : public DriverFixture, public ::testing::WithParamInterface<StateCase> {};

// The fixture's run carries out the steps, so a new sequence needs only a new table entry.
TEST_P(CommandState, SendsExactlyTheseFrames) { run(GetParam().steps); }

INSTANTIATE_TEST_SUITE_P(Sequences, CommandState, ::testing::ValuesIn(kStateCases),
                         [](const auto &info) { return std::string(info.param.name); });

// A host whose transmit function reports failure.
int32_t failingSend(void *context, const uint8_t *, int32_t) {
    // The context here is a plain int counter and not a RecordingHost, so this function may be
    // registered only with a pointer to an int.
    ++*static_cast<int *>(context);
    return -1;
}

TEST_F(Commands, ResultIgnoresWhatTheSendFunctionReturns) {
    int calls = 0;
    // A second instance beside the fixture's own. It is made with null parameter text, and as the
    // fixture does not know it, the test has to release it.
    DriverInstance *failing = driver().init(&calls, nullptr, nullptr, &failingSend, nullptr);
    ASSERT_NE(failing, nullptr);
    EXPECT_EQ(driver().execute(failing, MORLDLL_CMD_LENS_A, 1000), MORLDLL_OK);
    EXPECT_EQ(driver().execute(failing, MORLDLL_CMD_SWITCH_B_OFF, 0), MORLDLL_OK);
    EXPECT_EQ(driver().execute(failing, MORLDLL_CMD_PRESET_2, 99), MORLDLL_OK);
    // Three calls show that an earlier failure does not keep later commands from being sent.
    EXPECT_EQ(calls, 3);
    driver().release(failing);
}

TEST_F(Commands, NullHandleIsRefusedAndSendsNothing) {
    // Reuses the whole table, so rows that would succeed or fail on the preset range are included:
    // a null handle gives the bad-command result before either is considered.
    for (const CommandCase &c : kCommandCases) {
        // Hosts may test just the sign of the result, so that is checked apart from the exact
        // code.
        EXPECT_LT(driver().execute(nullptr, c.command, c.value), 0) << c.name;
        EXPECT_EQ(driver().execute(nullptr, c.command, c.value), MORLDLL_ERR_BAD_COMMAND) << c.name;
    }
    // The fixture's own instance is still open, so this also shows that a null handle does not
    // fall back to it.
    EXPECT_TRUE(host.frames.empty());
}

}  // namespace
}  // namespace jvc_test
