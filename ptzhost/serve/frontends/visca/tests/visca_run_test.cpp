// ptzhost serve with its VISCA front-end, run as a user runs it: the camera
// line on a pseudo-terminal, VISCA controllers on loopback (UDP, TCP) and on
// a second pseudo-terminal (the serial chain), the frames read off the line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "pseudo_terminal.h"
#include "visca_hex.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::serve::visca::testing::hex;

using Clock = std::chrono::steady_clock;
// An upper limit for each wait, not a delay: the waits end as soon as what they look for has come.
constexpr int kTimeoutMs = 5000;

// The camera frames, lobby at address 3 and hall at 4.
const Bytes kPanEast3 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};
// Differs from the eastward frame in the sixth byte alone, the direction.
const Bytes kPanWest3 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x16};
// Frames that start a motion have seven bytes and stops have six, which is why the tests read the
// line with frame(7) and frame(6).
const Bytes kPanStop3 = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};
const Bytes kTiltNorth4 = {0xB1, 0x01, 0x04, 0x83, 0x45, 0x03, 0x1E};
const Bytes kTiltStop4 = {0xB1, 0x01, 0x04, 0x82, 0x45, 0x05};
// What a recall of VISCA memory 4 becomes: memories count from 0, presets from 1.
const Bytes kPreset1Number5 = {0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05};
// What storing VISCA memory 2 becomes, by the same shift of one.
const Bytes kPreset2Number3 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x03};

// VISCA.
const Bytes kRightFastest = {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x02, 0x03, 0xFF};
const Bytes kLeftFastest = {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF};
const Bytes kPanTiltStop = {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x03, 0xFF};
// Replies come from 0x90, device 1; the 1 in 41 and in 51 is the socket that ties a completion to
// its acknowledgement.
const Bytes kAck = {0x90, 0x41, 0xFF};
const Bytes kCompletion = {0x90, 0x51, 0xFF};

// Never below 0, because poll takes a negative timeout as a wait without end.
int millisecondsLeft(Clock::time_point deadline) {
    return static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// ptzhost serve as a child process, its standard error read as it comes.
class ServeProcess {
public:
    // Puts the program and its subcommand in front of the arguments, and the emulator's words, if
    // there are any, in front of those. If a pipe cannot be made, nothing is started and the pid
    // and both ends stay -1, which the waits and the destructor allow for.
    explicit ServeProcess(std::vector<std::string> arguments) {
        int err[2], out[2];
        // Close-on-exec keeps the pipes' own descriptors out of the program that is run. The
        // copies dup2 makes as 1 and 2 do not inherit the flag and stay open there.
        if (pipe2(err, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        arguments.insert(arguments.begin(), {PTZHOST_BINARY, "serve"});
        const std::vector<std::string> emulator = emulatorWords();
        arguments.insert(arguments.begin(), emulator.begin(), emulator.end());
        std::vector<char *> argv;
        // argv points into the strings of arguments, so that vector must not change from here
        // until execv.
        for (std::string &word : arguments) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            execv(argv[0], argv.data());
            // Reached when execv fails. _exit skips the exit handlers and the buffered output
            // copied from the parent, and 127 cannot be taken for the statuses 0, 1 and 2 the
            // tests expect.
            _exit(127);
        }
        // As long as the parent held a write end, reading would never come to end of file.
        close(err[1]);
        close(out[1]);
        err_ = err[0];
        out_ = out[0];
    }
    // A child that wait has already reaped has pid_ at -1 and is not signalled. Otherwise waitpid
    // after the kill leaves no zombie.
    ~ServeProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (err_ >= 0) close(err_);
        if (out_ >= 0) close(out_);
    }

    // Searches everything read since the start, so a line that came before the call counts as
    // well, and a match uses nothing up: the same line can be waited for again.
    bool waitFor(const std::regex &pattern, int timeoutMs = kTimeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!std::regex_search(errText_, pattern)) {
            // pump returns false once both pipes are closed, when no more text can come. The
            // search after the loop still covers what was read last.
            if (millisecondsLeft(deadline) <= 0 || !pump(millisecondsLeft(deadline))) break;
        }
        return std::regex_search(errText_, pattern);
    }

    // The port of "serve: visca NAME on KIND://127.0.0.1:PORT"; 0 when it
    // does not come.
    int port(const std::string &name, const std::string &kind) {
        // The newline at the end of the pattern matters. Output comes in pieces, and without it a
        // read that ended at "5200" would pass for the port when the line goes on to "52001".
        const std::regex pattern("visca " + name + " on " + kind + "://[0-9.]+:(\\d+)\n");
        if (!waitFor(pattern)) return 0;
        std::smatch match;
        // match refers to positions inside errText_, so it has to be used before another pump
        // appends to that string.
        std::regex_search(errText_, match, pattern);
        return std::stoi(match[1]);
    }

    // To be called before wait has reaped the child; after that pid_ is -1 and no longer names it.
    void signal(int number) { kill(pid_, number); }

    // Gives the exit status, or -1 both when a signal ended the child and when the time runs out.
    // It reads the pipes while it waits, since a child blocked on a full pipe would never end.
    int wait(int timeoutMs = kTimeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                // Reads on to the end of both pipes, so that err() holds the complete text once
                // wait has returned a status.
                while (pump(50)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (millisecondsLeft(deadline) <= 0) return -1;
            pump(20);
        }
    }

    const std::string &err() const { return errText_; }

private:
    // Waits for output and makes at most one read from each pipe. True means that a pipe is still
    // open, even if nothing came in time; false means that both are closed.
    bool pump(int timeoutMs) {
        if (err_ < 0 && out_ < 0) return false;
        // poll skips an entry with a negative descriptor, so an end that is already closed can
        // stay in the array.
        pollfd fds[2] = {{err_, POLLIN, 0}, {out_, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) return true;
        int *ends[2] = {&err_, &out_};
        std::string *texts[2] = {&errText_, &outText_};
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents as well, and the read below then returns 0, which is how the
            // end of a pipe is noticed.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                // Closes through the pointer so that the member itself becomes -1, which keeps
                // later polls and the destructor off this descriptor.
                close(*ends[i]);
                *ends[i] = -1;
            }
        }
        return err_ >= 0 || out_ >= 0;
    }

    pid_t pid_ = -1;
    int err_ = -1;
    int out_ = -1;
    std::string errText_;
    // Collected so that the child cannot stall on a full standard output.
    std::string outText_;
};

// Takes any dotted IPv4 address, as the allow-list test needs, and puts the port into network byte
// order. Port 0 leaves the choice to the kernel when the address is bound.
sockaddr_in loopback(const std::string &host, int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    return address;
}

// A UDP controller, bound to host.
class UdpPeer {
public:
    // Binding fixes the source address that serve sees. It fails when this machine does not have
    // the address, and ok() is then false.
    explicit UdpPeer(const std::string &host = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in at = loopback(host, 0);
        if (bind(fd_, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~UdpPeer() {
        if (fd_ >= 0) close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    // Asks the kernel, as the constructor bound port 0.
    int port() const {
        sockaddr_in at{};
        socklen_t size = sizeof at;
        getsockname(fd_, reinterpret_cast<sockaddr *>(&at), &size);
        return ntohs(at.sin_port);
    }
    void send(int port, const Bytes &bytes, const std::string &host = "127.0.0.1") {
        const sockaddr_in to = loopback(host, port);
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    // The next datagram; empty when none comes in time.
    Bytes receive(int timeoutMs = kTimeoutMs) {
        // One call takes one datagram, so an acknowledgement and its completion need two calls. A
        // datagram without bytes looks the same as a timeout.
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return {};
        std::uint8_t buffer[2048];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }

private:
    int fd_ = -1;
};

class TcpPeer {
public:
    explicit TcpPeer(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in to = loopback("127.0.0.1", port);
        if (connect(fd_, reinterpret_cast<const sockaddr *>(&to), sizeof to) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~TcpPeer() { shut(); }
    bool ok() const { return fd_ >= 0; }
    // Can be called twice: a test hangs up in the middle of a drive and the destructor calls it
    // again.
    void shut() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // MSG_NOSIGNAL makes a write to a closed connection an error instead of a SIGPIPE that would
    // end the test program.
    void send(const Bytes &bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // A TCP stream has no message boundaries, so the caller names the number of bytes, for example
    // 6 for an acknowledgement and a completion together.
    Bytes read(std::size_t count, int timeoutMs = kTimeoutMs) { return readFrom(fd_, count, timeoutMs); }

private:
    int fd_ = -1;
};

// serve on a pseudo-terminal with lobby (3) and hall (4); lobby answers
// VISCA on UDP and TCP.
class ViscaRun : public ::testing::Test {
protected:
    // A fatal assertion leaves this function alone and not the test, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. The listeners ask for port 0, and the ports they really got are
    // read from the program's own messages. A test that gets past start therefore knows that both
    // were announced.
    void start(std::vector<std::string> extra = {}) {
        ASSERT_TRUE(line_.ok()) << "no pseudo-terminal";
        std::vector<std::string> arguments = {"--line",   line_.name(),
                                              "--camera", "lobby=3",
                                              "--camera", "hall=4",
                                              "--visca",  "lobby=udp://127.0.0.1:0",
                                              "--visca",  "lobby=tcp://127.0.0.1:0",
                                              "--listen", "0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        serve_ = std::make_unique<ServeProcess>(arguments);
        udpPort_ = serve_->port("lobby", "udp");
        tcpPort_ = serve_->port("lobby", "tcp");
        ASSERT_NE(udpPort_, 0) << serve_->err();
        ASSERT_NE(tcpPort_, 0) << serve_->err();
    }

    // A short timeout with a count of 1 is how the tests check for silence: frame(1, 300) gives ""
    // if no byte arrives within 300 ms.
    Bytes frame(std::size_t count, int timeoutMs = kTimeoutMs) { return line_.read(count, timeoutMs); }

    // Declared before serve_ so that it is destroyed after it: the child is gone before its
    // terminal closes.
    PseudoTerminal line_;
    std::unique_ptr<ServeProcess> serve_;
    int udpPort_ = 0;
    int tcpPort_ = 0;
};

// The plain path from end to end: each command brings an acknowledgement, one frame on the camera
// line and a completion.
TEST_F(ViscaRun, RawUdpDrivesAndStops) {
    ASSERT_NO_FATAL_FAILURE(start());
    UdpPeer peer;
    peer.send(udpPort_, kRightFastest);
    EXPECT_EQ(hex(peer.receive()), hex(kAck));
    EXPECT_EQ(hex(frame(7)), hex(kPanEast3));
    EXPECT_EQ(hex(peer.receive()), hex(kCompletion));
    peer.send(udpPort_, kPanTiltStop);
    EXPECT_EQ(hex(peer.receive()), hex(kAck));
    EXPECT_EQ(hex(frame(6)), hex(kPanStop3));
    EXPECT_EQ(hex(peer.receive()), hex(kCompletion));
}

TEST_F(ViscaRun, PresetRecallAndStoreSendTheConfiguredFrames) {
    ASSERT_NO_FATAL_FAILURE(start());
    UdpPeer peer;
    peer.send(udpPort_, {0x81, 0x01, 0x04, 0x3F, 0x02, 0x04, 0xFF});
    EXPECT_EQ(hex(peer.receive()), hex(kAck));
    EXPECT_EQ(hex(frame(7)), hex(kPreset1Number5));
    EXPECT_EQ(hex(peer.receive()), hex(kCompletion));
    // 01 after 3F stores where 02 recalls. Memory 2 is stored as preset 3.
    peer.send(udpPort_, {0x81, 0x01, 0x04, 0x3F, 0x01, 0x02, 0xFF});
    EXPECT_EQ(hex(peer.receive()), hex(kAck));
    EXPECT_EQ(hex(frame(7)), hex(kPreset2Number3));
    EXPECT_EQ(hex(peer.receive()), hex(kCompletion));
}

// A controller that lost the replies sends the same request with the same sequence number again.
// It must get both replies once more while the camera line stays quiet.
TEST_F(ViscaRun, AHeaderFormRetryIsAnsweredAgainAndActsOnce) {
    ASSERT_NO_FATAL_FAILURE(start());
    UdpPeer peer;
    // Type 01 00, length 9, sequence number 0x11, then the nine bytes of kRightFastest. The
    // replies carry type 01 11, length 3 and the same number.
    const Bytes request = {0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x11, 0x81,
                           0x01, 0x06, 0x01, 0x18, 0x17, 0x02, 0x03, 0xFF};
    const Bytes ack = {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x11, 0x90, 0x41, 0xFF};
    const Bytes completion = {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x11, 0x90, 0x51, 0xFF};
    peer.send(udpPort_, request);
    EXPECT_EQ(hex(peer.receive()), hex(ack));
    EXPECT_EQ(hex(frame(7)), hex(kPanEast3));
    EXPECT_EQ(hex(peer.receive()), hex(completion));
    peer.send(udpPort_, request);
    EXPECT_EQ(hex(peer.receive()), hex(ack));
    EXPECT_EQ(hex(peer.receive()), hex(completion));
    EXPECT_EQ(hex(frame(1, 300)), "") << "the retry sent a frame";
    // RESET, then the number starts again.
    peer.send(udpPort_, {0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01});
    // The answer has type 02 01 and the sequence number of the RESET, 0.
    EXPECT_EQ(hex(peer.receive()), "02 01 00 01 00 00 00 00 01");
    // Number 0 is lower than the 0x11 used before, and after the RESET it is taken as a new
    // request: the pan stops.
    peer.send(udpPort_, {0x01, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x81, 0x01, 0x06, 0x01, 0x18, 0x17,
                         0x03, 0x03, 0xFF});
    EXPECT_EQ(hex(peer.receive()), "01 11 00 03 00 00 00 00 90 41 FF");
    EXPECT_EQ(hex(frame(6)), hex(kPanStop3));
}

// Each bad datagram brings one error reply, and the line is read at the end to show that none of
// them reached the camera.
TEST_F(ViscaRun, MalformedDatagramsAreAnsweredAndSendNothing) {
    ASSERT_NO_FATAL_FAILURE(start());
    UdpPeer peer;
    peer.send(udpPort_, {0x81, 0x01, 0x06, 0x01, 0x18, 0xFF});
    EXPECT_EQ(hex(peer.receive()), "90 60 02 FF");
    // The header promises 0x20 (32) bytes and two follow. The error comes back as a control reply
    // that repeats the sequence number 3.
    peer.send(udpPort_, {0x01, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x03, 0x81, 0xFF});
    EXPECT_EQ(hex(peer.receive()), "02 01 00 02 00 00 00 03 0F 02");
    // Forty bytes with no FF terminator among them bring a single syntax error, not one for each
    // byte.
    peer.send(udpPort_, Bytes(40, 0x81));
    EXPECT_EQ(hex(peer.receive()), "90 60 02 FF");
    peer.send(udpPort_, {0x81, 0x09, 0x06, 0x12, 0xFF});  // position inquiry
    EXPECT_EQ(hex(peer.receive()), "90 60 41 FF");
    EXPECT_EQ(hex(frame(1, 300)), "");
}

// UDP has no disconnect to notice, so the hold time is what ends the drive of a controller that
// has gone. The hold is 300 ms; the wait of 3000 ms for the stop leaves room for a slow machine.
TEST_F(ViscaRun, AUdpPeerThatFallsSilentIsStoppedAfterTheHold) {
    ASSERT_NO_FATAL_FAILURE(start({"--visca-hold", "300"}));
    UdpPeer peer;
    peer.send(udpPort_, kLeftFastest);
    EXPECT_EQ(hex(peer.receive()), hex(kAck));
    EXPECT_EQ(hex(frame(7)), hex(kPanWest3));
    // Nothing more from the peer: its pan is stopped.
    EXPECT_EQ(hex(frame(6, 3000)), hex(kPanStop3));
    EXPECT_TRUE(serve_->waitFor(std::regex("visca udp 127\\.0\\.0\\.1:\\d+.*stopping lobby")))
        << serve_->err();
}

// The counterpart of the test above: with no --visca-hold, silence from the peer must not stop the
// pan. 800 ms is well past the 300 ms hold used there.
TEST_F(ViscaRun, WithoutAHoldAUdpDriveHoldsUntilItsStop) {
    ASSERT_NO_FATAL_FAILURE(start());
    UdpPeer peer;
    peer.send(udpPort_, kLeftFastest);
    EXPECT_EQ(hex(frame(7)), hex(kPanWest3));
    EXPECT_EQ(hex(frame(1, 800)), "");
}

TEST_F(ViscaRun, ATcpControllerThatDisconnectsMidDriveIsStopped) {
    ASSERT_NO_FATAL_FAILURE(start());
    TcpPeer controller(tcpPort_);
    ASSERT_TRUE(controller.ok());
    // Sent in two pieces: the stream is cut at the terminator.
    controller.send({0x81, 0x01, 0x06, 0x01});
    // The first piece has no FF, so the command is complete only with this one and is carried out
    // once.
    controller.send({0x18, 0x17, 0x02, 0x03, 0xFF});
    EXPECT_EQ(hex(controller.read(6)), hex(Bytes{0x90, 0x41, 0xFF, 0x90, 0x51, 0xFF}));
    EXPECT_EQ(hex(frame(7)), hex(kPanEast3));
    // Closing the connection without a stop command has to have the same effect as a stop: the pan
    // frame is followed by its stop frame.
    controller.shut();
    EXPECT_EQ(hex(frame(6)), hex(kPanStop3));
    EXPECT_TRUE(serve_->waitFor(std::regex("visca tcp 127\\.0\\.0\\.1:\\d+.*stopping lobby")))
        << serve_->err();
}

// Two cameras share one serial line here and are told apart by their VISCA addresses, 1 for lobby
// and 2 for hall, which differ from their addresses 3 and 4 on the camera line.
TEST_F(ViscaRun, TheSerialChainAnswersForEachCameraAndStopsWhenItCloses) {
    PseudoTerminal chain;
    ASSERT_TRUE(chain.ok());
    ASSERT_NO_FATAL_FAILURE(start({"--visca-line", chain.name()}));
    ASSERT_TRUE(serve_->waitFor(std::regex("visca chain on .*: lobby at 1, hall at 2"))) << serve_->err();
    // Address set, broadcast with 88: each device takes the number it receives and passes on one
    // more. Starting from 1, two cameras make it come back as 3.
    chain.write({0x88, 0x30, 0x01, 0xFF});
    EXPECT_EQ(hex(chain.read(4, kTimeoutMs)), "88 30 03 FF");
    // 82 addresses the second device, hall, and its replies start with A0 where those of device 1
    // start with 90. The frame goes to camera address 4.
    chain.write({0x82, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x01, 0xFF});
    EXPECT_EQ(hex(chain.read(6, kTimeoutMs)), "A0 41 FF A0 51 FF");
    EXPECT_EQ(hex(frame(7)), hex(kTiltNorth4));
    // Closing the master side hangs up the line, the serial counterpart of a disconnect.
    chain.closeMaster();
    EXPECT_EQ(hex(frame(6)), hex(kTiltStop4));
    EXPECT_TRUE(serve_->waitFor(std::regex("visca line .*stopping hall"))) << serve_->err();
}

TEST_F(ViscaRun, SigtermStopsAVisCaDrive) {
    ASSERT_NO_FATAL_FAILURE(start());
    UdpPeer peer;
    peer.send(udpPort_, kRightFastest);
    // The pan frame is read first, so that the signal is sure to arrive in the middle of the
    // drive.
    EXPECT_EQ(hex(frame(7)), hex(kPanEast3));
    serve_->signal(SIGTERM);
    EXPECT_EQ(hex(frame(6)), hex(kPanStop3));
    // Ending on SIGTERM is a normal exit with status 0, not a death by signal, for which wait
    // would give -1.
    EXPECT_EQ(serve_->wait(), 0) << serve_->err();
}

// Sets through a file what the other tests set by option. No --visca, --visca-line or --visca-hold
// is passed, so what is seen here comes from the file.
TEST(ViscaConfigFile, TheFileGivesTheListenersTheChainAndTheHold) {
    PseudoTerminal line, chain;
    ASSERT_TRUE(line.ok() && chain.ok());
    // The process id keeps test programs that run at the same time from writing the same file.
    const std::string config = ::testing::TempDir() + "visca_run_" + std::to_string(getpid()) + "_site.toml";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before serve reads it.
    std::ofstream(config) << "[serve]\n"
                             "visca_line = \""
                          << chain.name()
                          << ",19200\"\n"
                             "visca_hold_ms = 300\n"
                             "allow = [\"198.51.100.0/24\"]\n"
                             "\n[[camera]]\nname = \"lobby\"\naddress = 3\n"
                             "visca = \"udp://127.0.0.1:0\"\nvisca_address = 2\n";
    ServeProcess serve({"--line", line.name(), "--config", config, "--listen", "0"});
    const int port = serve.port("lobby", "udp");
    ASSERT_NE(port, 0) << serve.err();
    EXPECT_TRUE(serve.waitFor(std::regex("visca chain on .* \\(19200 baud\\): lobby at 2\n"))) << serve.err();
    // Asks device 2 for its power state and gets 02, on, from A0. The configured visca_address is
    // in force on the chain.
    chain.write({0x82, 0x09, 0x04, 0x00, 0xFF});
    EXPECT_EQ(hex(chain.read(4, kTimeoutMs)), "A0 50 02 FF");
    UdpPeer peer;
    // On UDP the same camera is addressed as device 1, whatever its place on the chain is.
    peer.send(port, kRightFastest);
    EXPECT_EQ(hex(peer.receive()), hex(kAck));
    EXPECT_EQ(hex(line.read(7, kTimeoutMs)), hex(kPanEast3));
    EXPECT_EQ(hex(line.read(6, 3000)), hex(kPanStop3)) << "the file's hold did not stop the silent peer";
}

TEST(ViscaPortInUse, ServeSaysSoAndEndsWithStatus1) {
    // Holds its port to the end of the test, so serve cannot bind the same address.
    UdpPeer taken;
    ASSERT_TRUE(taken.ok());
    const std::string address = "127.0.0.1:" + std::to_string(taken.port());
    ServeProcess serve(
        {"--line", "-", "--camera", "lobby=3", "--listen", "0", "--visca", "lobby=udp://" + address});
    EXPECT_EQ(serve.wait(), 1) << serve.err();
    // Matched up to the colon: the reason after it is the system's text and is left open.
    EXPECT_NE(serve.err().find("cannot listen for the VISCA of lobby on udp://" + address + ": "),
              std::string::npos)
        << serve.err();
}

// A command line that serve must turn down. The message has to appear somewhere in standard error.
struct Refusal {
    const char *name;
    std::vector<std::string> arguments;
    std::string message;
};

std::ostream &operator<<(std::ostream &out, const Refusal &row) { return out << row.name; }

class ViscaRefused : public ::testing::TestWithParam<Refusal> {};

// The row's arguments are added to a set that is valid by itself, so they are what is refused.
// Status 2 stands for a bad command line, in contrast to the 1 for a port that is taken.
TEST_P(ViscaRefused, ExitsWithStatus2AndOneLine) {
    std::vector<std::string> arguments = {"--line", "-", "--camera", "lobby=3", "--listen", "0"};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    ServeProcess serve(arguments);
    EXPECT_EQ(serve.wait(), 2) << serve.err();
    EXPECT_NE(serve.err().find(GetParam().message), std::string::npos) << serve.err();
}

INSTANTIATE_TEST_SUITE_P(
    Visca, ViscaRefused,
    ::testing::ValuesIn(std::vector<Refusal>{
        {"beyond_loopback_without_allow",
         {"--visca", "lobby=udp://0.0.0.0:0"},
         "--visca lobby=udp://0.0.0.0:0: VISCA has no password, so a listener beyond loopback needs an "
         "allow-list"},
        {"unknown_camera", {"--visca", "porch=udp://127.0.0.1:0"}, "--visca: no camera named 'porch'"},
        {"bad_hold",
         {"--visca", "lobby=udp://127.0.0.1:0", "--visca-hold", "soon"},
         "--visca-hold: 'soon' must be a number of milliseconds"},
    }),
    [](const ::testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

// A peer outside the allow-list gets nothing back, one inside does. Only
// loopback is on hand, and loopback is always allowed, so this runs in a
// network namespace of its own with two more addresses on its lo.
TEST(ViscaAllowList, APeerOutsideGetsNothing) {
    // The test runs in two passes. The outer one, without this variable, starts the same program
    // again inside a new namespace and reports how that went; the inner one finds the variable set
    // and goes on to the real check below.
    if (std::getenv("VISCA_RUN_IN_NAMESPACE") == nullptr) {
        char self[4096] = {};
        // readlink adds no terminating zero. The zeroed buffer and the size less one supply it.
        if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0)
            GTEST_SKIP() << "cannot name this program";
        // Tried on its own first, so that a system that forbids such namespaces skips the test
        // instead of failing it.
        if (std::system("unshare -rn true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no user and network namespaces here (unshare -rn)";
        if (std::system("command -v ip >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no ip command to give the namespace its addresses (iproute2)";
        // A new network namespace starts with lo down and without the two addresses, so both have
        // to be set up before the program runs. The exec hands the test program's exit status on
        // as that of the whole command, and the filter keeps the inner run to this one test.
        const std::string run =
            "VISCA_RUN_IN_NAMESPACE=1 unshare -rn sh -c 'ip link set lo up && "
            "ip addr add 192.0.2.1/32 dev lo && ip addr add 198.51.100.1/32 dev lo && exec " +
            std::string(self) + " --gtest_filter=ViscaAllowList.APeerOutsideGetsNothing'";
        const int status = std::system(run.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run inside the namespace failed";
        return;
    }
    PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    ServeProcess serve({"--line", line.name(), "--camera", "lobby=3", "--visca", "lobby=udp://0.0.0.0:0",
                        "--allow", "198.51.100.0/24", "--listen", "0"});
    const int port = serve.port("lobby", "udp");
    ASSERT_NE(port, 0) << serve.err();
    UdpPeer outside("192.0.2.1");
    ASSERT_TRUE(outside.ok());
    outside.send(port, kRightFastest, "192.0.2.1");
    // Not even an error reply may come back, and the line check that follows shows that the
    // command did not reach the camera either.
    EXPECT_EQ(hex(outside.receive(500)), "");
    EXPECT_EQ(hex(line.read(1, 300)), "");
    EXPECT_TRUE(serve.waitFor(std::regex("ignoring 192\\.0\\.2\\.1:\\d+, not in the allow-list")))
        << serve.err();
    UdpPeer inside("198.51.100.1");
    ASSERT_TRUE(inside.ok());
    inside.send(port, kRightFastest, "198.51.100.1");
    EXPECT_EQ(hex(inside.receive()), hex(kAck));
    EXPECT_EQ(hex(line.read(7, kTimeoutMs)), hex(kPanEast3));
}

// The npm package visca-over-ip, a VISCA-over-IP client none of us wrote,
// driving serve over UDP.
TEST_F(ViscaRun, TheNpmPackageViscaOverIpDrivesTheCamera) {
    const std::string modules = VISCA_NPM_DIR;
    const std::string package = modules + "/node_modules/visca-over-ip";
    // Installed when it is not there yet, so later runs need no network. A failed install skips
    // the test.
    if (std::system(("test -f " + package + "/package.json").c_str()) != 0) {
        const std::string install = "npm install --no-audit --no-fund --silent --prefix " + modules +
                                    " visca-over-ip >/dev/null 2>&1";
        if (std::system(install.c_str()) != 0)
            GTEST_SKIP() << "npm could not install visca-over-ip into " << modules;
    }
    ASSERT_NO_FATAL_FAILURE(start());
    const std::string script = std::string(VISCA_TEST_DIR) + "/visca_over_ip_client.js";
    // The helper runs Node here in place of ptzhost, with the package folder and the UDP port as
    // the script's arguments.
    const ProcessResult client =
        runPtzhost({script, package, std::to_string(udpPort_)}, "", 20000, VISCA_NODE_BINARY);
    ASSERT_EQ(client.exitCode, 0) << client.out << client.err;
    EXPECT_EQ(lines(client.out), (std::vector<std::string>{
                                     "pan right: ack",
                                     "pan right: complete",
                                     "stop: ack",
                                     "stop: complete",
                                     "tilt up: ack",
                                     "tilt up: complete",
                                     "stop: ack",
                                     "stop: complete",
                                     "recall 4: ack",
                                     "recall 4: complete",
                                     "home: ack",
                                     "home: error VISCA ERROR: command failed",
                                     "power: ack",
                                     "power: complete",
                                 }))
        << client.err;
    const Bytes lobbyTiltNorth = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E};
    const Bytes lobbyTiltStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x05};
    // The frames have been waiting in the pseudo-terminal in the order they were sent, so they can
    // be read after the client has ended.
    EXPECT_EQ(hex(frame(7)), hex(kPanEast3));
    EXPECT_EQ(hex(frame(6)), hex(kPanStop3));
    EXPECT_EQ(hex(frame(7)), hex(lobbyTiltNorth));
    EXPECT_EQ(hex(frame(6)), hex(lobbyTiltStop));
    EXPECT_EQ(hex(frame(7)), hex(kPreset1Number5));
    // Home was acknowledged and then failed, and power completed without a frame, so nothing
    // follows the recall.
    EXPECT_EQ(hex(frame(1, 300)), "");
}

// A child process started by its id and ended by it: socat here.
class Child {
public:
    // execv does not search the PATH, so the first argument has to be the path of the program.
    explicit Child(std::vector<std::string> arguments) {
        std::vector<char *> argv;
        for (std::string &word : arguments) argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            // Sends both outputs of the child to /dev/null, which keeps them out of the test's own
            // output.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    // SIGTERM gives the child the chance to clean up after itself, and waitpid then holds the test
    // until it has ended.
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    pid_t pid_ = -1;
};

// Looks every 10 ms. access follows symbolic links, so a link counts only once the terminal it
// points to exists.
bool appears(const std::string &path, int timeoutMs = kTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (access(path.c_str(), F_OK) != 0) {
        if (millisecondsLeft(deadline) <= 0) return false;
        usleep(10000);
    }
    return true;
}

// ZoneMinder's VISCA control module (Debian's zoneminder package, taken
// apart rather than installed), with stubs of ours for its database layer,
// writing serial VISCA onto a pseudo-terminal: read by --visca-line, or
// carried by socat onto the tcp:// listener.
enum class ZoneMinderRoute { kSerialChain, kSocatOntoTcp };

// Takes the running serve from ViscaRun and the route from the parameter, so one test body covers
// both ways in.
class ViscaZoneMinder : public ViscaRun, public ::testing::WithParamInterface<ZoneMinderRoute> {
protected:
    // The folder holding ZoneMinder/Control/Visca.pm; empty when it cannot be had.
    static std::string zoneminderPerl() {
        const std::string dir = VISCA_ZONEMINDER_DIR;
        const std::string perl = dir + "/x/usr/share/perl5";
        // A copy unpacked by an earlier run is used again without a download.
        if (access((perl + "/ZoneMinder/Control/Visca.pm").c_str(), R_OK) == 0) return perl;
        const std::string fetch =
            "mkdir -p " + dir + " && cd " + dir +
            " && apt-get download zoneminder >/dev/null 2>&1 && dpkg-deb -x zoneminder_*.deb x";
        if (std::system(fetch.c_str()) != 0) return {};
        // Checked again, since a package that unpacks without error might still not hold the
        // module at this path.
        return access((perl + "/ZoneMinder/Control/Visca.pm").c_str(), R_OK) == 0 ? perl : std::string();
    }
};

// The module's commands must give the same camera frames on both routes. A missing package, Perl
// module or socat skips the test, as these come from outside the build.
TEST_P(ViscaZoneMinder, ItsViscaModuleDrivesTheCamera) {
    const std::string perl = zoneminderPerl();
    if (perl.empty()) GTEST_SKIP() << "could not take Visca.pm out of Debian's zoneminder (apt-get download)";
    if (std::system("perl -MDevice::SerialPort -e1 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Perl's Device::SerialPort is missing (scripts/install-deps visca)";
    if (access(VISCA_SOCAT, X_OK) != 0) GTEST_SKIP() << "socat is missing (scripts/install-deps visca)";

    const std::string stem = ::testing::TempDir() + "visca_zm_" + std::to_string(getpid());
    const std::string controller = stem + "_controller";
    // Local to the test body, so socat ends before the fixture takes down serve.
    std::unique_ptr<Child> socat;
    // The order of starting depends on the route. On the serial route serve opens a terminal that
    // socat makes, so socat comes first; on the TCP route socat needs the port that serve has
    // announced, so serve comes first.
    if (GetParam() == ZoneMinderRoute::kSerialChain) {
        const std::string chain = stem + "_chain";
        socat = std::make_unique<Child>(std::vector<std::string>{VISCA_SOCAT, "pty,raw,echo=0,link=" + chain,
                                                                 "pty,raw,echo=0,link=" + controller});
        // Both links have to be there: serve opens the one and the Perl script the other.
        ASSERT_TRUE(appears(chain) && appears(controller)) << "socat made no pseudo-terminals";
        ASSERT_NO_FATAL_FAILURE(start({"--visca-line", chain}));
        ASSERT_TRUE(serve_->waitFor(std::regex("visca chain on"))) << serve_->err();
    } else {
        ASSERT_NO_FATAL_FAILURE(start());
        socat = std::make_unique<Child>(std::vector<std::string>{
            VISCA_SOCAT, "pty,raw,echo=0,link=" + controller, "tcp:127.0.0.1:" + std::to_string(tcpPort_)});
        ASSERT_TRUE(appears(controller)) << "socat made no pseudo-terminal";
    }

    // Set in this process and inherited by the Perl script that is started below.
    setenv("ZM_CONTROL_DEVICE", controller.c_str(), 1);
    setenv("ZM_CONTROL_ADDRESS", "1", 1);
    const std::string script = std::string(VISCA_TEST_DIR) + "/zoneminder/zoneminder_visca.pl";
    const ProcessResult run = runPtzhost({script, perl, "moveConUp", "pause:100", "stop", "presetGoto:4",
                                          "moveConRight", "pause:100", "stop", "pause:300"},
                                         "", 20000, "/usr/bin/perl");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // Perl can warn and still exit with 0, so its standard error has to be empty as well.
    EXPECT_EQ(run.err, "");
    // (The last pause keeps the port open until socat has carried the stop:
    // a pseudo-terminal that hangs up may drop what is still in it.)
    // ZoneMinder asks for tilt and pan speed 0x40, beyond VISCA's top: the fastest.
    const Bytes tiltNorth3 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E};
    const Bytes tiltStop3 = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x05};
    EXPECT_EQ(hex(frame(7)), hex(tiltNorth3));
    EXPECT_EQ(hex(frame(6)), hex(tiltStop3));
    // presetGoto:4 recalls memory 4, which is preset 5 on the camera.
    EXPECT_EQ(hex(frame(7)), hex(kPreset1Number5));
    EXPECT_EQ(hex(frame(7)), hex(kPanEast3));
    EXPECT_EQ(hex(frame(6)), hex(kPanStop3)) << serve_->err();
    // Nothing is left over: two moves, two stops and one recall make exactly five frames.
    EXPECT_EQ(hex(frame(1, 300)), "");
}

INSTANTIATE_TEST_SUITE_P(Visca, ViscaZoneMinder,
                         ::testing::Values(ZoneMinderRoute::kSerialChain, ZoneMinderRoute::kSocatOntoTcp),
                         [](const ::testing::TestParamInfo<ZoneMinderRoute> &info) {
                             return std::string(info.param == ZoneMinderRoute::kSerialChain ? "SerialChain"
                                                                                            : "SocatOntoTcp");
                         });

}  // namespace
}  // namespace jvc_test
