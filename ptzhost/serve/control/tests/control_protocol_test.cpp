// The control protocol's reading of command lines and camera actions.
#include <gtest/gtest.h>

#include <utility>

#include "control_protocol.h"
#include "errors.h"

namespace jvc::ptzhost::serve {
namespace {

// The button names handed to the parser in these tests; "UP" is left out, which the UnknownButton
// case relies on.
const std::vector<std::string> kButtons = {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST"};

struct RequestCase {
    // Becomes part of the test's name, so it must be unique within its table and hold only
    // letters, digits and underscores, as GoogleTest demands of parameter names.
    const char *name;
    std::string line;
    RequestKind kind;
    std::string camera;
    std::vector<std::string> words;
    std::int32_t milliseconds;
    std::string token;
};

class RequestTest : public ::testing::TestWithParam<RequestCase> {};

// Every field is compared, including those the command doesn't use, so a value that strays into
// another command's field fails the test.
TEST_P(RequestTest, ReadsTheLine) {
    const RequestCase &c = GetParam();
    const Request request = parseRequest(c.line);
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.camera, c.camera);
    EXPECT_EQ(request.words, c.words);
    EXPECT_EQ(request.milliseconds, c.milliseconds);
    EXPECT_EQ(request.token, c.token);
}

// The lines go straight to parseRequest without a LineSplitter, which is why some carry their own
// '\r'. LeaseOff and LeaseLongest are the two ends of the accepted range, 0 and 3600000. In
// ExecPresetName the word "door" comes out unchanged, since preset names are resolved later, by
// resolveAction.
const RequestCase kRequests[] = {
    {"Press", "@lobby press EAST", RequestKind::kAction, "lobby", {"press", "EAST"}, 0, ""},
    {"Move", "@lobby move 8000 0 0", RequestKind::kAction, "lobby", {"move", "8000", "0", "0"}, 0, ""},
    {"ExecPresetName",
     "@lobby exec preset1 door",
     RequestKind::kAction,
     "lobby",
     {"exec", "preset1", "door"},
     0,
     ""},
    {"ExtraSpaces",
     "  @hall   tap  NORTH   300  ",
     RequestKind::kAction,
     "hall",
     {"tap", "NORTH", "300"},
     0,
     ""},
    {"CarriageReturn", "@lobby release EAST\r", RequestKind::kAction, "lobby", {"release", "EAST"}, 0, ""},
    {"Tabs", "@lobby\tpress\tWEST", RequestKind::kAction, "lobby", {"press", "WEST"}, 0, ""},
    {"Cameras", "cameras", RequestKind::kCameras, "", {}, 0, ""},
    {"Lease", "lease 500", RequestKind::kLease, "", {}, 500, ""},
    {"LeaseOff", "lease 0", RequestKind::kLease, "", {}, 0, ""},
    {"LeaseLongest", "lease 3600000", RequestKind::kLease, "", {}, 3600000, ""},
    {"Ping", "ping", RequestKind::kPing, "", {}, 0, ""},
    {"Subscribe", "subscribe", RequestKind::kSubscribe, "", {}, 0, ""},
    {"Auth", "auth s3cret-Token", RequestKind::kAuth, "", {}, 0, "s3cret-Token"},
    {"Help", "help", RequestKind::kHelp, "", {}, 0, ""},
    {"Version", " version ", RequestKind::kVersion, "", {}, 0, ""},
    {"Status", "status", RequestKind::kStatus, "", {}, 0, ""},
    {"Stop", "stop\r", RequestKind::kStop, "", {}, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Lines, RequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto &info) { return std::string(info.param.name); });

struct RefusedCase {
    const char *name;
    std::string line;
    // Searched for within the message, so a row can pin down the telling part and leave the rest
    // of the wording free.
    std::string why;  // a part of the reason
};

class RefusedRequestTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequestTest, SaysWhy) {
    const RefusedCase &c = GetParam();
    try {
        parseRequest(c.line);
        // FAIL() records the failure and returns from the function, so it doesn't run into the
        // catch below. An exception of another type isn't caught here and fails the test too.
        FAIL() << "accepted: " << c.line;
    } catch (const ProtocolError &e) {
        EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
}

// Each row breaks one rule of parseRequest. The NulByte row gives the length 5 explicitly, because
// a string built from the literal alone would stop at the NUL and read as a valid "ping". TooLong
// is one byte over the limit; its partner at exactly the limit is ALineOfExactlyTheLimitIsRead.
const RefusedCase kRefused[] = {
    {"Empty", "", "empty line"},
    {"Blank", "   ", "empty line"},
    {"Unknown", "jump", "unknown command 'jump'"},
    {"AtAlone", "@", "unknown command '@'"},
    {"NoAction", "@lobby", "@lobby: missing action"},
    {"LeaseWithoutNumber", "lease", "usage: lease MS"},
    {"LeaseNotANumber", "lease soon", "'soon' is not a number"},
    {"LeaseNegative", "lease -5", "'-5' is not a number"},
    {"LeaseTooLong", "lease 3600001", "from 0 to 3600000"},
    {"LeaseHuge", "lease 99999999999999", "is not a number"},
    {"CamerasWithArgument", "cameras all", "usage: cameras"},
    {"PingWithArgument", "ping pong", "usage: ping"},
    {"AuthWithoutToken", "auth", "usage: auth TOKEN"},
    {"StopWithArgument", "stop lobby", "usage: stop"},
    {"HelpWithArgument", "help me", "usage: help"},
    {"UnknownListsTheCommands", "jump",
     "(@NAME ACTION, auth TOKEN, cameras, help, lease MS, ping, status, stop, subscribe, version)"},
    {"ControlCharacter", std::string("ping\x01"), "control character"},
    {"NulByte", std::string("ping\0", 5), "control character"},
    {"TooLong", std::string(kMaxCommandLine + 1, 'x'), "longer than 4096 bytes"},
};

INSTANTIATE_TEST_SUITE_P(Lines, RefusedRequestTest, ::testing::ValuesIn(kRefused),
                         [](const auto &info) { return std::string(info.param.name); });

struct SplitCase {
    const char *name;
    // Each chunk is one call of feed, so the place where a row cuts its text is part of what it
    // tests.
    std::vector<std::string> chunks;  // as they arrive
    bool finish;                      // the input ends after them
    std::vector<LineSplitter::Piece> pieces;
};

class LineSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(LineSplitterTest, CutsTheInputIntoLines) {
    const SplitCase &c = GetParam();
    // One splitter serves all chunks of a row, since the state carried from one feed to the next
    // is what the split rows are about.
    LineSplitter splitter;
    std::vector<LineSplitter::Piece> pieces;
    for (const std::string &chunk : c.chunks) {
        for (auto &piece : splitter.feed(chunk)) pieces.push_back(piece);
    }
    if (c.finish) {
        for (auto &piece : splitter.finish()) pieces.push_back(piece);
    }
    EXPECT_EQ(pieces, c.pieces);
}

using Piece = LineSplitter::Piece;
// Must stay above kSplits: objects at namespace scope in one file are initialised in the order
// they are defined, and the table copies this string.
const std::string kLongLine(kMaxCommandLine + 1, 'x');
// In BothSplitAcrossReads the "\n" that opens the second chunk belongs to the "\r" before it and
// ends no line of its own. In ATooLongLineIsToldOnce the first chunk yields the tooLong piece at
// its 4097th byte, the second is swallowed whole, and the "\n" of the third ends the skipping so
// that "ping" is read. AnUnfinishedLineWaits expects nothing, as finish isn't called.
const SplitCase kSplits[] = {
    {"NewLines", {"ping\ncameras\n"}, false, {Piece{false, "ping"}, Piece{false, "cameras"}}},
    {"CarriageReturns", {"ping\rcameras\r"}, false, {Piece{false, "ping"}, Piece{false, "cameras"}}},
    {"Both", {"ping\r\ncameras\r\n"}, false, {Piece{false, "ping"}, Piece{false, "cameras"}}},
    {"BothSplitAcrossReads",
     {"ping\r", "\ncameras\r", "\n"},
     false,
     {Piece{false, "ping"}, Piece{false, "cameras"}}},
    {"BlankLinesAreDropped", {"\n\r\n\r\r  \t\nping\n\n"}, false, {Piece{false, "ping"}}},
    {"AnUnfinishedLineWaits", {"pi", "ng"}, false, {}},
    {"TheEndFinishesTheLastLine", {"ping\nstat", "us"}, true, {Piece{false, "ping"}, Piece{false, "status"}}},
    {"TheEndAfterALineEndAddsNothing", {"ping\n"}, true, {Piece{false, "ping"}}},
    {"ALineOfTheLimit",
     {std::string(kMaxCommandLine, 'y') + "\n"},
     false,
     {Piece{false, std::string(kMaxCommandLine, 'y')}}},
    {"ATooLongLineIsToldOnce",
     {kLongLine, kLongLine, "\nping\n"},
     false,
     {Piece{true, ""}, Piece{false, "ping"}}},
    {"ATooLongLineEndsAtACarriageReturn",
     {kLongLine + "\rping\r"},
     false,
     {Piece{true, ""}, Piece{false, "ping"}}},
};

INSTANTIATE_TEST_SUITE_P(Input, LineSplitterTest, ::testing::ValuesIn(kSplits),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(HelpTest, NamesEveryCommand) {
    // The leading "\n" gives the first help line a line start like the others. Searching for "\n"
    // plus the command then matches only at the start of a line; without it, "lease" would be
    // found inside "release ID" even if its own line were gone.
    std::string help = "\n";
    for (const std::string &line : helpLines()) help += line + "\n";
    for (const char *command :
         {"@NAME", "auth", "cameras", "help", "lease", "ping", "status", "stop", "subscribe", "version"})
        EXPECT_NE(help.find(std::string("\n") + command), std::string::npos) << command;
}

TEST(RequestTest, ALineOfExactlyTheLimitIsRead) {
    // "@lobby press " is 13 bytes, so the button name fills the line to exactly 4096. Only the
    // reading is tested: whether such a button exists is a question for resolveAction.
    const std::string line = "@lobby press " + std::string(kMaxCommandLine - 13, 'E');
    EXPECT_EQ(parseRequest(line).kind, RequestKind::kAction);
}

// presetNumbers is left as CameraConfig sets it; the tests of the preset range set it to 1 to 99
// on their own copy. The order of the presets matters too, because the refusal for an unknown one
// lists them as "door, desk".
CameraConfig lobby() {
    CameraConfig camera;
    camera.name = "lobby";
    camera.address = 3;
    camera.presets = {{"door", 5}, {"desk", 12}};
    return camera;
}

struct ActionCase {
    const char *name;
    std::vector<std::string> words;
    ActionKind kind;
    // Filled for exec rows; the other kinds expect 0 in both, so the test also shows that these
    // fields stay at zero for press, release, tap and move.
    std::int32_t code, value;
    std::string id;
    std::int32_t milliseconds;
};

class ResolveActionTest : public ::testing::TestWithParam<ActionCase> {};

TEST_P(ResolveActionTest, GivesTheAction) {
    const ActionCase &c = GetParam();
    const Action action = resolveAction(lobby(), c.words, kButtons);
    EXPECT_EQ(action.kind, c.kind);
    EXPECT_EQ(action.code, c.code);
    EXPECT_EQ(action.value, c.value);
    EXPECT_EQ(action.id, c.id);
    EXPECT_EQ(action.milliseconds, c.milliseconds);
}

// PresetByName and PresetByNumber differ only in the value, 5 from the lobby's "door" and 7 as
// typed, which shows that a name is replaced before the parser sees it. TapDefault has no time and
// expects 200 ms; TapLongest is the last time allowed under kMaxTapMilliseconds.
const ActionCase kActions[] = {
    {"Press", {"press", "EAST"}, ActionKind::kPress, 0, 0, "EAST", 0},
    {"Release", {"release", "EAST"}, ActionKind::kRelease, 0, 0, "EAST", 0},
    {"Tap", {"tap", "NORTH", "300"}, ActionKind::kTap, 0, 0, "NORTH", 300},
    {"TapDefault", {"tap", "OPEN_MENU"}, ActionKind::kTap, 0, 0, "OPEN_MENU", 200},
    {"TapLongest", {"tap", "NORTH", "60000"}, ActionKind::kTap, 0, 0, "NORTH", 60000},
    {"Move", {"move", "8000", "0", "0"}, ActionKind::kMove, 0, 0, "", 0},
    {"PresetByName", {"exec", "preset1", "door"}, ActionKind::kExecute, 102, 5, "", 0},
    {"Preset2ByName", {"exec", "preset2", "desk"}, ActionKind::kExecute, 103, 12, "", 0},
    {"PresetByNumber", {"exec", "preset1", "7"}, ActionKind::kExecute, 102, 7, "", 0},
    {"LensA", {"exec", "lens-a", "-1200"}, ActionKind::kExecute, 19, -1200, "", 0},
    {"SwitchOn", {"exec", "switch-a", "on"}, ActionKind::kExecute, 33, 0, "", 0},
    {"ByCode", {"exec", "34", "0"}, ActionKind::kExecute, 34, 0, "", 0},
};

INSTANTIATE_TEST_SUITE_P(Actions, ResolveActionTest, ::testing::ValuesIn(kActions),
                         [](const auto &info) { return std::string(info.param.name); });

class RefusedActionTest : public ::testing::TestWithParam<RefusedCase> {};

// Splits a row's text so that the tables can hold whole commands. The space added to the text ends
// the last word, so no extra step is needed after the loop. Only spaces separate words here,
// unlike in parseRequest, which takes tabs as well.
std::vector<std::string> words(const std::string &text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

TEST_P(RefusedActionTest, SaysWhy) {
    const RefusedCase &c = GetParam();
    try {
        // The result is dropped on purpose: these rows are about the exception alone.
        resolveAction(lobby(), words(c.line), kButtons);
        FAIL() << "accepted: " << c.line;
    } catch (const ProtocolError &e) {
        EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
}

// The first five rows after the unknown button, and that row's neighbour above it, are refused at
// different stages: "garden" by the preset lookup, "jump" by the list of known actions, info and
// wait after parsing, and two actions by the count of parsed results. The tap rows show that the
// limit of 60000 is passed on to the parser, since its message quotes that number.
const RefusedCase kRefusedActions[] = {
    {"UnknownPreset", "exec preset1 garden", "camera lobby has no preset 'garden' (door, desk)"},
    {"UnknownButton", "press UP", "no button 'UP'"},
    {"UnknownAction", "jump", "unknown action 'jump'"},
    {"UnknownActionListsOnlyACamerasActions", "jump", "'jump' (press, release, move, exec, tap)"},
    {"Info", "info", "not an action for a camera"},
    {"Wait", "wait 100", "not an action for a camera"},
    {"TwoActions", "press EAST release EAST", "one action per command, found 2"},
    // serve's own limit is quoted, whichever side the number is off.
    {"TapTooLong", "tap NORTH 60001", "tap: MS '60001' is out of range (0 to 60000)"},
    {"TapNegative", "tap EAST -1", "tap: MS '-1' is out of range (0 to 60000)"},
    {"TapBeyondTheCommandLinesLimit", "tap EAST 3600001", "tap: MS '3600001' is out of range (0 to 60000)"},
    {"MoveMissing", "move 1 2", "missing ZOOM"},
    {"MoveOutOfRange", "move 99999999999 0 0", "out of range"},
    {"SwitchNeither", "exec switch-a maybe", "expected on or off"},
};

INSTANTIATE_TEST_SUITE_P(Actions, RefusedActionTest, ::testing::ValuesIn(kRefusedActions),
                         [](const auto &info) { return std::string(info.param.name); });

// The preset range is checked as the CLI checks it, in its words: the
// same parser, with the range the driver announces.
struct PresetRangeCase {
    const char *name;
    const char *line;
    // The whole message, compared exactly, unlike the part of a reason held in RefusedCase.
    const char *why;
};

class PresetRangeTest : public ::testing::TestWithParam<PresetRangeCase> {};

TEST_P(PresetRangeTest, RefusesANumberOutsideTheDriversRangeAsTheCliDoes) {
    const PresetRangeCase &c = GetParam();
    CameraConfig camera = lobby();
    // Both ends belong to the range: 1 and 99 are accepted further down, while 0 and 100 are
    // refused in the table.
    camera.presetNumbers = std::make_pair(1, 99);
    try {
        resolveAction(camera, words(c.line), kButtons);
        FAIL() << "accepted: " << c.line;
    } catch (const ProtocolError &e) {
        EXPECT_STREQ(e.what(), c.why);
    }
    // The same words go directly to parseActions, which reports a UsageError where resolveAction
    // reports a ProtocolError. Holding both texts to one expected string proves that the
    // conversion changes the type and not the wording.
    try {
        parseActions(words(c.line), kButtons, "", camera.presetNumbers);
        FAIL() << "the CLI accepted: " << c.line;
    } catch (const UsageError &e) {
        EXPECT_STREQ(e.what(), c.why);
    }
}

// NotANumber also shows that "5x" isn't taken for a preset name: it would then be refused as an
// unknown preset of the camera, not as a malformed number.
const PresetRangeCase kPresetRanges[] = {
    {"Preset1Above", "exec preset1 100", "exec preset1: N '100' is out of range (1 to 99)"},
    {"Preset1Zero", "exec preset1 0", "exec preset1: N '0' is out of range (1 to 99)"},
    {"Preset2Above", "exec preset2 100", "exec preset2: N '100' is out of range (1 to 99)"},
    {"Preset2Negative", "exec preset2 -1", "exec preset2: N '-1' is out of range (1 to 99)"},
    {"NotANumber", "exec preset1 5x", "exec preset1: N '5x' is not a number"},
};

INSTANTIATE_TEST_SUITE_P(Presets, PresetRangeTest, ::testing::ValuesIn(kPresetRanges),
                         [](const auto &info) { return std::string(info.param.name); });

// The named preset is checked with a range in force as well, because "door" has become 5 by the
// time the parser compares it with 1 to 99.
TEST(PresetRangeTest, TheEndsOfTheRangeAndNamedPresetsAreTaken) {
    CameraConfig camera = lobby();
    camera.presetNumbers = std::make_pair(1, 99);
    EXPECT_EQ(resolveAction(camera, words("exec preset1 1"), kButtons).value, 1);
    EXPECT_EQ(resolveAction(camera, words("exec preset2 99"), kButtons).value, 99);
    EXPECT_EQ(resolveAction(camera, words("exec preset1 door"), kButtons).value, 5);
}

TEST(ResolveActionTest, ACameraWithoutPresetsSaysSo) {
    // With an empty preset list there are no names to offer, so the message ends in "(it has
    // none)" instead of an empty pair of brackets.
    CameraConfig bare;
    bare.name = "hall";
    try {
        resolveAction(bare, {"exec", "preset1", "door"}, kButtons);
        FAIL();
    } catch (const ProtocolError &e) {
        EXPECT_STREQ(e.what(), "camera hall has no preset 'door' (it has none)");
    }
}

TEST(SameTokenTest, ComparesWholeTexts) {
    EXPECT_TRUE(sameToken("abc", "abc"));
    EXPECT_TRUE(sameToken("", ""));
    EXPECT_FALSE(sameToken("abc", "abd"));
    EXPECT_FALSE(sameToken("abc", "abcd"));
    EXPECT_FALSE(sameToken("abcd", "abc"));
    EXPECT_FALSE(sameToken("", "abc"));
    // The explicit length keeps the NUL as a fourth byte. It equals the zero that sameToken puts
    // in for the missing byte of "abc", so only the comparison of lengths tells these two apart.
    // In the "abcd" rows the extra 'd' differs from that zero as well.
    EXPECT_FALSE(sameToken(std::string("abc\0", 4), "abc"));
}

}  // namespace
}  // namespace jvc::ptzhost::serve
