// The command line of the network lines and the field monitor: line names,
// timeouts, --json, --timestamp, --reconnect and ports.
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
using jvc::ptzhost::UsageError;

// Returns the options themselves, so it is only for words that give options or throw. Words such
// as --help give an empty result, which must not be dereferenced here. What the parser prints is
// dropped.
Options parse(std::vector<std::string> words) {
    words.insert(words.begin(), "ptzhost");
    std::vector<const char *> argv;
    for (const std::string &w : words) argv.push_back(w.c_str());
    std::ostringstream out;
    return *jvc::ptzhost::parseCommandLine(static_cast<int>(argv.size()), argv.data(), out);
}

TEST(NetCommandLine, DefaultsOfTheTimeouts) {
    // One action is given because an empty command line is refused before any default could be
    // seen.
    const Options o = parse({"info"});
    EXPECT_EQ(o.connectTimeoutMs, 5000);
    EXPECT_EQ(o.writeTimeoutMs, 2000);
    EXPECT_FALSE(o.json);
}

TEST(NetCommandLine, NetworkLineWithTimeouts) {
    // The test starts no server at this address, so the line has to be accepted by its form alone.
    // Both timeouts differ from their defaults and from each other, so a mix-up of the two would
    // show.
    const Options o = parse({"--line", "rfc2217://127.0.0.1:2217", "--connect-timeout", "250",
                             "--write-timeout", "40", "tap", "EAST"});
    EXPECT_EQ(o.line, "rfc2217://127.0.0.1:2217");
    EXPECT_EQ(o.connectTimeoutMs, 250);
    EXPECT_EQ(o.writeTimeoutMs, 40);
}

TEST(NetCommandLine, FieldMonitor) {
    const Options o =
        parse({"monitor", "--line", "tcp://127.0.0.1:4001", "--timestamp", "--json", "--reconnect"});
    EXPECT_EQ(o.mode, Mode::kMonitor);
    EXPECT_TRUE(o.timestamp);
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.reconnect);
}

TEST(NetCommandLine, JsonOnTheDryLineAndForDecode) {
    // Unlike --quiet, --json needs no --line.
    EXPECT_TRUE(parse({"--json", "tap", "EAST"}).json);
    // After decode, --json is still taken as an option and not as one of the hex words.
    const Options o = parse({"decode", "--json", "B1", "01"});
    EXPECT_EQ(o.mode, Mode::kDecode);
    EXPECT_TRUE(o.json);
}

TEST(NetCommandLine, Ports) { EXPECT_EQ(parse({"ports"}).mode, Mode::kPorts); }

// The label becomes part of the test's name, so it must be unique in the table and hold only
// letters, digits or underscores. The message is the part of the error text to look for.
struct Refused {
    const char *label;
    std::vector<std::string> words;
    const char *message;
};

class NetCommandLineRefuses : public ::testing::TestWithParam<Refused> {};

TEST_P(NetCommandLineRefuses, WithAUsageError) {
    const Refused &c = GetParam();
    try {
        // A refusal leaves parseCommandLine as an exception, before the helper dereferences the
        // result. Words that are accepted reach FAIL.
        parse(c.words);
        FAIL() << "accepted";
    } catch (const UsageError &e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetCommandLineRefuses,
    ::testing::ValuesIn(std::vector<Refused>{
        {"MalformedLine",
         {"--line", "tcp://127.0.0.1", "info"},
         "expected a serial device (/dev/ttyUSB0, COM3)"},
        {"UnknownLineKind", {"--line", "http://127.0.0.1:80", "info"}, "unknown kind of line"},
        {"MalformedMonitorLine", {"monitor", "--line", "udp://:5"}, "the host is missing"},
        {"ConnectTimeoutZero", {"--connect-timeout", "0", "info"}, "--connect-timeout: '0'"},
        {"ConnectTimeoutText", {"--connect-timeout", "soon", "info"}, "--connect-timeout: 'soon'"},
        {"WriteTimeoutTooLong", {"--write-timeout", "3600001", "info"}, "--write-timeout: '3600001'"},
        {"TimestampOutsideMonitor", {"--timestamp", "info"}, "--timestamp"},
        {"ReconnectOutsideMonitor", {"--reconnect", "info"}, "--reconnect"},
        {"PortsWithLine", {"ports", "--line", "/dev/ttyUSB0"}, "ports takes no --line"},
        {"PortsWithActions", {"info", "ports"}, "ports takes no actions"},
    }),
    [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace jvc_test
