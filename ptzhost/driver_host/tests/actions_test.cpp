// Reading actions from words and script lines, and refusing mistakes before
// anything is sent.
#include "actions.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "errors.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::Action;
using jvc::ptzhost::ActionKind;
using jvc::ptzhost::parseActions;
using jvc::ptzhost::UsageError;

// The panel ids given to the parser. The refusal messages below list them in this order, so adding
// or moving one changes the expected texts.
const std::vector<std::string> kButtons = {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST"};

// Splits at whitespace: runs of spaces give no empty words, and the empty string gives no words at
// all, which is how the last good case reaches the parser as an empty list.
std::vector<std::string> split(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// One line per action: "kind a b c id ms".
std::string describe(const Action &a) {
    // Built from the parsed fields and not from the action's own text, so "exec lens-a -2400"
    // comes out as "execute 19 -2400" and shows that the name became its code.
    std::ostringstream out;
    switch (a.kind) {
    case ActionKind::kInfo: out << "info"; break;
    case ActionKind::kMove: out << "move " << a.pan << " " << a.tilt << " " << a.zoom; break;
    case ActionKind::kExecute: out << "execute " << a.code << " " << a.value; break;
    case ActionKind::kPress: out << "press " << a.id; break;
    case ActionKind::kRelease: out << "release " << a.id; break;
    case ActionKind::kTap: out << "tap " << a.id << " " << a.milliseconds; break;
    case ActionKind::kWait: out << "wait " << a.milliseconds; break;
    }
    return out.str();
}

// One input and the describe() text of each action expected from it, in order; an empty list means
// the input is accepted and yields nothing.
struct GoodCase {
    const char *words;
    std::vector<std::string> actions;
};

// A switch name takes on or off and becomes a code of its own with value 0: switch-a off is 32, on
// is 33. preset3 takes no value, so the word after it starts the next action. The time of a tap is
// optional: "tap OPEN_MENU info" gets 200 ms and leaves info as an action, while "tap EAST 0"
// keeps its 0.
const GoodCase kGoodCases[] = {
    {"info", {"info"}},
    {"move 8000 -2000 0", {"move 8000 -2000 0"}},
    {"move -2147483648 2147483647 +5", {"move -2147483648 2147483647 5"}},
    {"exec 102 5", {"execute 102 5"}},
    {"exec -7 -1", {"execute -7 -1"}},
    {"exec lens-a -2400", {"execute 19 -2400"}},
    {"exec lens-b 5", {"execute 20 5"}},
    {"exec switch-a off exec switch-a on", {"execute 32 0", "execute 33 0"}},
    {"exec switch-b off exec switch-b on", {"execute 34 0", "execute 35 0"}},
    {"exec preset1 99 exec preset2 12", {"execute 102 99", "execute 103 12"}},
    {"exec preset3 info", {"execute 104 0", "info"}},
    {"press NORTH release NORTH", {"press NORTH", "release NORTH"}},
    {"tap EAST", {"tap EAST 200"}},
    {"tap EAST 0 tap WEST 50", {"tap EAST 0", "tap WEST 50"}},
    {"tap OPEN_MENU info", {"tap OPEN_MENU 200", "info"}},
    {"wait 0 wait 3600000", {"wait 0", "wait 3600000"}},
    {"", {}},
};

class ActionReading : public ::testing::TestWithParam<GoodCase> {};

TEST_P(ActionReading, GivesTheseActions) {
    std::vector<std::string> got;
    // The whole list is compared below, so an action too many, missing or out of order fails as
    // well.
    for (const Action &a : parseActions(split(GetParam().words), kButtons)) got.push_back(describe(a));
    EXPECT_EQ(got, GetParam().actions);
}

// The prefix makes this suite Good/ActionReading, apart from the plain TEST suite ActionReading;
// gtest does not let one suite mix fixture classes.
INSTANTIATE_TEST_SUITE_P(Good, ActionReading, ::testing::ValuesIn(kGoodCases));

TEST(ActionReading, KeepsEachActionAsWritten) {
    // The text keeps the words as given: preset1 stays preset1 here, although the action carries
    // code 102.
    const auto actions = parseActions(split("exec preset1 5 tap EAST 10 info"), kButtons);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].text, "exec preset1 5");
    EXPECT_EQ(actions[1].text, "tap EAST 10");
    EXPECT_EQ(actions[2].text, "info");
}

struct BadCase {
    const char *words;
    const char *message;  // the whole message
};

// Arguments are judged against their place: "move 1 x 3" fails at TILT and "move 1 2" at ZOOM.
// Digits too many for an integer are out of range, not "not a number". Names are case-sensitive,
// so INFO, ON and east are refused, and "info INFO" shows that one bad word refuses the whole
// input even after a good action. After tap, -1 is read as a time and refused, not left for the
// next action.
const BadCase kBadCases[] = {
    {"jump", "unknown action 'jump' (info, move, exec, press, release, tap, wait)"},
    {"info INFO", "unknown action 'INFO' (info, move, exec, press, release, tap, wait)"},
    {"move", "move: missing PAN"},
    {"move 1 2", "move: missing ZOOM"},
    {"move 1 x 3", "move: TILT 'x' is not a number"},
    {"move 1 2 3x", "move: ZOOM '3x' is not a number"},
    {"move - 2 3", "move: PAN '-' is not a number"},
    {"move 2147483648 0 0", "move: PAN '2147483648' is out of range (-2147483648 to 2147483647)"},
    {"move 0 -2147483649 0", "move: TILT '-2147483649' is out of range (-2147483648 to 2147483647)"},
    {"move 0 0 99999999999999999999999",
     "move: ZOOM '99999999999999999999999' is out of range (-2147483648 to 2147483647)"},
    {"exec", "exec: missing CODE or command name"},
    {"exec 102", "exec: missing VALUE"},
    {"exec 102 five", "exec: VALUE 'five' is not a number"},
    {"exec lens-c 4",
     "exec: unknown command 'lens-c' (a number, or lens-a, lens-b, switch-a, "
     "switch-b, preset1, preset2, preset3)"},
    {"exec preset1", "exec: missing VALUE"},
    {"exec switch-a", "exec: missing on or off"},
    {"exec switch-a maybe", "exec switch-a: expected on or off, not 'maybe'"},
    {"exec switch-b ON", "exec switch-b: expected on or off, not 'ON'"},
    {"press", "press: missing button ID"},
    {"press east",
     "press: no button 'east' on the panel (OPEN_MENU, CLOSE_MENU, NORTH, SOUTH, "
     "WEST, EAST)"},
    {"release UP",
     "release: no button 'UP' on the panel (OPEN_MENU, CLOSE_MENU, NORTH, SOUTH, "
     "WEST, EAST)"},
    {"tap", "tap: missing button ID"},
    {"tap EAST -1", "tap: MS '-1' is out of range (0 to 3600000)"},
    {"tap EAST 3600001", "tap: MS '3600001' is out of range (0 to 3600000)"},
    {"wait", "wait: missing MS"},
    {"wait soon", "wait: MS 'soon' is not a number"},
    {"wait -5", "wait: MS '-5' is out of range (0 to 3600000)"},
};

class ActionRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(ActionRefusal, SaysWhatIsWrong) {
    // FAIL() records the failure and returns, without reaching the catch. An exception of another
    // type is not caught here and fails the test through gtest.
    try {
        parseActions(split(GetParam().words), kButtons);
        FAIL() << "accepted '" << GetParam().words << "'";
    } catch (const UsageError &e) {
        EXPECT_STREQ(e.what(), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(Bad, ActionRefusal, ::testing::ValuesIn(kBadCases));

TEST(ActionRefusal, PlacesTheMistakeWhenToldWhere) {
    try {
        // An empty button list has wording of its own in place of empty brackets. The place goes
        // in front of the message; the table above passes none and gets no prefix.
        parseActions(split("tap WEST"), {}, "tour.txt:3");
        FAIL();
    } catch (const UsageError &e) {
        EXPECT_STREQ(e.what(), "tour.txt:3: tap: no button 'WEST' on the panel (the driver announces none)");
    }
}

TEST(ScriptReading, SkipsCommentsAndBlankLinesAndCountsLines) {
    std::istringstream script("# a tour\n\ninfo\n  tap EAST 10   # the arrow\r\nexec preset1 5\n#end");
    jvc::ptzhost::ScriptLine line;
    int number = 0;
    std::vector<std::string> got;
    // The running count lives in the caller's variable and starts at 0; the loop ends when no line
    // with an action is left.
    while (jvc::ptzhost::readScriptLine(script, number, line))
        got.push_back(std::to_string(line.number) + ": " +
                      describe(jvc::ptzhost::parseScriptLine(line, kButtons, "tour")));
    EXPECT_EQ(got, (std::vector<std::string>{"3: info", "4: tap EAST 10", "5: execute 102 5"}));
}

TEST(ScriptReading, RefusesTwoActionsOnOneLine) {
    // Built by hand with number 7, so the place in the message has to come from the line itself
    // and not from a count kept while reading.
    const jvc::ptzhost::ScriptLine line{7, split("tap EAST wait 10")};
    try {
        jvc::ptzhost::parseScriptLine(line, kButtons, "tour.txt");
        FAIL();
    } catch (const UsageError &e) {
        EXPECT_STREQ(e.what(), "tour.txt:7: one action per line, found 2");
    }
}

TEST(ScriptReading, NamesTheLineOfAMistake) {
    const jvc::ptzhost::ScriptLine line{4, split("move 1 2")};
    try {
        // The parser's own message is kept whole, with the script's name and the line number put
        // in front.
        jvc::ptzhost::parseScriptLine(line, kButtons, "tour.txt");
        FAIL();
    } catch (const UsageError &e) {
        EXPECT_STREQ(e.what(), "tour.txt:4: move: missing ZOOM");
    }
}

TEST(ExecuteResultWords, NamesEveryResult) {
    EXPECT_EQ(jvc::ptzhost::executeResultWords(0), "0, accepted");
    EXPECT_EQ(jvc::ptzhost::executeResultWords(-1), "-1, unrecognised command");
    EXPECT_EQ(jvc::ptzhost::executeResultWords(-2), "-2, preset out of range");
    // A result without a meaning of its own still shows its number.
    EXPECT_EQ(jvc::ptzhost::executeResultWords(-9), "-9, a result the interface does not define");
}

}  // namespace
}  // namespace jvc_test
