// The line options are one set: ptzhost and ptzhost serve read them with the
// same defaults and refuse the same mistakes in the same words.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "errors.h"
#include "serve_command.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::LineChoice;
using jvc::ptzhost::UsageError;

// The pointers lead into words, so words must outlive the result and stay unchanged; there is no
// null at the end, the count goes along separately.
std::vector<const char *> argv(const std::vector<std::string> &words) {
    std::vector<const char *> out;
    for (const std::string &w : words) out.push_back(w.c_str());
    return out;
}

// ptzhost with these words, then an action (or monitor, which takes
// --reconnect).
LineChoice cli(std::vector<std::string> words, bool monitor = false) {
    // "monitor" stands before the options, the action "info" after them: {"--line", "x"} becomes
    // ptzhost monitor --line x, or ptzhost --line x info.
    if (monitor) words.insert(words.begin(), "monitor");
    else words.push_back("info");
    words.insert(words.begin(), "ptzhost");
    const std::vector<const char *> args = argv(words);
    std::ostringstream out;
    return *jvc::ptzhost::parseCommandLine(static_cast<int>(args.size()), args.data(), out);
}

// ptzhost serve with these words and one camera on the control protocol;
// the dry line unless a --line is among the words.
LineChoice serve(std::vector<std::string> words) {
    bool line = false;
    // Looks for the exact word "--line", so that the dry line is not added behind one under test,
    // such as the empty one among the refusals.
    for (const std::string &w : words) line = line || w == "--line";
    words.insert(words.begin(), {"serve", "--camera", "lobby=3", "--listen", "0"});
    if (!line) words.insert(words.end(), {"--line", "-"});
    const std::vector<const char *> args = argv(words);
    std::ostringstream out;
    // Dereferenced without a check: the words must make the parser return options; mistakes come
    // as a UsageError.
    return *jvc::ptzhost::serve::parseServeCommandLine(static_cast<int>(args.size()), args.data(), out);
}

// Checks a LineChoice nobody has filled, then what each parser leaves when no line option is
// changed, against the same numbers.
TEST(LineOptions, TheDefaultsAreOneTable) {
    const LineChoice defaults;
    EXPECT_EQ(defaults.connectTimeoutMs, 5000);
    EXPECT_EQ(defaults.writeTimeoutMs, 2000);
    EXPECT_FALSE(defaults.rs485);
    EXPECT_FALSE(defaults.reconnect);
    for (const LineChoice &read : {cli({}), serve({})}) {
        EXPECT_EQ(read.connectTimeoutMs, 5000);
        EXPECT_EQ(read.writeTimeoutMs, 2000);
        EXPECT_FALSE(read.rs485);
        EXPECT_FALSE(read.reconnect);
    }
}

// 250 and 40 differ from the defaults 5000 and 2000, so an option that was read but not stored
// would show.
TEST(LineOptions, BothReadTheSameValues) {
    const std::vector<std::string> words = {"--line",          "tcp://127.0.0.1:4001", "--connect-timeout",
                                            "250",             "--write-timeout",      "40",
                                            "--reconnect"};
    for (const LineChoice &read : {cli(words, true), serve(words)}) {
        EXPECT_EQ(read.line, "tcp://127.0.0.1:4001");
        EXPECT_EQ(read.connectTimeoutMs, 250);
        EXPECT_EQ(read.writeTimeoutMs, 40);
        EXPECT_TRUE(read.reconnect);
    }
}

#if defined(__linux__)
// rtsOnSend is not among the words: its true is the default that must survive when other keys are
// set.
TEST(LineOptions, BothReadTheRs485Keys) {
    const std::vector<std::string> words = {"--line", "/dev/null", "--rs485", "delay-before=3,rx-during-tx=1"};
    for (const LineChoice &read : {cli(words), serve(words)}) {
        EXPECT_TRUE(read.rs485);
        EXPECT_EQ(read.rs485Settings.delayBeforeMs, 3u);
        EXPECT_TRUE(read.rs485Settings.rxDuringTx);
        EXPECT_TRUE(read.rs485Settings.rtsOnSend);
    }
}
#endif

struct Refusal {
    // Becomes the test's suffix: unique, and only letters, digits and underscores, as GoogleTest
    // demands.
    const char *name;
    std::vector<std::string> words;
    // The whole text of the error, without a prefix of either program, as this one string is
    // compared with both.
    const char *message;
};

class LineOptionRefusals : public ::testing::TestWithParam<Refusal> {};

// ADD_FAILURE does not end the test, so serve is tried even when ptzhost accepted the words. An
// exception that is no UsageError is not caught here and fails the test.
TEST_P(LineOptionRefusals, AreTheSameInBoth) {
    const Refusal &c = GetParam();
    try {
        cli(c.words);
        ADD_FAILURE() << "ptzhost accepted it";
    } catch (const UsageError &e) {
        EXPECT_STREQ(e.what(), c.message);
    }
    try {
        serve(c.words);
        ADD_FAILURE() << "serve accepted it";
    } catch (const UsageError &e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// 0 and 3600001 lie just outside the range 1 to 3600000; +40 would be in range as a number and is
// refused for its sign.
const Refusal kRefusals[] = {
    {"ConnectTimeoutZero", {"--connect-timeout", "0"}, "--connect-timeout: '0' is not a number from 1 to 3600000"},
    {"ConnectTimeoutText",
     {"--connect-timeout", "soon"},
     "--connect-timeout: 'soon' is not a number from 1 to 3600000"},
    {"WriteTimeoutTooLong",
     {"--write-timeout", "3600001"},
     "--write-timeout: '3600001' is not a number from 1 to 3600000"},
    {"WriteTimeoutSigned", {"--write-timeout", "+40"}, "--write-timeout: '+40' is not a number from 1 to 3600000"},
    {"EmptyLine", {"--line", ""}, "--line: empty DEVICE"},
    {"Rs485DelayTooLong",
     {"--line", "/dev/null", "--rs485", "delay-before=500"},
     "--rs485: delay-before='500': expected milliseconds from 0 to 100"},
};

INSTANTIATE_TEST_SUITE_P(Options, LineOptionRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc_test
