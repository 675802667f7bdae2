// The VISCA options as serve hands them over, and every refusal of them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "errors.h"
#include "visca_options.h"

namespace jvc::ptzhost::serve::visca {
namespace {

// Short lists of option values become the ServeOptions that serve would pass on, and
// readViscaOptions either refuses them or returns its result. The refusals are a table checked
// against the exact message, and the accepted forms have a test each. The tests share optionsFor,
// which supplies two cameras: lobby with index 0 and address 3, hall with index 1 and address 4.
// The rows fill Given by position, so its fields cannot change places without changing the rows.
struct Given {
    std::vector<std::string> visca{}, line{}, hold{}, allow{};
    // camera keys; empty: not set
    std::string lobbyVisca{}, lobbyAddress{}, hallAddress{};
};

// Lobby is marked as coming from a file and hall as coming from the command line. Messages about a
// camera's own keys begin with that mark, which is how the table tells the two sources apart.
ServeOptions optionsFor(const Given &given) {
    ServeOptions options;
    CameraConfig lobby;
    lobby.name = "lobby";
    lobby.address = 3;
    lobby.where = "site.toml:4";
    // An empty string leaves the key out altogether, so these rows can test a missing key but not
    // one that is set to nothing.
    if (!given.lobbyVisca.empty()) lobby.settings["visca"] = given.lobbyVisca;
    if (!given.lobbyAddress.empty()) lobby.settings["visca_address"] = given.lobbyAddress;
    CameraConfig hall;
    hall.name = "hall";
    hall.address = 4;
    hall.where = "--camera hall=4";
    if (!given.hallAddress.empty()) hall.settings["visca_address"] = given.hallAddress;
    options.cameras = {lobby, hall};
    if (!given.visca.empty()) options.frontEndOptions["visca"] = given.visca;
    if (!given.line.empty()) options.frontEndOptions["visca-line"] = given.line;
    if (!given.hold.empty()) options.frontEndOptions["visca-hold"] = given.hold;
    options.allow = given.allow;
    return options;
}

struct Refused {
    const char *name;
    Given given;
    std::string message;
};

std::ostream &operator<<(std::ostream &out, const Refused &row) { return out << row.name; }

// The values stand in the order of Given: visca, line, hold, allow, then lobby's visca, lobby's
// address and hall's address. The row for a taken address thus gives both cameras 2, and the
// message names hall, the later one, by its own mark.
std::vector<Refused> refusals() {
    return {
        {"no_equals", {{"lobby"}}, "--visca: 'lobby' is not NAME=udp://HOST:PORT or NAME=tcp://HOST:PORT"},
        {"unknown_camera", {{"porch=udp://127.0.0.1:52381"}}, "--visca: no camera named 'porch'"},
        {"unknown_scheme",
         {{"lobby=http://127.0.0.1:80"}},
         "--visca: 'http://127.0.0.1:80' is not udp://HOST:PORT or tcp://HOST:PORT"},
        {"bad_port",
         {{"lobby=udp://127.0.0.1:70000"}},
         "--visca: '127.0.0.1:70000': the port must be a number from 0 to 65535"},
        {"bad_host",
         {{"lobby=tcp://camera.local:5678"}},
         "--visca: 'camera.local:5678': 'camera.local' is not an IP address"},
        {"beyond_loopback_without_allow",
         {{"lobby=udp://0.0.0.0:52381"}},
         "--visca lobby=udp://0.0.0.0:52381: VISCA has no password, so a listener beyond loopback needs an "
         "allow-list (--allow CIDR, or allow = [...] in [serve])"},
        {"beyond_loopback_from_the_file",
         {{}, {}, {}, {}, "udp://192.0.2.1:52381"},
         "site.toml:4: visca = 'udp://192.0.2.1:52381': VISCA has no password, so a listener beyond loopback "
         "needs "
         "an allow-list (--allow CIDR, or allow = [...] in [serve])"},
        {"bad_allow",
         {{"lobby=udp://0.0.0.0:52381"}, {}, {}, {"192.0.2.0/40"}},
         "--allow: '192.0.2.0/40' is not an address or a block of addresses (192.0.2.0/24, 2001:db8::/32)"},
        {"line_twice", {{}, {"/dev/ttyUSB0", "/dev/ttyUSB1"}}, "--visca-line: given more than once"},
        {"line_without_device", {{}, {",9600"}}, "--visca-line: ',9600' names no device"},
        {"line_odd_baud",
         {{}, {"/dev/ttyUSB0,9601"}},
         "--visca-line: '/dev/ttyUSB0,9601': the baud rate must be one of 1200, 2400, 4800, 9600, 19200, "
         "38400, "
         "57600, 115200"},
        {"line_baud_not_a_number",
         {{}, {"/dev/ttyUSB0,fast"}},
         "--visca-line: '/dev/ttyUSB0,fast': the baud rate must be one of 1200, 2400, 4800, 9600, 19200, "
         "38400, "
         "57600, 115200"},
        {"visca_address_8",
         {{}, {"/dev/ttyUSB0"}, {}, {}, "", "8"},
         "site.toml:4: visca_address '8' must be a number from 1 to 7"},
        {"visca_address_taken",
         {{}, {"/dev/ttyUSB0"}, {}, {}, "", "2", "2"},
         "--camera hall=4: visca_address 2 is taken by lobby"},
        {"hold_negative",
         {{}, {}, {"-5"}},
         "--visca-hold: '-5' must be a number of milliseconds from 0 to 3600000"},
        {"hold_twice", {{}, {}, {"100", "200"}}, "--visca-hold: given more than once"},
    };
}

class ViscaOptionsRefused : public ::testing::TestWithParam<Refused> {};

TEST_P(ViscaOptionsRefused, WithOneMessage) {
    const Refused &row = GetParam();
    // FAIL returns from the test and does not throw, so the catch cannot swallow it. An exception
    // other than UsageError goes past this catch and GoogleTest reports it as a failure.
    try {
        readViscaOptions(optionsFor(row.given));
        FAIL() << "accepted";
    } catch (const UsageError &error) {
        EXPECT_EQ(std::string(error.what()), row.message);
    }
}

INSTANTIATE_TEST_SUITE_P(Visca, ViscaOptionsRefused, ::testing::ValuesIn(refusals()),
                         [](const ::testing::TestParamInfo<Refused> &info) {
                             return std::string(info.param.name);
                         });

// The two cameras are still there, so this also shows that cameras without VISCA settings do not
// bring the front-end up.
TEST(ViscaOptions, NothingGivenIsNoFrontEnd) { EXPECT_FALSE(readViscaOptions(optionsFor({})).any()); }

// Listeners from the command line come first, in the order given, and the one from lobby's
// settings comes last. Hall is named first and so leads the list with camera index 1.
TEST(ViscaOptions, ListenersFromTheCommandLineAndTheFile) {
    const ViscaOptions visca = readViscaOptions(optionsFor(
        {{"hall=tcp://127.0.0.1:5678", "lobby=udp://[::1]:1259"}, {}, {"250"}, {}, "udp://127.0.0.1:52381"}));
    ASSERT_EQ(visca.listeners.size(), 3u);
    EXPECT_EQ(visca.listeners[0].kind, ViscaListener::kTcp);
    EXPECT_EQ(visca.listeners[0].camera, 1u);
    EXPECT_EQ(visca.listeners[0].endpoint.port, 5678);
    EXPECT_EQ(visca.listeners[1].kind, ViscaListener::kUdp);
    // The brackets that part an IPv6 host from its port are gone from the stored host.
    EXPECT_EQ(visca.listeners[1].endpoint.host, "::1");
    EXPECT_EQ(visca.listeners[2].camera, 0u);
    EXPECT_EQ(visca.listeners[2].endpoint.port, 52381);
    EXPECT_EQ(visca.hold.count(), 250);
}

// The list is cut at the comma, and the space after it does not get in the way.
TEST(ViscaOptions, AListInTheFileGivesAListenerEach) {
    const ViscaOptions visca =
        readViscaOptions(optionsFor({{}, {}, {}, {}, "udp://127.0.0.1:52381, tcp://127.0.0.1:5678"}));
    ASSERT_EQ(visca.listeners.size(), 2u);
    EXPECT_EQ(visca.listeners[1].kind, ViscaListener::kTcp);
}

TEST(ViscaOptions, BeyondLoopbackWithAnAllowList) {
    const ViscaOptions visca =
        readViscaOptions(optionsFor({{"lobby=udp://0.0.0.0:52381"}, {}, {}, {"192.0.2.0/24"}}));
    ASSERT_EQ(visca.listeners.size(), 1u);
    EXPECT_TRUE(visca.allow.allows(boost::asio::ip::make_address("192.0.2.77")));
    EXPECT_FALSE(visca.allow.allows(boost::asio::ip::make_address("198.51.100.1")));
}

// Lobby asks for 3 and gets it. Hall asks for nothing and gets 2, its index 1 counted from one;
// its address 4 on the camera line plays no part.
TEST(ViscaOptions, TheChainTakesTheCamerasAtTheirAddresses) {
    const ViscaOptions visca = readViscaOptions(optionsFor({{}, {"/dev/ttyUSB0,38400"}, {}, {}, "", "3"}));
    ASSERT_TRUE(visca.line);
    EXPECT_EQ(visca.line->device, "/dev/ttyUSB0");
    EXPECT_EQ(visca.line->baud, 38400u);
    ASSERT_EQ(visca.line->cameras.size(), 2u);
    EXPECT_EQ(visca.line->cameras[0].index, 0u);
    EXPECT_EQ(visca.line->cameras[0].address, 3);
    EXPECT_EQ(visca.line->cameras[1].index, 1u);
    EXPECT_EQ(visca.line->cameras[1].address, 2);  // its place among the cameras
}

// Without a visca_address lobby sits at 1, its place, and not at 3, its address on the camera
// line.
TEST(ViscaOptions, TheChainRunsAt9600UnlessTold) {
    const ViscaOptions visca = readViscaOptions(optionsFor({{}, {"/dev/ttyUSB0"}}));
    ASSERT_TRUE(visca.line);
    EXPECT_EQ(visca.line->baud, 9600u);
    EXPECT_EQ(visca.line->cameras[0].address, 1);
}

}  // namespace
}  // namespace jvc::ptzhost::serve::visca
