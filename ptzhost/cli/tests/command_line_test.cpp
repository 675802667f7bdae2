// ptzhost's command line: what each form means, and the mistakes it refuses.
#include "command_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "errors.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::Mode;
using jvc::ptzhost::Options;
using jvc::ptzhost::parseCommandLine;
using jvc::ptzhost::UsageError;

// Puts the program name in front as argv[0], so a test's own words start at argv[1], and runs
// parseCommandLine on them. What the parser prints is collected in a string stream and copied to
// help when the caller passes one. The result is empty when there is nothing to run, as after
// --help or --version. A UsageError passes through to the caller, and help is then left as it was.
std::optional<Options> parse(std::vector<std::string> words, std::string *help = nullptr) {
    words.insert(words.begin(), "ptzhost");
    // These pointers lead into the strings of words, so the insertion has to come first and words
    // must stay unchanged until the parser returns. No null pointer ends this array, so the parser
    // has to go by the count.
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    std::ostringstream out;
    auto options = parseCommandLine(static_cast<int>(argv.size()), argv.data(), out);
    if (help != nullptr) *help = out.str();
    return options;
}

TEST(CommandLine, ActionsWithOptionsAnywhere) {
    const auto o = parse({"info", "--address", "3", "move", "-8000", "0", "-1", "--line", "/dev/ttyUSB0",
                          "--quiet", "--rs485", "--driver", "x.so"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mode, Mode::kActions);
    // The numbers -8000 and -1 begin with a dash like an option, yet they have to stay among the
    // actions, in the order typed and with the options around them taken out.
    EXPECT_EQ(o->actions, (std::vector<std::string>{"info", "move", "-8000", "0", "-1"}));
    EXPECT_EQ(o->address, 3);
    EXPECT_EQ(o->line, "/dev/ttyUSB0");
    EXPECT_TRUE(o->quiet);
    EXPECT_TRUE(o->rs485);
    EXPECT_EQ(o->driver, "x.so");
    EXPECT_FALSE(o->params);
}

// A script is enough to run without any action, while a command line with no words at all is
// refused. The "-" is kept as typed.
TEST(CommandLine, ParamsAndScript) {
    const auto o = parse({"--params", "<parameter name='address'>9</parameter>", "--script", "-"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->params, std::string("<parameter name='address'>9</parameter>"));
    EXPECT_EQ(o->script, "-");
    EXPECT_TRUE(o->actions.empty());
}

TEST(CommandLine, Monitor) {
    const auto o = parse({"monitor", "--line", "/dev/ttyUSB1", "--count", "5"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mode, Mode::kMonitor);
    EXPECT_EQ(o->line, "/dev/ttyUSB1");
    EXPECT_EQ(o->count, 5u);
    // The mode word may also follow its options. Without --count the count is 0, meaning no limit,
    // which is why a typed --count 0 is refused in the table below.
    const auto unlimited = parse({"--line", "/dev/ttyUSB1", "monitor"});
    ASSERT_TRUE(unlimited);
    EXPECT_EQ(unlimited->count, 0u);
}

TEST(CommandLine, Decode) {
    const auto o = parse({"decode", "B1", "01", "03", "83", "45", "00", "16"});
    ASSERT_TRUE(o);
    EXPECT_EQ(o->mode, Mode::kDecode);
    // Seven bytes follow the word decode, which is not counted itself.
    EXPECT_EQ(o->hex.size(), 7u);
}

TEST(CommandLine, HelpIsPrintedAndNothingElseHappens) {
    std::string help;
    // The empty result tells the caller to run nothing; the text has gone to the stream instead.
    EXPECT_FALSE(parse({"--help"}, &help));
    EXPECT_NE(help.find("--driver PATH"), std::string::npos);
    EXPECT_NE(help.find("tap ID [MS]"), std::string::npos);
}

// What the help of each part lists, and the version, which is the
// project's (given to this test by CMake).
TEST(CommandLine, HelpListsServeAndTheMonitorsOptions) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {{"--help"}, {"serve", "ptzhost serve --help", "monitor", "ports", "decode", "--version"}},
        {{"monitor", "--help"}, {"--line LINE", "--json", "--count N", "--timestamp", "--reconnect"}},
    };
    for (const Case &c : cases) {
        std::string help;
        EXPECT_FALSE(parse(c.words, &help));
        for (const std::string &text : c.listed) EXPECT_NE(help.find(text), std::string::npos) << text << " in " << help;
    }
}

TEST(CommandLine, VersionIsTheProjects) {
    std::string out;
    EXPECT_FALSE(parse({"--version"}, &out));
    // Compared as a whole, so extra text before or after the version line fails too.
    EXPECT_EQ(out, std::string("ptzhost ") + PTZHOST_TEST_VERSION + "\n");
}

struct BadCase {
    std::vector<std::string> words;
    std::string message;  // part of the message
};

// Values outside a range stand beside words that are no number: for the address 256, -1 and three.
// The long run of nines fits no 64-bit integer and must be refused, not wrapped into range. The
// 4097-byte words are one byte over the limit, and they are "argument 2" because the program name
// is argument 0 and the word before them argument 1.
const BadCase kBadCases[] = {
    {{}, "nothing to do"},
    {{"--bogus", "info"}, "--bogus"},
    {{"--address"}, "--address"},
    {{"--address", "256", "info"}, "--address: '256' is not a number from 0 to 255"},
    {{"--address", "-1", "info"}, "--address: '-1' is not a number from 0 to 255"},
    {{"--address", "three", "info"}, "--address: 'three' is not a number from 0 to 255"},
    {{"--address", "1", "--params", "x", "info"}, "excludes"},
    {{"--quiet", "info"}, "--quiet needs --line"},
    {{"--rs485", "info"}, "--rs485 needs --line"},
    {{"monitor"}, "monitor needs --line DEVICE"},
    {{"monitor", "--line", "x", "--count", "0"}, "--count: '0' is not a number from 1"},
    {{"monitor", "--line", "x", "--count", "many"}, "--count: 'many' is not a number"},
    {{"info", "monitor", "--line", "x"}, "monitor takes no actions"},
    {{"monitor", "--line", "x", "--address", "3"}, "monitor takes no --address"},
    {{"monitor", "--line", "x", "--quiet"}, "monitor takes no --quiet"},
    {{"monitor", "--line", "x", "--script", "s"}, "monitor takes no --script"},
    {{"--count", "3", "info"}, "--count"},
    {{"decode"}, "HEX is required"},
    {{"decode", "B1", "--line", "x"}, "decode takes no --line"},
    {{"decode", "B1", "--driver", "x.so"}, "decode takes no --driver"},
    {{"monitor", "decode", "B1"}, "monitor takes no actions"},
    {{"--line", "", "info"}, "--line: empty DEVICE"},
    {{"--driver", "", "info"}, "--driver: empty PATH"},
    {{"--script", ""}, "--script: empty FILE"},
    {{"monitor", "--line", ""}, "--line: empty DEVICE"},
    {{"--address", "99999999999999999999999", "info"}, "is not a number from 0 to 255"},
    {{"--address", "+3", "info"}, "--address: '+3' is not a number from 0 to 255"},
    {{"--address", "3\n", "info"}, "--address: '3\\x0A' is not a number from 0 to 255"},
    {{"monitor", "--line", "x", "--count", "1000000001"}, "--count: '1000000001' is not a number"},
    {{"info", std::string(4097, 'x')}, "argument 2 is longer than 4096 bytes"},
    {{"--params", std::string(4097, '<'), "info"}, "argument 2 is longer than 4096 bytes"},
};

class CommandLineRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(CommandLineRefusal, IsAUsageError) {
    // FAIL records a failure and leaves the test when the words are accepted. An exception of
    // another type is not caught here, and googletest reports it as a failure.
    try {
        parse(GetParam().words);
        FAIL() << "accepted";
    } catch (const UsageError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
        // The message has to stay on one line even when it quotes the user's input: the address
        // "3\n" is shown as 3\x0A.
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

// Rows are named by their index from 0, so /3 is the address 256. A row inserted in the middle
// renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Mistakes, CommandLineRefusal, ::testing::ValuesIn(kBadCases));

}  // namespace
}  // namespace jvc_test
