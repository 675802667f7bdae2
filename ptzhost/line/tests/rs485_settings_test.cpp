// --rs485 and its keys: what each key set means, the mistakes refused, and
// the serial_rs485 the device is given.
#include "rs485_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "errors.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::joinRs485Keys;
using jvc::ptzhost::parseRs485Settings;
using jvc::ptzhost::Rs485Settings;
using jvc::ptzhost::UsageError;
using jvc::ptzhost::windowsRs485Refusal;

// Arguments follow the order on-send, after-send, delay before, delay after, receive. The two RTS
// flags and the two delays sit side by side with equal types, so a swapped pair still compiles.
Rs485Settings make(bool onSend, bool afterSend, std::uint32_t before, std::uint32_t after, bool rx) {
    Rs485Settings s;
    s.rtsOnSend = onSend;
    s.rtsAfterSend = afterSend;
    s.delayBeforeMs = before;
    s.delayAfterMs = after;
    s.rxDuringTx = rx;
    return s;
}

// --- Key sets that are understood -----------------------------------------

struct GoodKeys {
    const char *name;
    const char *text;
    Rs485Settings expected;
};

// The table is a local static, built at the first call. ValuesIn asks for it while the suites are
// being registered, so it must not depend on another global having been set up first.
const std::vector<GoodKeys> &goodKeys() {
    // Keys the text leaves out are expected at their defaults: OnlyDelays names no RTS key and
    // still expects on-send true and after-send false. Leading zeros in a delay are accepted, so
    // 007 gives 7.
    static const std::vector<GoodKeys> cases = {
        {"AllKeysAtThePlainValues",
         "rts-on-send=1,rts-after-send=0,delay-before=0,delay-after=0,rx-during-tx=0",
         make(true, false, 0, 0, false)},
        {"InvertedRts", "rts-on-send=0,rts-after-send=1", make(false, true, 0, 0, false)},
        {"OnlyDelays", "delay-before=3,delay-after=12", make(true, false, 3, 12, false)},
        {"LongestDelays", "delay-before=100,delay-after=100", make(true, false, 100, 100, false)},
        {"LeadingZeroDelay", "delay-after=007", make(true, false, 0, 7, false)},
        {"ReceiveDuringSend", "rx-during-tx=1", make(true, false, 0, 0, true)},
        {"AnyOrder", "rx-during-tx=1,delay-after=1,rts-after-send=0,delay-before=2,rts-on-send=1",
         make(true, false, 2, 1, true)},
    };
    return cases;
}

class Rs485GoodKeys : public ::testing::TestWithParam<GoodKeys> {};

TEST_P(Rs485GoodKeys, AreRead) {
    const GoodKeys &c = GetParam();
    // A refusal would arrive as an exception, which gtest reports as a failure of this row alone.
    EXPECT_EQ(parseRs485Settings(c.text), c.expected);
}

// The row name becomes the last part of the test name, as in
// Table/Rs485GoodKeys.AreRead/InvertedRts. gtest takes only letters, digits and underscores there,
// and the names must be unique within the table.
INSTANTIATE_TEST_SUITE_P(Table, Rs485GoodKeys, ::testing::ValuesIn(goodKeys()),
                         [](const auto &info) { return std::string(info.param.name); });

// Pins the default member values. Other tests here compare against Rs485Settings{} and mean RTS
// high while sending, low afterwards, no delays and no receiving, so a changed default has to show
// up here first.
TEST(Rs485Settings, PlainDefaultsRaiseRtsWhileSendingOnly) {
    EXPECT_EQ(Rs485Settings{}, make(true, false, 0, 0, false));
}

// --- Key sets that are refused --------------------------------------------

struct BadKeys {
    const char *name;
    const char *text;
    // Matched as a substring, so a row may quote just the words that matter to it; the "--rs485: "
    // prefix is checked apart from it.
    const char *message;  // part of the one message
};

const std::vector<BadKeys> &badKeys() {
    // The RTS rule applies to the final values, defaults included: rts-on-send=0 alone leaves
    // after-send at its default 0, both levels are equal and the set is refused, so inverting
    // takes both keys. 4294967296 is 2 to the power 32 and would wrap to 0, an allowed delay, if
    // it were cut to 32 bits before the range check. Spaces are not trimmed, so the key in
    // SpaceInside keeps its trailing blank.
    static const std::vector<BadKeys> cases = {
        {"Empty", "", "no settings"},
        {"UnknownKey", "speed=3", "unknown key 'speed'"},
        {"KeyInOtherCase", "RTS-ON-SEND=1", "unknown key 'RTS-ON-SEND'"},
        {"NoValue", "rts-on-send", "'rts-on-send' in 'rts-on-send' is not KEY=VALUE"},
        {"EmptyValue", "rx-during-tx=", "rx-during-tx='': expected 0 or 1"},
        {"SwitchNotZeroOrOne", "rx-during-tx=2", "rx-during-tx='2': expected 0 or 1"},
        {"SwitchAsWord", "rx-during-tx=on", "rx-during-tx='on': expected 0 or 1"},
        {"DelayTooLong", "delay-before=101", "delay-before='101': expected milliseconds from 0 to 100"},
        {"DelayFarTooLong", "delay-after=4294967296", "delay-after='4294967296'"},
        {"DelayNegative", "delay-after=-1", "delay-after='-1'"},
        {"DelayWithUnit", "delay-before=5ms", "delay-before='5ms'"},
        {"DelayEmpty", "delay-before=", "delay-before=''"},
        {"KeyTwice", "delay-before=1,delay-before=2", "delay-before is given twice"},
        {"EmptyItem", "rx-during-tx=0,,delay-after=1", "'' in 'rx-during-tx=0,,delay-after=1'"},
        {"TrailingComma", "rx-during-tx=0,", "'' in 'rx-during-tx=0,' is not KEY=VALUE"},
        {"SpaceInside", "rx-during-tx = 0", "unknown key 'rx-during-tx '"},
        {"RtsSameLevelBothHigh", "rts-on-send=1,rts-after-send=1", "must differ"},
        {"RtsSameLevelBothLow", "rts-on-send=0", "must differ"},
        {"NotKeysAtAll", "false", "'false' in 'false' is not KEY=VALUE"},
    };
    return cases;
}

class Rs485BadKeys : public ::testing::TestWithParam<BadKeys> {};

TEST_P(Rs485BadKeys, AreRefusedWithOneMessage) {
    const BadKeys &c = GetParam();
    // EXPECT_THROW would check only the type, and the text matters here too. An exception of
    // another type passes this catch and fails the test.
    try {
        parseRs485Settings(c.text);
        // FAIL records the failure and returns from the test body; it throws nothing, so the catch
        // below does not see it.
        FAIL() << "accepted '" << c.text << "'";
    } catch (const UsageError &e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means the message begins with the prefix.
        EXPECT_EQ(message.rfind("--rs485: ", 0), 0u) << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Rs485BadKeys, ::testing::ValuesIn(badKeys()),
                         [](const auto &info) { return std::string(info.param.name); });

// --- The keys as the next word ----------------------------------------------

struct Joining {
    const char *name;
    // The whole argument list, program name first, as joinRs485Keys receives it.
    std::vector<std::string> words;
    std::vector<std::string> expected;
};

const std::vector<Joining> &joinings() {
    // An equals sign alone does not make the next word a key set: "--line=/dev/ttyS0" has one and
    // stays separate because it is an option. The word before counts as well, so a=b after
    // --params is left alone.
    static const std::vector<Joining> cases = {
        {"KeysJoined",
         {"ptzhost", "--rs485", "rx-during-tx=1", "info"},
         {"ptzhost", "--rs485=rx-during-tx=1", "info"}},
        {"PlainBeforeAnAction", {"ptzhost", "--rs485", "info"}, {"ptzhost", "--rs485", "info"}},
        {"PlainAtTheEnd", {"ptzhost", "info", "--rs485"}, {"ptzhost", "info", "--rs485"}},
        {"PlainBeforeAnOption",
         {"ptzhost", "--rs485", "--line=/dev/ttyS0"},
         {"ptzhost", "--rs485", "--line=/dev/ttyS0"}},
        {"AlreadyAttached",
         {"ptzhost", "--rs485=delay-after=1", "info"},
         {"ptzhost", "--rs485=delay-after=1", "info"}},
        {"OtherOptionsUntouched",
         {"ptzhost", "--params", "a=b", "info"},
         {"ptzhost", "--params", "a=b", "info"}},
    };
    return cases;
}

class Rs485Joining : public ::testing::TestWithParam<Joining> {};

TEST_P(Rs485Joining, JoinsOnlyKeysAfterRs485) {
    EXPECT_EQ(joinRs485Keys(GetParam().words), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, Rs485Joining, ::testing::ValuesIn(joinings()),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Through the command line -----------------------------------------------

std::optional<jvc::ptzhost::Options> parse(std::vector<std::string> words) {
    // Must come before the pointers are collected: inserting moves the strings and may reallocate,
    // which would leave earlier c_str() results dangling. words is a copy, so the caller's list is
    // unchanged.
    words.insert(words.begin(), "ptzhost");
    // These pointers borrow from words and are valid only until this function returns. There is no
    // closing null pointer; the count passed below marks the end.
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    // Takes whatever the parser prints, so it stays out of the test output; the text is not
    // checked.
    std::ostringstream out;
    return jvc::ptzhost::parseCommandLine(static_cast<int>(argv.size()), argv.data(), out);
}

TEST(Rs485CommandLine, PlainKeepsItsMeaningAndTheActionAfterIt) {
    // "info" stands where a key set could stand, so this also shows that a word without KEY=VALUE
    // form is still read as an action.
    const auto o = parse({"--line", "/dev/ttyS0", "--rs485", "info"});
    // Stops the test here if no options came back, since the lines below dereference the optional.
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->rs485);
    EXPECT_EQ(o->rs485Settings, Rs485Settings{});
    EXPECT_EQ(o->actions, (std::vector<std::string>{"info"}));
}

TEST(Rs485CommandLine, KeysAsNextWordOrAttached) {
    // Both spellings must end in the same options. Joining turns the first into the second, so a
    // difference between them points at that step.
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"--line", "/dev/ttyS0", "--rs485",
                                   "rts-on-send=0,rts-after-send=1,delay-after=2", "info"},
          std::vector<std::string>{"--line", "/dev/ttyS0",
                                   "--rs485=rts-on-send=0,rts-after-send=1,delay-after=2", "info"}}) {
#if defined(_WIN32)
        // Windows has no way to do them: refused before anything runs.
        try {
            parse(words);
            FAIL() << "accepted keys Windows cannot do";
        } catch (const UsageError &e) {
            EXPECT_NE(std::string(e.what()).find("not possible on Windows"), std::string::npos) << e.what();
        }
#else
        const auto o = parse(words);
        ASSERT_TRUE(o);
        EXPECT_TRUE(o->rs485);
        // delay-before and rx-during-tx are not named in the keys, so they are expected at 0 and
        // false.
        EXPECT_EQ(o->rs485Settings, make(false, true, 0, 2, false));
        EXPECT_EQ(o->actions, (std::vector<std::string>{"info"}));
#endif
    }
}

// The keys spell out the default RTS levels, which Windows can do as well, so unlike the test
// above this one needs no platform branch.
TEST(Rs485CommandLine, KeysEverySystemCanDo) {
    const auto o = parse({"--line", "/dev/ttyS0", "--rs485", "rts-on-send=1,rts-after-send=0", "info"});
    ASSERT_TRUE(o);
    EXPECT_TRUE(o->rs485);
    EXPECT_EQ(o->rs485Settings, Rs485Settings{});
    EXPECT_EQ(o->actions, (std::vector<std::string>{"info"}));
}

TEST(Rs485CommandLine, WithoutItNothingChanges) {
    const auto o = parse({"--line", "/dev/ttyS0", "info"});
    ASSERT_TRUE(o);
    // The settings hold the defaults both here and with a plain --rs485, so only this flag tells
    // whether the mode was asked for.
    EXPECT_FALSE(o->rs485);
    EXPECT_EQ(o->rs485Settings, Rs485Settings{});
}

// The two lines reach the key parser by different ways: "speed=3" is a separate word that gets
// joined first, while "off" is already attached and fails for not being KEY=VALUE.
TEST(Rs485CommandLine, BadKeysAreAUsageError) {
    EXPECT_THROW(parse({"--line", "/dev/ttyS0", "--rs485", "speed=3", "info"}), UsageError);
    EXPECT_THROW(parse({"--line", "/dev/ttyS0", "--rs485=off", "info"}), UsageError);
}

TEST(Rs485CommandLine, KeysStillNeedALine) {
    try {
        // The keys are valid and equal to the defaults, so neither the key parser nor the Windows
        // check has a reason to refuse them and the missing --line is what remains.
        parse({"--rs485", "rts-on-send=1,delay-before=0", "info"});
        FAIL() << "accepted --rs485 keys without --line";
    } catch (const UsageError &e) {
        EXPECT_NE(std::string(e.what()).find("--rs485 needs --line"), std::string::npos) << e.what();
    }
}

// --- What Windows can do -------------------------------------------------------

struct WindowsCase {
    const char *name;
    Rs485Settings settings;
    const char *refusal;  // part of the message; "" when Windows can do it
};

const std::vector<WindowsCase> &windowsCases() {
    // Each refused row departs from the plain settings in one respect. InvertedRts has to flip
    // both levels, and the message names rts-on-send=0.
    static const std::vector<WindowsCase> cases = {
        {"PlainIsToggle", make(true, false, 0, 0, false), ""},
        {"InvertedRts", make(false, true, 0, 0, false), "rts-on-send=0 is not possible on Windows"},
        {"DelayBefore", make(true, false, 1, 0, false), "delay-before is not possible on Windows"},
        {"DelayAfter", make(true, false, 0, 5, false), "delay-after is not possible on Windows"},
        {"ReceiveDuringSend", make(true, false, 0, 0, true), "rx-during-tx=1 is not possible on Windows"},
    };
    return cases;
}

class Rs485OnWindows : public ::testing::TestWithParam<WindowsCase> {};

// windowsRs485Refusal returns its text instead of throwing, and this test is outside any platform
// check, so the Windows rules are also tested on other systems.
TEST_P(Rs485OnWindows, OnlyWhatRtsToggleDoes) {
    const WindowsCase &c = GetParam();
    const std::string why = windowsRs485Refusal(c.settings);
    // The accepted case needs its own branch: an empty text is found in any string, so the
    // substring check below would pass even for an unexpected refusal.
    if (std::string(c.refusal).empty()) {
        EXPECT_EQ(why, "");
    } else {
        EXPECT_EQ(why.rfind("--rs485: ", 0), 0u) << why;
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Rs485OnWindows, ::testing::ValuesIn(windowsCases()),
                         [](const auto &info) { return std::string(info.param.name); });

#if defined(__linux__)
// --- The kernel's structure ---------------------------------------------------

struct Building {
    const char *name;
    std::uint32_t currentFlags;
    std::uint32_t currentBefore, currentAfter;
    Rs485Settings settings;
    std::uint32_t flags;  // ENABLED 0x01, RTS_ON_SEND 0x02, RTS_AFTER_SEND 0x04, RX_DURING_TX 0x10
    std::uint32_t before, after;
};

const std::vector<Building> &buildings() {
    // Inverted starts from 0x03, loses 0x02 and gains 0x04, giving 0x05. DelaysAndReceive adds up
    // 0x01, 0x02 and 0x10 to 0x13. In KeepsBusTermination the bit 0x20 belongs to none of the
    // settings and must survive, giving 0x23.
    static const std::vector<Building> cases = {
        {"PlainFromOff", 0x00, 0, 0, make(true, false, 0, 0, false), 0x03, 0, 0},
        {"PlainClearsAfterSendAndReceive", 0x14, 0, 0, make(true, false, 0, 0, false), 0x03, 0, 0},
        {"PlainClearsOldDelays", 0x03, 40, 50, make(true, false, 0, 0, false), 0x03, 0, 0},
        {"Inverted", 0x03, 0, 0, make(false, true, 0, 0, false), 0x05, 0, 0},
        {"DelaysAndReceive", 0x00, 0, 0, make(true, false, 2, 9, true), 0x13, 2, 9},
        {"KeepsBusTermination", 0x20, 0, 0, make(true, false, 0, 0, false), 0x23, 0, 0},
    };
    return cases;
}

class Rs485Building : public ::testing::TestWithParam<Building> {};

TEST_P(Rs485Building, GivesTheDeviceTheseFlagsAndDelays) {
    const Building &c = GetParam();
    serial_rs485 current;
    // Clears the whole structure, padding included, so that nothing indeterminate is read from it
    // later.
    std::memset(&current, 0, sizeof current);
    current.flags = c.currentFlags;
    current.delay_rts_before_send = c.currentBefore;
    current.delay_rts_after_send = c.currentAfter;
    // A nonzero mark in a field the settings do not cover: if the result were built from an empty
    // structure instead of from current, it would be lost.
    current.padding[0] = 0xA5;
    const serial_rs485 built = jvc::ptzhost::buildSerialRs485(current, c.settings);
    EXPECT_EQ(built.flags, c.flags);
    EXPECT_EQ(built.delay_rts_before_send, c.before);
    EXPECT_EQ(built.delay_rts_after_send, c.after);
    EXPECT_EQ(built.padding[0], 0xA5u) << "fields not ours are kept";
}

INSTANTIATE_TEST_SUITE_P(Table, Rs485Building, ::testing::ValuesIn(buildings()),
                         [](const auto &info) { return std::string(info.param.name); });
#endif

}  // namespace
}  // namespace jvc_test
