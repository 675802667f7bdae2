// ptzhost on the lines a user gives it, run as a user runs it: a pseudo-
// terminal for the local device (the lock, a write that cannot finish, a
// line lost during a wait, settings the device changes), sockets of this
// test on 127.0.0.1 for the network kinds, and the field monitor's forms.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "loopback_peer.h"
#include "pseudo_terminal.h"

namespace jvc_test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTimeoutMs = 10000;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

std::string url(const char *scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
}

// --- The local device ----------------------------------------------------

TEST(LocalLineRun, ASecondSenderIsRefusedAtOnce) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess first({"--line", pty.name(), "--quiet", "tap", "EAST", "1500"});
    ASSERT_EQ(pty.read(7, kTimeoutMs), (Bytes{0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0x16}));  // pan EAST
    const auto start = Clock::now();
    const ProcessResult second = runPtzhost({"--line", pty.name(), "tap", "WEST", "0"}, "", kTimeoutMs);
    EXPECT_LT(millisecondsSince(start), 1000) << "at once, not after the first has finished";
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.out, "");
    EXPECT_EQ(second.err, "ptzhost: " + pty.name() + " is in use by another program\n");
    // The first goes on and ends its tap; nothing of the second is on the line.
    EXPECT_EQ(pty.read(6, kTimeoutMs), (Bytes{0xB1, 0x01, 0x01, 0x82, 0x45, 0x02}));  // pan stop
    const ProcessResult r = first.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(pty.read(1, 100).empty());
}

// The exclusive mode belongs to the terminal, not to the sender's
// descriptor: a sender that left it on would keep every later open of the
// device out (EBUSY for anyone but the superuser) for as long as another
// program keeps the device open, a restarted sender included.
TEST(LocalLineRun, TheExclusiveModeEndsWithTheSender) {
#ifdef PTZHOST_EMULATOR
    // qemu's user mode does not pass the terminal's exclusive mode through.
    GTEST_SKIP() << "the exclusive mode is not seen through " PTZHOST_EMULATOR;
#endif
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    EXPECT_FALSE(pty.exclusiveMode());
    PtzhostProcess first({"--line", pty.name(), "--quiet", "tap", "EAST", "1500"});
    ASSERT_EQ(pty.read(7, kTimeoutMs), (Bytes{0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0x16}));  // pan EAST
    EXPECT_TRUE(pty.exclusiveMode()) << "held while it sends";
    const ProcessResult second = runPtzhost({"--line", pty.name(), "tap", "WEST", "0"}, "", kTimeoutMs);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(pty.exclusiveMode()) << "the refused second sender ended the first one's hold";
    const ProcessResult r = first.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(pty.exclusiveMode()) << "left on after the sender ended";
    const ProcessResult next = runPtzhost({"--line", pty.name(), "--quiet", "tap", "WEST", "0"}, "", kTimeoutMs);
    EXPECT_EQ(next.exitCode, 0) << next.err;
}

TEST(LocalLineRun, TheMonitorTakesNoLock) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess monitor({"monitor", "--line", pty.name(), "--count", "1"});
    pty.write({0x00});  // the monitor has the line open once it tells this byte
    ASSERT_TRUE(monitor.waitForOutput("00  skipped, not a frame\n", kTimeoutMs));
    const ProcessResult sender =
        runPtzhost({"--line", pty.name(), "--quiet", "exec", "switch-a", "off"}, "", kTimeoutMs);
    EXPECT_EQ(sender.exitCode, 0) << sender.err;
    pty.write({0xB1, 0x01, 0x01, 0x82, 0x45, 0x1F});  // switch A off
    const ProcessResult r = monitor.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("B1 01 01 82 45 1F  switch A"), std::string::npos) << r.out << r.err;
}

TEST(LocalLineRun, AWriteNobodyTakesFailsWithinTheWriteTimeout) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // Nobody reads the master: fill what the pair holds from the slave side.
    const int flags = fcntl(pty.slave(), F_GETFL);
    fcntl(pty.slave(), F_SETFL, flags | O_NONBLOCK);
    // The system moves bytes on between its buffers a little later, so fill
    // until a pause leaves no room at all, down to single bytes.
    const Bytes filler(4096, 0x00);
    for (int quiet = 0; quiet < 3;) {
        bool took = false;
        for (std::size_t chunk : {std::size_t{4096}, std::size_t{64}, std::size_t{1}}) {
            while (::write(pty.slave(), filler.data(), chunk) > 0) took = true;
        }
        quiet = took ? 0 : quiet + 1;
        usleep(20000);
    }
    const auto start = Clock::now();
    const ProcessResult r =
        runPtzhost({"--line", pty.name(), "--write-timeout", "150", "tap", "EAST", "0"}, "", kTimeoutMs);
    EXPECT_FALSE(r.timedOut);
    EXPECT_LT(millisecondsSince(start), 3000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("write to " + pty.name() + " timed out after 150 ms"), std::string::npos) << r.err;
}

TEST(LocalLineRun, ALineLostDuringAWaitEndsTheRun) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"--line", pty.name(), "tap", "EAST", "8000"});
    ASSERT_EQ(pty.read(7, kTimeoutMs).size(), 7u);
    const auto start = Clock::now();
    pty.closeBoth();  // the adapter is pulled out
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_LT(millisecondsSince(start), 3000) << "noticed during the wait, not after it";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(pty.name() + " is gone"), std::string::npos) << r.err;
}

struct FoundSettings {
    const char *label;
    speed_t speed;
};

class DeviceChangesTheSettings : public ::testing::TestWithParam<FoundSettings> {};

// A pseudo-terminal keeps no parity bit. Found at 9600 8N1 it even refuses
// the whole request for 8E1 (EINVAL): both times the run warns and goes on.
TEST_P(DeviceChangesTheSettings, WarnsInOneLineAndGoesOn) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    termios t;
    tcgetattr(pty.slave(), &t);
    cfsetospeed(&t, GetParam().speed);
    cfsetispeed(&t, GetParam().speed);
    tcsetattr(pty.slave(), TCSANOW, &t);
    const ProcessResult r =
        runPtzhost({"--line", pty.name(), "--quiet", "exec", "switch-a", "off"}, "", kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "ptzhost: warning: " + pty.name() + " runs no parity instead of even parity\n");
    EXPECT_EQ(pty.read(6, kTimeoutMs), (Bytes{0xB1, 0x01, 0x01, 0x82, 0x45, 0x1F}));  // switch A off
    termios after;
    tcgetattr(pty.slave(), &after);
    EXPECT_EQ(cfgetospeed(&after), GetParam().speed) << "found settings restored";
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceChangesTheSettings,
                         ::testing::Values(FoundSettings{"Found38400", B38400},
                                           FoundSettings{"Found9600N1", B9600}),
                         [](const auto &info) { return std::string(info.param.label); });

// --- The monitor's ends and forms ----------------------------------------

TEST(MonitorLineRun, HangUpBeforeTheCountFailsAndTellsTheUnfinishedFrame) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"monitor", "--line", pty.name(), "--count", "5"});
    pty.write({0xB1, 0x01, 0x03, 0x82, 0x45, 0x02,  // pan stop
               0xB1, 0x01, 0x03});                  // cut short by the hang-up
    ASSERT_TRUE(process.waitForOutput("pan stop\n", kTimeoutMs));
    pty.closeBoth();
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"B1 01 03 82 45 02  pan stop", "B1 01 03  skipped, not a frame"}));
    // The pseudo-terminal's parity warning, then why the run ended.
    const auto told = lines(r.err);
    ASSERT_EQ(told.size(), 2u) << r.err;
    EXPECT_EQ(told[0], "ptzhost: warning: " + pty.name() + " runs no parity instead of even parity");
    EXPECT_EQ(told[1].rfind("ptzhost: monitor: line lost: " + pty.name(), 0), 0u) << r.err;
    EXPECT_NE(told[1].find("after 1 frame of the 5 asked"), std::string::npos) << r.err;
}

TEST(MonitorLineRun, CtrlCTellsTheUnfinishedFrame) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"monitor", "--line", pty.name()});
    pty.write({0xB1, 0x01, 0x01, 0x82, 0x45, 0x2A, 0xB1, 0x01});
    ASSERT_TRUE(process.waitForOutput("close menu\n", kTimeoutMs));
    process.interrupt();
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"B1 01 01 82 45 2A  close menu", "B1 01  skipped, not a frame"}));
}

TEST(MonitorLineRun, TimestampsAndJsonLines) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const Bytes traffic = {0xFF, 0x12, 0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};  // stray bytes, pan EAST
    {
        PtzhostProcess process({"monitor", "--line", pty.name(), "--count", "1", "--timestamp"});
        pty.write(traffic);
        const ProcessResult r = process.finish(kTimeoutMs);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto got = lines(r.out);
        ASSERT_EQ(got.size(), 2u) << r.out;
        const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )";
        EXPECT_TRUE(std::regex_match(got[0], std::regex(stamp + "FF 12  skipped, not a frame"))) << got[0];
        EXPECT_TRUE(
            std::regex_match(got[1], std::regex(stamp + "B1 01 03 83 45 00 16  pan EAST, speed 0x16")))
            << got[1];
    }
    {
        PtzhostProcess process({"monitor", "--line", pty.name(), "--count", "1", "--json"});
        pty.write(traffic);
        const ProcessResult r = process.finish(kTimeoutMs);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        const auto got = lines(r.out);
        ASSERT_EQ(got.size(), 2u) << r.out;
        const std::string time = R"(\{"time":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}",)";
        EXPECT_TRUE(std::regex_match(got[0], std::regex(time + R"("bytes":"FF 12","skipped":true\})")))
            << got[0];
        EXPECT_TRUE(std::regex_match(
            got[1],
            std::regex(time +
                       R"("bytes":"B1 01 03 83 45 00 16","address":3,"frame":"pan EAST, speed 0x16"\})")))
            << got[1];
    }
}

TEST(MonitorLineRun, JsonOnTheDryLineAndForDecode) {
    const ProcessResult dry = runPtzhost({"--json", "--address", "3", "tap", "EAST", "0"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "{\"bytes\":\"B1 01 03 83 45 00 16\",\"address\":3,\"frame\":\"pan EAST, speed 0x16\"}\n"
              "{\"bytes\":\"B1 01 03 82 45 02\",\"address\":3,\"frame\":\"pan stop\"}\n");
    const ProcessResult decoded = runPtzhost({"decode", "--json", "FF 12 B1 01 FF 82 45 02"});
    EXPECT_EQ(decoded.exitCode, 1) << "not all of it is frames";
    EXPECT_EQ(decoded.out,
              "{\"bytes\":\"FF 12\",\"skipped\":true}\n"
              "{\"bytes\":\"B1 01 FF 82 45 02\",\"address\":255,\"frame\":\"pan stop\"}\n");
}

// --- Network lines against sockets of this test ---------------------------

TEST(NetLineRun, TcpCarriesEveryFrameAndEndsWhenTheFarSideCloses) {
    LoopbackPeer server(SOCK_STREAM);
    ASSERT_GT(server.port(), 0);
    PtzhostProcess process({"--line", url("tcp", server.port()), "--address", "255", "tap", "EAST", "8000"});
    const int client = server.accepted(kTimeoutMs);
    ASSERT_GE(client, 0);
    EXPECT_EQ(readFrom(client, 7, kTimeoutMs),
              (Bytes{0xB1, 0x01, 0xFF, 0x83, 0x45, 0x00, 0x16}));  // pan EAST
    const auto start = Clock::now();
    server.closeClient();
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_LT(millisecondsSince(start), 3000) << "noticed during the wait";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find(url("tcp", server.port()) + ": closed the connection"), std::string::npos) << r.err;
}

// A line found lost takes nothing more: the stop that follows is not
// written into it (the system would take it on a socket whose far side
// has gone) and the run says the stop did not go out. The far side takes
// pan EAST and goes, in the way of each row.
struct LostAfterTheFirstFrameCase {
    const char *name;
    int type;                       // SOCK_STREAM or SOCK_DGRAM
    const char *scheme;
    bool reset;                     // TCP: closed with a reset instead of a FIN
    std::vector<std::string> actions;
    std::string why;                // after "SCHEME://127.0.0.1:PORT: "
};

class NetLineLostAfterTheFirstFrame : public ::testing::TestWithParam<LostAfterTheFirstFrameCase> {};

TEST_P(NetLineLostAfterTheFirstFrame, SaysTheStopDidNotGoOut) {
    const LostAfterTheFirstFrameCase &c = GetParam();
    LoopbackPeer peer(c.type);
    ASSERT_GT(peer.port(), 0);
    std::vector<std::string> args = {"--line", url(c.scheme, peer.port()), "--quiet"};
    args.insert(args.end(), c.actions.begin(), c.actions.end());
    PtzhostProcess process(args);
    const Bytes panEast = {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0x16};
    if (c.type == SOCK_DGRAM) {
        pollfd ready{peer.fd(), POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, kTimeoutMs), 1);
        std::uint8_t buffer[64];
        const ssize_t n = recv(peer.fd(), buffer, sizeof buffer, 0);
        ASSERT_EQ(Bytes(buffer, buffer + std::max<ssize_t>(n, 0)), panEast);
        peer.goAway();  // what comes now is refused by the system
    } else {
        ASSERT_EQ(peer.read(panEast.size(), kTimeoutMs), panEast);
        if (c.reset) {
            const linger now{1, 0};
            setsockopt(peer.accepted(0), SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        peer.closeClient();
    }
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    const std::string lost = url(c.scheme, peer.port()) + ": " + c.why;
    EXPECT_EQ(r.err, "ptzhost: " + lost + "; the stop did not go out: " + lost + "\n");
}

const LostAfterTheFirstFrameCase kLostAfterTheFirstFrameCases[] = {
    {"TcpClosedDuringTheTap", SOCK_STREAM, "tcp", false, {"tap", "EAST", "1000", "tap", "WEST", "0"},
     "closed the connection"},
    {"TcpResetDuringTheTap", SOCK_STREAM, "tcp", true, {"tap", "EAST", "1000", "tap", "WEST", "0"},
     "Connection reset by peer"},
    // The release of EAST is taken and refused by the far side's system;
    // the press of WEST is refused, and so would its stop be, unseen.
    {"UdpRefusedAfterTheTap", SOCK_DGRAM, "udp", false, {"tap", "EAST", "1000", "tap", "WEST", "1000"},
     "Connection refused"},
};

INSTANTIATE_TEST_SUITE_P(FarSides, NetLineLostAfterTheFirstFrame, ::testing::ValuesIn(kLostAfterTheFirstFrameCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(NetLineRun, UdpSendsTheCatalogueOneDatagramPerFrame) {
    LoopbackPeer receiver(SOCK_DGRAM);
    ASSERT_GT(receiver.port(), 0);
    const ProcessResult r = runPtzhost({"--line", url("udp", receiver.port()), "--quiet", "--address", "255",
                                        "--script", PTZHOST_TEST_DIR "/dry_line.script"},
                                       "", kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Bytes> datagrams;
    for (;;) {
        pollfd ready{receiver.fd(), POLLIN, 0};
        if (poll(&ready, 1, 200) <= 0) break;
        std::uint8_t buffer[64];
        const ssize_t n = recv(receiver.fd(), buffer, sizeof buffer, 0);
        if (n <= 0) break;
        datagrams.emplace_back(buffer, buffer + n);
    }
    // The frames of the dry-line tour at address 255, in order.
    EXPECT_EQ(datagrams, (std::vector<Bytes>{
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x00, 0x16},  // pan EAST, speed 0x16
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x02},        // pan stop
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x01, 0x16},  // pan WEST, speed 0x16
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x02},        // pan stop
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x03, 0x1E},  // tilt NORTH, speed 0x1E
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x05},        // tilt stop
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x04, 0x1E},  // tilt SOUTH, speed 0x1E
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x05},        // tilt stop
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x29},        // open menu
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x2A},        // close menu
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x00, 0x10},  // pan EAST, speed 0x10
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x00, 0x12},  // pan EAST, speed 0x12
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x01, 0x14},  // pan WEST, speed 0x14
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x03, 0x18},  // tilt NORTH, speed 0x18
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x04, 0x1A},  // tilt SOUTH, speed 0x1A
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x05},        // tilt stop
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x0C, 0x00},  // zoom positive, speed 0x00
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x0D, 0x02},  // zoom negative, speed 0x02
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x0E},        // zoom stop
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x0A, 0x02},  // lens A positive, speed 0x02
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x09, 0x03},  // lens A negative, speed 0x03
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x0B},        // lens A stop
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x07},        // lens B positive
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x06},        // lens B negative
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x08},        // lens B stop
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x1F},        // switch A
                             {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x1F},        // switch A
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x11, 0x00},  // switch B off
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x11, 0x01},  // switch B on
                             {0xB1, 0x01, 0xFF, 0x83, 0x42, 0x00, 0x01},  // preset 1, number 1
                             {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x28, 0x63},  // preset 2, number 99
                         }));
}

// A converter at 127.0.0.2 that sends what it hears to the port it takes
// datagrams on, on the address ptzhost sends from.
TEST(NetLineRun, MonitorHearsAUdpConverterOnItsPort) {
    LoopbackPeer converter(SOCK_DGRAM, 4, "127.0.0.2");
    ASSERT_GT(converter.port(), 0);
    PtzhostProcess process(
        {"monitor", "--line", "udp://127.0.0.2:" + std::to_string(converter.port()), "--count", "1"});
    sockaddr_in monitor{};
    monitor.sin_family = AF_INET;
    monitor.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    monitor.sin_port = htons(static_cast<std::uint16_t>(converter.port()));
    const Bytes frame = {0xB1, 0x01, 0x07, 0x82, 0x45, 0x0E};  // zoom stop
    // Sent until the monitor has its socket; the first that arrives ends it.
    const auto start = Clock::now();
    ProcessResult r;
    for (;;) {
        sendto(converter.fd(), frame.data(), frame.size(), 0, reinterpret_cast<sockaddr *>(&monitor),
               sizeof monitor);
        if (process.waitForOutput("zoom stop\n", 100) || millisecondsSince(start) > kTimeoutMs) break;
    }
    r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), std::vector<std::string>{"B1 01 07 82 45 0E  zoom stop"});
}

TEST(NetLineRun, Rfc2217ServerThatNeverAnswersIsAClearError) {
    LoopbackPeer server(SOCK_STREAM);
    ASSERT_GT(server.port(), 0);
    const auto start = Clock::now();
    PtzhostProcess process(
        {"--line", url("rfc2217", server.port()), "--connect-timeout", "300", "tap", "EAST", "0"});
    const int client = server.accepted(kTimeoutMs);
    ASSERT_GE(client, 0);
    // WILL COM-PORT-OPTION comes first; the test answers nothing.
    EXPECT_EQ(readFrom(client, 3, kTimeoutMs), (Bytes{0xFF, 0xFB, 0x2C}));
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_LT(millisecondsSince(start), 3000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "") << "no frame before the settings are confirmed";
    EXPECT_NE(r.err.find("did not confirm the line settings within 300 ms"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("SET-BAUDRATE"), std::string::npos) << r.err;
}

// A server that sends data before its answers is no converter to send
// frames to: refused once a few KiB have come, not kept in memory up to
// the connect timeout.
TEST(NetLineRun, Rfc2217ServerThatFloodsBeforeConfirmingIsRefusedAtOnce) {
    LoopbackPeer server(SOCK_STREAM);
    ASSERT_GT(server.port(), 0);
    const auto start = Clock::now();
    PtzhostProcess process(
        {"--line", url("rfc2217", server.port()), "--connect-timeout", "60000", "tap", "EAST", "0"});
    Bytes heard;
    server.flood(0x00, kTimeoutMs, heard);
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_LT(millisecondsSince(start), 5000) << "not after the connect timeout";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ptzhost: " + url("rfc2217", server.port()) +
                         ": the server sent more than 4096 bytes of data before confirming the line "
                         "settings (is it an RFC 2217 server?)\n");
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(Bytes(heard.begin(), heard.begin() + 3), (Bytes{0xFF, 0xFB, 0x2C}));  // WILL COM-PORT-OPTION
    EXPECT_EQ(std::find(heard.begin(), heard.end(), 0xB1), heard.end()) << "a frame went out";
}

TEST(NetLineRun, Rfc2217ServerThatRefusesTheOptionIsAClearError) {
    LoopbackPeer server(SOCK_STREAM);
    ASSERT_GT(server.port(), 0);
    PtzhostProcess process({"--line", url("rfc2217", server.port()), "tap", "EAST", "0"});
    const int client = server.accepted(kTimeoutMs);
    ASSERT_GE(client, 0);
    const Bytes dont = {0xFF, 0xFE, 0x2C};  // DONT COM-PORT-OPTION
    ASSERT_EQ(::write(client, dont.data(), dont.size()), 3);
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("refuses the COM-PORT-OPTION"), std::string::npos) << r.err;
}

TEST(NetLineRun, ConnectTimeoutWhenNobodyAccepts) {
    // A listener whose queue is full: the system drops further connection
    // requests, and the connect waits.
    LoopbackPeer server(SOCK_STREAM, 0);
    ASSERT_GT(server.port(), 0);
    std::vector<int> queued;
    for (int i = 0; i < 4; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(server.port()));
        connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
        queued.push_back(s);
    }
    usleep(50000);
    const auto start = Clock::now();
    const ProcessResult r =
        runPtzhost({"--line", url("tcp", server.port()), "--connect-timeout", "200", "tap", "EAST", "0"}, "",
                   kTimeoutMs);
    for (int s : queued) close(s);
    EXPECT_LT(millisecondsSince(start), 3000);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cannot connect to " + url("tcp", server.port()) + " within 200 ms"),
              std::string::npos)
        << r.err;
}

TEST(PortsRun, ListsThePortsOrSaysThereAreNone) {
    const ProcessResult r = runPtzhost({"ports"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto got = lines(r.out);
    ASSERT_FALSE(got.empty());
    for (const std::string &line : got) {
        if (line == "no serial ports found") {
            EXPECT_EQ(got.size(), 1u);
            continue;
        }
        // A by-id link and what it names, or a port no link names.
        EXPECT_TRUE(std::regex_search(line, std::regex("^(/dev/serial/by-id/[^ ]+ -> /dev/|"
                                                       "/dev/tty(S|AMA|USB|ACM)[0-9]+(,|$))")))
            << line;
    }
}

struct BadNetRun {
    const char *label;
    std::vector<std::string> arguments;
    int exitCode;
    const char *message;
};

class NetBadInput : public ::testing::TestWithParam<BadNetRun> {};

TEST_P(NetBadInput, FailsWithOneLineAndSendsNothing) {
    const BadNetRun &c = GetParam();
    const ProcessResult r = runPtzhost(c.arguments, "", kTimeoutMs);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Table, NetBadInput,
    ::testing::ValuesIn(std::vector<BadNetRun>{
        {"MalformedName",
         {"--line", "tcp://127.0.0.1", "tap", "EAST", "0"},
         2,
         "expected a serial device (/dev/ttyUSB0, COM3), tcp://HOST:PORT, rfc2217://HOST:PORT or "
         "udp://HOST:PORT"},
        {"UnknownKind", {"--line", "serial://x:1", "tap", "EAST", "0"}, 2, "unknown kind of line"},
        {"MonitorMalformedName", {"monitor", "--line", "rfc2217://:1"}, 2, "the host is missing"},
        {"NobodyListens",
         {"--line", "tcp://127.0.0.1:1", "tap", "EAST", "0"},
         1,
         "cannot connect to tcp://127.0.0.1:1: Connection refused"},
        {"Rs485OnTheNetwork",
         {"--line", "tcp://127.0.0.1:1", "--rs485", "tap", "EAST", "0"},
         2,
         "--rs485 is for a local device"},
        {"MonitorNobodyListens", {"monitor", "--line", "rfc2217://127.0.0.1:1"}, 1, "Connection refused"},
    }),
    [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace jvc_test
