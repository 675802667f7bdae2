// The names --line takes: every form read, every malformed one refused with
// the accepted forms named.
#include "line_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errors.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::LineKind;
using jvc::ptzhost::LineName;
using jvc::ptzhost::parseLineName;
using jvc::ptzhost::UsageError;

// Parts that do not apply to a kind stay empty or 0: a device has no host or port, and a network
// line has no device. The test compares these too, so a parser that left the full text in device
// for a tcp name would fail.
struct GoodName {
    const char *label;
    const char *text;
    LineKind kind;
    const char *device;
    const char *host;
    unsigned port;
};

const std::vector<GoodName> &goodNames() {
    static const std::vector<GoodName> cases = {
        {"DevicePath", "/dev/ttyUSB0", LineKind::kDevice, "/dev/ttyUSB0", "", 0},
        {"ById", "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", LineKind::kDevice,
         "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0", "", 0},
        {"ComPort", "COM3", LineKind::kDevice, "COM3", "", 0},
        {"ComPortLongForm", "\\\\.\\COM12", LineKind::kDevice, "\\\\.\\COM12", "", 0},
        {"RelativePath", "ttyS0", LineKind::kDevice, "ttyS0", "", 0},
        {"TcpAddress", "tcp://127.0.0.1:4001", LineKind::kTcp, "", "127.0.0.1", 4001},
        {"TcpHostName", "tcp://converter-7.local:23", LineKind::kTcp, "", "converter-7.local", 23},
        {"TcpLowestPort", "tcp://h:1", LineKind::kTcp, "", "h", 1},
        {"TcpHighestPort", "tcp://h:65535", LineKind::kTcp, "", "h", 65535},
        {"Rfc2217", "rfc2217://localhost:2217", LineKind::kRfc2217, "", "localhost", 2217},
        {"Udp", "udp://127.0.0.2:5000", LineKind::kUdp, "", "127.0.0.2", 5000},
        {"Ipv6", "tcp://[::1]:4001", LineKind::kTcp, "", "::1", 4001},
        {"Ipv6Rfc2217", "rfc2217://[fe80::1]:2217", LineKind::kRfc2217, "", "fe80::1", 2217},
    };
    return cases;
}

class LineNameGood : public ::testing::TestWithParam<GoodName> {};

TEST_P(LineNameGood, ReadsKindAndParts) {
    const GoodName &c = GetParam();
    // The result is checked with EXPECT below, so one run shows which of the four parts are wrong,
    // not just the first.
    const LineName name = parseLineName(c.text);
    EXPECT_EQ(name.kind, c.kind);
    EXPECT_EQ(name.device, c.device);
    EXPECT_EQ(name.host, c.host);
    EXPECT_EQ(name.port, c.port);
}

// The label becomes the end of the test's name, where GoogleTest takes letters, digits and
// underscores and wants no duplicates within the table.
INSTANTIATE_TEST_SUITE_P(Table, LineNameGood, ::testing::ValuesIn(goodNames()),
                         [](const auto &info) { return std::string(info.param.label); });

// Here why is a fragment of the message, so the wording around it may change without touching the
// table.
struct BadName {
    const char *label;
    const char *text;
    const char *why;
};

const std::vector<BadName> &badNames() {
    static const std::vector<BadName> cases = {
        {"Empty", "", "the name is empty"},
        {"UnknownScheme", "ssh://h:22", "unknown kind of line"},
        {"SchemeCase", "TCP://h:1", "unknown kind of line"},
        {"NoPort", "tcp://127.0.0.1", "the port is missing"},
        {"EmptyPort", "tcp://127.0.0.1:", "the port is missing"},
        {"NoHost", "tcp://:4001", "the host is missing"},
        {"NothingAfterScheme", "udp://", "the port is missing"},
        {"PortZero", "tcp://h:0", "from 1 to 65535"},
        {"PortTooHigh", "tcp://h:65536", "from 1 to 65535"},
        {"PortHuge", "tcp://h:99999999999999999999", "from 1 to 65535"},
        {"PortNotDecimal", "tcp://h:40x1", "decimal number"},
        {"PortNegative", "tcp://h:-1", "decimal number"},
        {"HostWithSlash", "tcp://h/x:1", "the host name holds '/'"},
        {"HostWithPath", "rfc2217://h:1/path", "decimal number"},
        {"HostWithUser", "tcp://user@h:1", "the host name holds '@'"},
        {"Ipv6Unclosed", "tcp://[::1:4001", "is not closed"},
        {"Ipv6NoPort", "tcp://[::1]", "the port is missing"},
        {"Ipv6Junk", "tcp://[::g]:1", "the IPv6 address holds 'g'"},
        {"Ipv6Empty", "tcp://[]:1", "the host is missing"},
        {"DeviceControlCharacter", "/dev/tty\nUSB0", "control character"},
    };
    return cases;
}

class LineNameBad : public ::testing::TestWithParam<BadName> {};

TEST_P(LineNameBad, IsAUsageErrorNamingWhyAndTheForms) {
    const BadName &c = GetParam();
    try {
        parseLineName(c.text);
        // Reached when nothing was thrown. FAIL records the failure and returns; an exception of
        // another type is not caught below, and GoogleTest reports it as a failure as well.
        FAIL() << "accepted '" << c.text << "'";
    } catch (const UsageError &e) {
        const std::string message = e.what();
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_NE(message.find("tcp://HOST:PORT, rfc2217://HOST:PORT or udp://HOST:PORT"), std::string::npos)
            << message;
        // This matters for the device name that holds a line feed: the message may not repeat that
        // character raw.
        EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, LineNameBad, ::testing::ValuesIn(badNames()),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace jvc_test
