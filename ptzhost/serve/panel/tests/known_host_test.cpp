// The Host headers the web panel answers.
#include <gtest/gtest.h>

#include "known_host.h"

namespace jvc::ptzhost::serve {
namespace {

using tcp = boost::asio::ip::tcp;

// make_address throws on text that is no IP address, and since the table below is built before
// main, a mistyped address there ends the program before a test runs.
tcp::endpoint at(const char *address, unsigned short port) {
    return {boost::asio::ip::make_address(address), port};
}

// The same host can be known or not depending on local: "localhost" with no port is expected to
// pass at port 80 and fail at 8080.
struct HostCase {
    const char *name;
    const char *host;
    tcp::endpoint local;
    bool tokenSet;
    bool known;
};

class KnownHostTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(KnownHostTest, AsItsUsersNameIt) {
    const HostCase &c = GetParam();
    EXPECT_EQ(knownHost(c.host, c.local, c.tokenSet), c.known) << c.host;
}

const HostCase kHostCases[] = {
    {"Localhost", "localhost:8080", at("127.0.0.1", 8080), false, true},
    {"LocalhostInCapitals", "LocalHost:8080", at("127.0.0.1", 8080), false, true},
    {"Loopback4", "127.0.0.1:8080", at("127.0.0.1", 8080), false, true},
    {"Loopback6", "[::1]:8080", at("127.0.0.1", 8080), false, true},
    {"TheListenAddress", "127.0.0.2:8080", at("127.0.0.2", 8080), false, true},
    {"TheListenAddress6", "[::1]:9000", at("::1", 9000), false, true},
    {"NoPortOn80", "localhost", at("127.0.0.1", 80), false, true},
    {"Port80Given", "127.0.0.1:80", at("127.0.0.1", 80), false, true},
    {"Rebound", "evil.example:8080", at("127.0.0.1", 8080), false, false},
    {"ReboundWithoutPort", "evil.example", at("127.0.0.1", 8080), false, false},
    {"NoPort", "localhost", at("127.0.0.1", 8080), false, false},
    {"OtherPort", "127.0.0.1:8081", at("127.0.0.1", 8080), false, false},
    {"OtherLoopbackAddress", "127.0.0.2:8080", at("127.0.0.1", 8080), false, false},
    {"Empty", "", at("127.0.0.1", 8080), false, false},
    {"LocalhostAsASuffix", "localhost.evil.example:8080", at("127.0.0.1", 8080), false, false},
    {"WithATokenAnyName", "camera-room.example:8080", at("0.0.0.0", 8080), true, true},
};

// The name field becomes the test's suffix, as in Hosts/KnownHostTest.AsItsUsersNameIt/Rebound, so
// it must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Hosts, KnownHostTest, ::testing::ValuesIn(kHostCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc::ptzhost::serve
