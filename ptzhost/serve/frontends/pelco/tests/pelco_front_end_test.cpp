// The front-end's options, and its inputs on a real event loop against a
// recording core: a pseudo-terminal as the serial input (its line settings,
// a hang-up), TCP connections on loopback (one client each, a close, the
// hold limit, the connection limit), and serve ending.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "pelco_front_end.h"
#include "pseudo_terminal.h"
#include "recording_core.h"

namespace jvc::ptzhost::serve::pelco {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Pelco-D for keyboard camera 3: pan right at 3Fh, and the stop.
const Bytes kPanRightD3 = {0xFF, 0x03, 0x00, 0x02, 0x3F, 0x00, 0x44};
// Only the address is not zero, so the sum is 03h.
const Bytes kStopD3 = {0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03};

// The options as the front-end would get them, with given mapping each option's name to its values
// in order. Two fixed values matter to the tests: the camera line is /dev/ttyUSB0, which a Pelco
// line must not name again, and the one camera, lobby, has address 3, the address the frames above
// are sent to.
ServeOptions optionsWith(std::map<std::string, std::vector<std::string>> given,
                         std::vector<std::string> allow = {}) {
    ServeOptions options;
    options.line = "/dev/ttyUSB0";
    CameraConfig lobby;
    lobby.name = "lobby";
    lobby.address = 3;
    lobby.where = "--camera";
    options.cameras.push_back(lobby);
    options.frontEndOptions = std::move(given);
    options.allow = std::move(allow);
    return options;
}

// One set of options that must be refused. given and allow are handed to optionsWith; name becomes
// the test's name.
struct SettingsError {
    std::string name;
    std::map<std::string, std::vector<std::string>> given;
    std::vector<std::string> allow;
    // Compared with the whole message, so a change of wording in the front-end has to be made here
    // too.
    std::string error;
};

// Lets GoogleTest show a failing row by its name.
std::ostream &operator<<(std::ostream &out, const SettingsError &c) { return out << c.name; }

// Each row breaks one rule and keeps the others, so that the expected message is the one that
// comes. This is why the bad --pelco-hold values stand next to a good --pelco-line: a hold without
// an input is an error of its own, as the last row shows. 3600001 is one above kMaxHoldMs, and the
// row with a line given twice differs in baud, so the device alone decides.
const std::vector<SettingsError> kSettingsErrors = {
    {"unknown_baud",
     {{"pelco-line", {"/dev/ttyUSB1,1234"}}},
     {},
     "--pelco-line: '/dev/ttyUSB1,1234': the baud rate must be one of 1200, 2400, 4800, 9600, 19200, 38400"},
    {"baud_not_a_number",
     {{"pelco-line", {"/dev/ttyUSB1,fast"}}},
     {},
     "--pelco-line: '/dev/ttyUSB1,fast': the baud rate must be one of 1200, 2400, 4800, 9600, 19200, 38400"},
    {"no_device", {{"pelco-line", {",2400"}}}, {}, "--pelco-line: ',2400' is not DEVICE[,BAUD]"},
    {"the_camera_line",
     {{"pelco-line", {"/dev/ttyUSB0"}}},
     {},
     "--pelco-line: '/dev/ttyUSB0' is serve's camera line; a Pelco input needs an adapter of its own"},
    {"a_line_twice",
     {{"pelco-line", {"/dev/ttyUSB1", "/dev/ttyUSB1,4800"}}},
     {},
     "--pelco-line: '/dev/ttyUSB1' is given twice"},
    {"beyond_loopback_without_allow",
     {{"pelco-listen", {"0.0.0.0:4001"}}},
     {},
     "--pelco-listen 0.0.0.0:4001: Pelco has no password; a listener beyond loopback needs --allow CIDR"},
    {"not_an_endpoint",
     {{"pelco-listen", {"lobby:4001"}}},
     {},
     "--pelco-listen: 'lobby:4001': 'lobby' is not an IP address"},
    {"hold_not_a_number",
     {{"pelco-line", {"/dev/ttyUSB1"}}, {"pelco-hold", {"soon"}}},
     {},
     "--pelco-hold: 'soon' is not a number of milliseconds from 0 to 3600000"},
    {"hold_too_long",
     {{"pelco-line", {"/dev/ttyUSB1"}}, {"pelco-hold", {"3600001"}}},
     {},
     "--pelco-hold: '3600001' is not a number of milliseconds from 0 to 3600000"},
    {"hold_without_an_input",
     {{"pelco-hold", {"250"}}},
     {},
     "--pelco-hold needs --pelco-line or --pelco-listen"},
};

// Carries the row type only; the test builds its options afresh from each row.
class SettingsErrorTable : public ::testing::TestWithParam<SettingsError> {};

// Tries both ways in: readSettings, where the message is compared, and the check function of the
// registry's row, where the type of the exception is enough.
TEST_P(SettingsErrorTable, Refused) {
    const SettingsError &c = GetParam();
    try {
        readSettings(optionsWith(c.given, c.allow));
        // Reached only when nothing was thrown. An exception of another type is not caught here
        // and fails the test as well.
        FAIL() << "accepted";
    } catch (const UsageError &error) {
        EXPECT_EQ(std::string(error.what()), c.error);
    }
    // The row's check says the same before anything opens.
    EXPECT_THROW(frontEndRow().check(optionsWith(c.given, c.allow)), UsageError);
}

// Names each test after its row, so the names in the table must differ.
INSTANTIATE_TEST_SUITE_P(Options, SettingsErrorTable, ::testing::ValuesIn(kSettingsErrors),
                         [](const auto &info) { return info.param.name; });

TEST(Settings, WhatIsGiven) {
    const Settings settings = readSettings(optionsWith({{"pelco-line", {"/dev/ttyUSB1", "/dev/ttyUSB2,9600"}},
                                                        {"pelco-listen", {"4001", "0.0.0.0:4002"}},
                                                        {"pelco-hold", {"250"}}},
                                                       {"192.0.2.0/24"}));
    // An ASSERT, since the lines after it index the vector.
    ASSERT_EQ(settings.lines.size(), 2u);
    EXPECT_EQ(settings.lines[0].device, "/dev/ttyUSB1");
    EXPECT_EQ(settings.lines[0].baud, 2400u);
    EXPECT_EQ(settings.lines[1].device, "/dev/ttyUSB2");
    EXPECT_EQ(settings.lines[1].baud, 9600u);
    ASSERT_EQ(settings.listeners.size(), 2u);
    EXPECT_EQ(settings.listeners[0].host, "127.0.0.1");
    EXPECT_EQ(settings.listeners[0].port, 4001);
    EXPECT_EQ(settings.listeners[1].host, "0.0.0.0");
    EXPECT_EQ(settings.hold, std::chrono::milliseconds(250));
    EXPECT_TRUE(settings.wanted());
    // No Pelco option at all is no error, only a front-end that is not wanted.
    EXPECT_FALSE(readSettings(optionsWith({})).wanted());
}

// hall is a copy of lobby and so has address 3 too: a frame for 3 would have two cameras to go to,
// and the check refuses that. The same cameras pass once no Pelco input is asked for.
TEST(Settings, TheRowChecksTheCamerasToo) {
    ServeOptions options = optionsWith({{"pelco-listen", {"0"}}});
    options.cameras.push_back(options.cameras.front());
    options.cameras.back().name = "hall";
    EXPECT_THROW(frontEndRow().check(options), UsageError);
    // Without a Pelco input, the cameras' Pelco addresses are nobody's business.
    options.frontEndOptions.clear();
    EXPECT_NO_THROW(frontEndRow().check(options));
}

// Read by index, so the order of the options counts here as well as their names. The key for the
// configuration file is not always the option's name with underscores: pelco-hold goes with
// pelco_hold_ms.
TEST(Settings, TheRow) {
    const FrontEndRow row = frontEndRow();
    EXPECT_STREQ(row.name, "pelco");
    ASSERT_EQ(row.options.size(), 3u);
    EXPECT_STREQ(row.options[0].name, "pelco-line");
    EXPECT_STREQ(row.options[0].fileKey, "pelco_lines");
    EXPECT_TRUE(row.options[0].repeatable);
    EXPECT_STREQ(row.options[1].name, "pelco-listen");
    EXPECT_STREQ(row.options[1].fileKey, "pelco_listen");
    EXPECT_TRUE(row.options[1].repeatable);
    EXPECT_STREQ(row.options[2].name, "pelco-hold");
    EXPECT_STREQ(row.options[2].fileKey, "pelco_hold_ms");
    EXPECT_FALSE(row.options[2].repeatable);
    ASSERT_EQ(row.cameraKeys.size(), 3u);
    EXPECT_STREQ(row.cameraKeys[0], "pelco_address");
}

// The access modes (O_RDONLY, O_RDWR...) of this process's descriptors of
// a device, but one.
std::vector<int> accessModesOf(const std::string &device, int except) {
    // Walks the process's own descriptors through /proc/self/fd, where each is a link to what it
    // has open. The link shows the resolved path, so device must be the terminal's real name and
    // not a symbolic link to it.
    std::vector<int> modes;
    for (int fd = 0; fd < 1024; ++fd) {
        if (fd == except) continue;
        char target[4096];
        const ssize_t n =
            readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        // readlink gives -1 for a number that is not open, and it writes no closing zero, so the
        // string is built from the length.
        if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != device) continue;
        const int flags = fcntl(fd, F_GETFL);
        // The mask drops flags such as O_NONBLOCK and leaves the access mode alone.
        if (flags >= 0) modes.push_back(flags & O_ACCMODE);
    }
    return modes;
}

// The front-end made from its row, on an event loop of the test's own.
class Running : public ::testing::Test {
protected:
    // Goes through the registry's row, as serve would. The options are kept in a member, so they
    // outlive the front-end, which each test holds as a local. The result is null when the options
    // ask for no Pelco input.
    std::unique_ptr<FrontEnd> make(std::map<std::string, std::vector<std::string>> given) {
        options_ = optionsWith(std::move(given));
        FrontEndContext context{io_, core_, options_, capabilities_, log_, connections_};
        return frontEndRow().make(context);
    }

    // Runs the loop until the condition holds; false when 5 s pass first.
    bool runUntil(const std::function<bool()> &condition) {
        // The test and the front-end share one thread: nothing is accepted, read or timed out
        // except while this loop runs. A test therefore waits here for an effect before it checks
        // for it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            // An io_context that ran out of work stays stopped, and run_for would then return at
            // once without running a handler.
            io_.restart();
            io_.run_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Looks through every call recorded so far, so one made before the wait began satisfies it
    // too.
    bool called(const std::string &call) {
        return runUntil(
            [&] { return std::find(core_.calls.begin(), core_.calls.end(), call) != core_.calls.end(); });
    }
    // For calls with a part that varies, such as the client's port. regex_match wants the whole
    // call, so a pattern needs ".*" where more text may follow.
    bool calledLike(const std::string &pattern) {
        const std::regex wanted(pattern);
        return runUntil([&] {
            return std::any_of(core_.calls.begin(), core_.calls.end(),
                               [&](const std::string &call) { return std::regex_match(call, wanted); });
        });
    }

    // The tests listen on port 0, which lets the system pick a free one; the start message in the
    // log is where the number can be read. 0 when there is no such message.
    int listeningPort() {
        std::smatch match;
        const std::string text = log_.str();
        if (!std::regex_search(text, match, std::regex("serve: pelco on tcp://127\\.0\\.0\\.1:(\\d+)\n")))
            return 0;
        return std::stoi(match[1]);
    }

    // A blocking TCP connection to the front-end; -1 when it fails.
    static int connectTo(int port) {
        // connect returns without the event loop running, since the system completes the
        // connection for a listening socket. The front-end accepts it only in a later runUntil.
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // The ASSERT returns from this helper only, which must be void for it; the test itself goes on
    // after a failure.
    static void send(int fd, const Bytes &bytes) {
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Pan right at 3Fh: the fastest pan, speed byte 16h.
    static std::string panRight(const std::string &camera) { return camera + " drive +16 0 0"; }

    boost::asio::io_context io_;
    // Given the same camera list the options hold, so the camera index the front-end uses finds
    // lobby in the core.
    RecordingCore core_{optionsWith({}).cameras};
    ServeOptions options_;
    Capabilities capabilities_;
    std::ostringstream log_;
    // The count of open connections that the front-end keeps up to date. Tests read it to see
    // connections come and go, and one sets it to stand for the clients of other front-ends.
    std::size_t connections_ = 0;
};

// Null, so serve has no front-end to start when no Pelco option is given.
TEST_F(Running, NothingAskedNothingMade) { EXPECT_EQ(make({}), nullptr); }

// Follows a serial input through its life: open, line settings, a frame that moves the camera, the
// far end going away. The test writes to the master side of the pseudo-terminal as a keyboard
// would, and the front-end reads the slave side by its name.
TEST_F(Running, ASerialInputIsReadAndItsHangUpStopsIt) {
    jvc_test::PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    auto frontEnd = make({{"pelco-line", {pty.name() + ",4800"}}});
    ASSERT_NE(frontEnd, nullptr);
    frontEnd->start();
    EXPECT_NE(log_.str().find("serve: pelco on " + pty.name() + " at 4800 baud\n"), std::string::npos)
        << log_.str();
    // 4800 8N1, as asked.
    const termios t = pty.slaveAttributes();
    // cfgetispeed answers with one of the B constants, which need not equal the baud rate as a
    // number.
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B4800));
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // No parity bit, and one stop bit rather than two.
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);

    // The front-end's descriptor of the device is read-only.
    EXPECT_EQ(accessModesOf(pty.name(), pty.slave()), std::vector<int>{O_RDONLY});

    pty.write(kPanRightD3);
    EXPECT_TRUE(called(panRight("lobby")));
    // Without its master the slave reports a hang-up, the same as an adapter that is unplugged.
    // The leave that follows carries 1, the id of the first client to join.
    pty.closeMaster();
    EXPECT_TRUE(calledLike("leave 1 pelco line " + pty.name() + " hung up.*"))
        << ::testing::PrintToString(core_.calls);
    EXPECT_TRUE(runUntil([&] {
        return log_.str().find("; opening it again every second") != std::string::npos;
    })) << log_.str();
    // Nothing is ever written to an input.
    EXPECT_TRUE(pty.read(1, 50).empty());
    frontEnd->stop();
}

// An adapter pulled out and plugged in again: the device's name comes
// back (here a link moved to a new pseudo-terminal) and serve reads it
// again, as a new client.
TEST_F(Running, ASerialInputThatHungUpIsOpenedAgain) {
    jvc_test::PseudoTerminal first;
    ASSERT_TRUE(first.ok());
    // The process id keeps two test runs at the same time from moving each other's link.
    const std::string link = ::testing::TempDir() + "pelco_reopen_" + std::to_string(getpid());
    // symlink fails on a name that exists, so a link left by an earlier run goes first.
    unlink(link.c_str());
    ASSERT_EQ(symlink(first.name().c_str(), link.c_str()), 0);
    auto frontEnd = make({{"pelco-line", {link}}});
    frontEnd->start();
    first.closeMaster();
    // Waits until the first session has left before the link moves, so that what follows is a
    // reopening.
    EXPECT_TRUE(calledLike("leave 1 pelco line " + link + " hung up.*"))
        << ::testing::PrintToString(core_.calls);
    jvc_test::PseudoTerminal second;
    ASSERT_TRUE(second.ok());
    unlink(link.c_str());
    ASSERT_EQ(symlink(second.name().c_str(), link.c_str()), 0);
    // The front-end tries again once a second, so this wait may take about that long, well within
    // the 5 s of runUntil.
    EXPECT_TRUE(runUntil([&] {
        return log_.str().find("serve: pelco line " + link + " is back\n") != std::string::npos;
    })) << log_.str();
    second.write(kPanRightD3);
    EXPECT_TRUE(called(panRight("lobby")));
    EXPECT_TRUE(called("join pelco line " + link));
    frontEnd->stop();
    // The 2 shows that the line came back as a second client and did not take up the first one's
    // id again.
    EXPECT_TRUE(called("leave 2 pelco line " + link + " serve is ending"));
    unlink(link.c_str());
}

// make only reads the options, so it succeeds with a device that does not exist. The device is
// opened in start, which throws HostError with the system's reason in the message.
TEST_F(Running, ADeviceThatCannotBeOpenedStopsTheStart) {
    auto frontEnd = make({{"pelco-line", {"/nonexistent/ttyPelco"}}});
    ASSERT_NE(frontEnd, nullptr);
    try {
        frontEnd->start();
        FAIL() << "started";
    } catch (const HostError &error) {
        EXPECT_EQ(std::string(error.what()),
                  "cannot open the Pelco line /nonexistent/ttyPelco: No such file or directory");
    }
}

// Two connections at once, of which only the first moves the camera. Closing it must end its own
// client and leave the other connection open.
TEST_F(Running, EachConnectionIsAClientAndItsCloseStopsIt) {
    auto frontEnd = make({{"pelco-listen", {"127.0.0.1:0"}}});
    frontEnd->start();
    const int port = listeningPort();
    ASSERT_NE(port, 0) << log_.str();
    const int first = connectTo(port);
    const int second = connectTo(port);
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    send(first, kPanRightD3);
    EXPECT_TRUE(called(panRight("lobby")));
    // Both must have been accepted before the first closes; otherwise a count of 1 further down
    // could mean that the second had not yet come in.
    EXPECT_TRUE(runUntil([&] { return connections_ == 2; }));
    close(first);
    // Either id is allowed, so the test does not depend on which connection was accepted first.
    EXPECT_TRUE(calledLike("leave [12] pelco tcp 127\\.0\\.0\\.1:\\d+ closed the connection"));
    EXPECT_TRUE(runUntil([&] { return connections_ == 1; }));
    // This client has set nothing in motion, so its stop asks nothing of the camera.
    send(second, kStopD3);
    close(second);
    EXPECT_TRUE(runUntil([&] { return connections_ == 0; }));
    frontEnd->stop();
    // Counts the joins, one for each connection; rfind with position 0 tests how the call begins.
    EXPECT_EQ(std::count_if(
                  core_.calls.begin(), core_.calls.end(),
                  [](const std::string &call) { return call.rfind("join pelco tcp 127.0.0.1:", 0) == 0; }),
              2);
}

// One frame and then silence. After 30 ms the session has the core stop what it owns; the call is
// stopOwnedBy and not leave, as the connection is still open and its client stays joined.
TEST_F(Running, TheHoldLimitStopsAQuietInput) {
    auto frontEnd = make({{"pelco-listen", {"127.0.0.1:0"}}, {"pelco-hold", {"30"}}});
    frontEnd->start();
    const int keyboard = connectTo(listeningPort());
    ASSERT_GE(keyboard, 0);
    send(keyboard, kPanRightD3);
    EXPECT_TRUE(calledLike("stopOwnedBy 1 pelco tcp 127\\.0\\.0\\.1:\\d+ sent no frame for 30 ms"))
        << ::testing::PrintToString(core_.calls);
    close(keyboard);
    frontEnd->stop();
}

// stop has to end the sessions itself: the keyboard's socket stays open until the last line, so
// the leave cannot come from a close at the far end.
TEST_F(Running, ServeEndingEndsEveryConnection) {
    auto frontEnd = make({{"pelco-listen", {"127.0.0.1:0"}}});
    frontEnd->start();
    const int port = listeningPort();
    const int keyboard = connectTo(port);
    send(keyboard, kPanRightD3);
    EXPECT_TRUE(called(panRight("lobby")));
    frontEnd->stop();
    EXPECT_TRUE(calledLike("leave 1 pelco tcp 127\\.0\\.0\\.1:\\d+ serve is ending"));
    // The same port must now refuse a connection, which shows that the listener was closed along
    // with the sessions.
    EXPECT_EQ(connectTo(port), -1) << "still listening";
    close(keyboard);
}

TEST_F(Running, ConnectionsBeyondTheLimitAreRefused) {
    auto frontEnd = make({{"pelco-listen", {"127.0.0.1:0"}}});
    frontEnd->start();
    // Set after the start and before the connection, so the next client is the one too many.
    connections_ = kMaxConnections;  // the other front-ends hold them all
    // The connection itself succeeds, because the system completes it before the front-end can
    // refuse; the refusal shows as a close right after.
    const int keyboard = connectTo(listeningPort());
    ASSERT_GE(keyboard, 0);
    EXPECT_TRUE(runUntil(
        [&] { return log_.str().find("refused: too many clients (at most 64)") != std::string::npos; }));
    char byte = 0;
    // 0 is the end of the stream. This read blocks and runs no handler, so the log message is
    // awaited first.
    EXPECT_EQ(::read(keyboard, &byte, 1), 0) << "not closed";
    close(keyboard);
    // A refused connection never becomes a client: not even a join reaches the core.
    EXPECT_TRUE(core_.calls.empty());
    frontEnd->stop();
}

}  // namespace
}  // namespace jvc::ptzhost::serve::pelco
