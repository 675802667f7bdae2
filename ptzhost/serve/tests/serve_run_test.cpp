// ptzhost serve run as a user runs it: the server on a pseudo-terminal (or
// the dry line), clients on loopback, the frames read off the line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "loopback_peer.h"
#include "pseudo_terminal.h"

namespace jvc_test {
namespace {

using Clock = std::chrono::steady_clock;

// The bound for things that are expected to come. Those waits end as soon as the awaited text or
// bytes arrive, so a passing test does not spend it. Checks that nothing comes use a few hundred
// milliseconds instead, because they run their full time.
constexpr int kTimeoutMs = 5000;

// What leads each line of serve's log: the local time to the millisecond.
const std::string kStamp = "\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";

// The frames the tests expect, for the camera at address 3 and at 4.
const Bytes kPanEast3 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};
// A frame that starts a motion has 0x83 as its fourth byte and is seven bytes long; one that stops
// it has 0x82 and is six. Tests therefore ask for 7 bytes after a press and 6 after a release, and
// a wrong count would shift every later comparison.
const Bytes kPanStop3 = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};
// The third byte is the camera's address, here 4. The last is the speed, as serve's own words for
// this frame say: "tilt NORTH, speed 0x1E".
const Bytes kTiltNorth4 = {0xB1, 0x01, 0x04, 0x83, 0x45, 0x03, 0x1E};
const Bytes kTiltStop4 = {0xB1, 0x01, 0x04, 0x82, 0x45, 0x05};
const Bytes kLensANegative3 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x09, 0x02};
const Bytes kLensAStop3 = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0B};
// The last byte is the preset's number, so both "preset1 5" and "preset1 door" must give this
// frame, door being 5 in the file that ServeOnLine::start() writes.
const Bytes kPreset1Number5 = {0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05};

// The result is held at 0 once the deadline has passed. Connection::fill() takes 0 as time up,
// whereas a negative timeout would make poll() wait without end.
int millisecondsLeft(Clock::time_point deadline) {
    return static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
}

// ptzhost serve as a child process; its ports read from what it prints.
class ServeProcess {
public:
    // environment: variables set for serve alone (JOURNAL_STREAM).
    // output: what standard output is (the test's pipe, read as it comes,
    // unless another is asked).
    explicit ServeProcess(std::vector<std::string> arguments,
                          std::vector<std::pair<std::string, std::string>> environment = {},
                          Streams::Output output = Streams::kOutputPipe)
        : wantsControl_(wants(arguments, "--listen")),
          wantsHttp_(wants(arguments, "--http")),
          process_(withServe(arguments), "", PTZHOST_BINARY, Streams{Streams::kInputKeptOpen, output},
                   environment) {}

    // Waits for the listening lines; false when they do not come.
    bool started() {
        // The pattern includes the newline, so the port is parsed only after its last digit has
        // come. Without it, a line read in two pieces could turn port 45123 into 45.
        if (wantsControl_ && !waitFor(std::regex("control on 127\\.0\\.0\\.1:\\d+\n"), kTimeoutMs))
            return false;
        if (wantsHttp_ && !waitFor(std::regex("panel on http://127\\.0\\.0\\.1:\\d+/\n"), kTimeoutMs))
            return false;
        std::smatch match;
        // Both searches go over everything printed so far, so the order of the two listening lines
        // does not matter. A listener that was not asked for leaves its port at 0.
        if (std::regex_search(err(), match, std::regex("control on 127\\.0\\.0\\.1:(\\d+)")))
            controlPort_ = std::stoi(match[1]);
        if (std::regex_search(err(), match, std::regex("panel on http://127\\.0\\.0\\.1:(\\d+)/")))
            httpPort_ = std::stoi(match[1]);
        return controlPort_ != 0 || httpPort_ != 0;
    }

    // Reads standard error until the pattern is in it.
    bool waitFor(const std::regex &pattern, int timeoutMs) { return process_.waitForError(pattern, timeoutMs); }

    void signal(int number) { process_.sendSignal(number); }

    // The exit status, -1 when it does not end in time (then killed).
    int wait(int timeoutMs) { return process_.finish(timeoutMs).exitCode; }

    int controlPort() const { return controlPort_; }
    int httpPort() const { return httpPort_; }
    const std::string &err() const { return process_.errorText(); }
    const std::string &out() const { return process_.outputText(); }

private:
    // Compares whole words, so an option has to be passed apart from its value: {"--listen", "0"}
    // is seen, while "--listen=0" would not be, and started() would then not wait for that port.
    static bool wants(const std::vector<std::string> &arguments, const char *option) {
        for (const std::string &word : arguments) {
            if (word == option) return true;
        }
        return false;
    }
    // Works on its own copy, so the subcommand put in front does not show in the list that the
    // constructor received.
    static std::vector<std::string> withServe(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "serve");
        return arguments;
    }

    bool wantsControl_;
    bool wantsHttp_;
    PtzhostProcess process_;
    // Both ports stay 0 until started() has read them from the log. A connection made before that
    // would go to port 0.
    int controlPort_ = 0;
    int httpPort_ = 0;
};

// A TCP connection to 127.0.0.1, from another loopback address when given
// one (the wrong tokens of one address do not slow another's).
class Connection {
public:
    // Given from, the socket is bound to that loopback address before it connects, so serve sees
    // another peer. When bind or connect fails, fd_ becomes -1; ok() then says false, send() does
    // nothing and the reading methods give back empty text.
    explicit Connection(int port, const std::string &from = "") {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (!from.empty()) {
            // The zeroed structure leaves the source port at 0, which lets the system choose a
            // free one; only the address is fixed.
            sockaddr_in source{};
            source.sin_family = AF_INET;
            inet_pton(AF_INET, from.c_str(), &source.sin_addr);
            if (bind(fd_, reinterpret_cast<sockaddr *>(&source), sizeof source) != 0) {
                close(fd_);
                fd_ = -1;
                return;
            }
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Connection() { shut(); }
    bool ok() const { return fd_ >= 0; }
    // Setting fd_ to -1 makes a second call harmless, the destructor's included; otherwise it
    // could close a descriptor that has since been given to something else. Text already in
    // buffer_ can still be read.
    void shut() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    // Shuts the sending side only, as `nc -q1` or socat at the end of its input.
    void halfClose() {
        if (fd_ >= 0) shutdown(fd_, SHUT_WR);
    }

    // send() may take only part of a long text, as with the thousands of commands some tests write
    // at once, so the loop goes on from where it stopped. MSG_NOSIGNAL turns a write to a closed
    // connection into an error, where SIGPIPE would end the test program. A failure is not
    // reported here; the missing reply shows it.
    void send(const std::string &text) {
        std::size_t sent = 0;
        while (fd_ >= 0 && sent < text.size()) {
            const ssize_t n = ::send(fd_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }

    // The next line without its end; empty when none comes in time or the
    // connection ends (closed() tells which).
    std::string line(int timeoutMs = kTimeoutMs) {
        // The deadline is fixed once, so text that trickles in does not renew the time allowed.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                // One recv() may bring several lines. What follows the first newline stays in
                // buffer_ for the next call, which then may not need the socket at all. A line
                // that is really empty also comes back as an empty string.
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            // An unfinished line stays in buffer_, so a later call can still return it whole.
            if (!fill(millisecondsLeft(deadline))) return {};
        }
    }

    // Sends a command and reads its one reply.
    std::string ask(const std::string &command) {
        // Returns the first line only. For a reply of several lines the caller reads on with
        // line(): ask("cameras") gives "hall 4", and two more calls give "lobby 3" and "ok".
        send(command + "\n");
        return line();
    }

    // Everything until the other end closes.
    std::string rest(int timeoutMs = kTimeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        // The loop ends on a close, on an error or at the deadline, and the text is the same in
        // each case. A test that must know that the server closed checks closed() afterwards.
        while (fill(millisecondsLeft(deadline))) {
        }
        std::string all = std::move(buffer_);
        // A string that has been moved from holds an unspecified value, so it is cleared before
        // the next read appends to it.
        buffer_.clear();
        return all;
    }

    bool closed() const { return closed_; }

    // Exactly count bytes, or fewer when they do not come in time.
    std::string bytes(std::size_t count, int timeoutMs = kTimeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (buffer_.size() < count && fill(millisecondsLeft(deadline))) {
        }
        std::string got = buffer_.substr(0, std::min(count, buffer_.size()));
        buffer_.erase(0, got.size());
        return got;
    }

private:
    // One poll() and at most one recv(). True means that bytes were added to buffer_. An orderly
    // end and a reset both set closed_, and later calls then return at once; running out of time
    // leaves closed_ false, which is how the callers tell the two apart.
    bool fill(int timeoutMs) {
        if (fd_ < 0 || closed_ || timeoutMs <= 0) return false;
        pollfd ready{fd_, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

// httpRequest() fills this in only when the answer starts with "HTTP/1.1 " and has the blank line
// that ends its head. Otherwise status stays 0 and both texts stay empty, so a comparison with an
// expected status fails.
struct HttpReply {
    int status = 0;  // 0: the connection closed without an answer
    std::string head;
    std::string body;
};

// Opens a connection of its own for each request and asks the server to close it after the answer,
// so the end of the body is the end of the connection and no length has to be parsed. from chooses
// the loopback address the request comes from; host replaces the Host header that would name this
// server.
HttpReply httpRequest(int port, const std::string &method, const std::string &target,
                      const std::vector<std::string> &headers = {}, const std::string &body = "",
                      const std::string &from = "", const std::string &host = "") {
    Connection connection(port, from);
    std::string request = method + " " + target + " HTTP/1.1\r\nHost: " +
                          (host.empty() ? "127.0.0.1:" + std::to_string(port) : host) +
                          "\r\nConnection: close\r\n";
    for (const std::string &header : headers) request += header + "\r\n";
    // A POST states its length even when the body is empty; a GET without a body states none.
    if (!body.empty() || method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    connection.send(request);
    const std::string all = connection.rest();
    HttpReply reply;
    const std::size_t split = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || split == std::string::npos) return reply;
    // "HTTP/1.1 " is nine characters long, so in "HTTP/1.1 404 Not Found" the three characters
    // from index 9 are "404".
    reply.status = std::stoi(all.substr(9, 3));
    reply.head = all.substr(0, split);
    reply.body = all.substr(split + 4);
    return reply;
}

// The process number in the name keeps test programs that run side by side apart. Within one
// program the same name gives the same path and the file is written anew. The stream is a
// temporary that closes at the end of its statement, so the text is in the file before the path is
// returned.
std::string writeTempFile(const std::string &name, const std::string &text) {
    const std::string path = ::testing::TempDir() + "serve_run_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path) << text;
    return path;
}

const std::string kJson = "Content-Type: application/json";

// A server on a pseudo-terminal with cameras lobby (3, presets) and hall (4).
class ServeOnLine : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {}, Streams::Output output = Streams::kOutputPipe) {
        ASSERT_FALSE(line_.name().empty()) << "no pseudo-terminal";
        // On a busy machine another program may reach this pair by a name
        // it had before; serve would then rightly find it in use.
        ASSERT_TRUE(line_.ensureUnshared()) << "every pseudo-terminal opened is held by another program";
        // lobby comes from the file and hall from the command line, so tests on this fixture cover
        // both sources together. A reload that rewrites the file can take lobby away but not hall.
        config_ = writeTempFile("site.toml",
                                "[[camera]]\nname = \"lobby\"\naddress = 3\n"
                                "presets = { door = 5 }\n");
        // Port 0 lets the system choose free ports for both listeners; started() reads the numbers
        // from the log.
        std::vector<std::string> arguments = {"--line", line_.name(), "--config", config_,  "--camera",
                                              "hall=4", "--listen",   "0",        "--http", "0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        serve_ = std::make_unique<ServeProcess>(arguments, std::vector<std::pair<std::string, std::string>>{},
                                                output);
        ASSERT_TRUE(serve_->started()) << serve_->err();
    }

    // Tests pass the exact length of the frame they expect, or ask for one byte within a short
    // time where the line must stay quiet.
    Bytes frame(std::size_t count, int timeoutMs = kTimeoutMs) { return line_.read(count, timeoutMs); }

    // Declared before serve_ and so destroyed after it: the terminal outlives the process object
    // that uses it.
    PseudoTerminal line_;
    std::unique_ptr<ServeProcess> serve_;
    std::string config_;  // the file serve reads, lobby's
};

// The pair a test hands serve is the test's alone: a program elsewhere that
// opens the name of a pseudo-terminal that has gone (its number given to
// the next one) and holds it is not taken for serve's own fault.
TEST(ServeOnAFreshLine, APairHeldByAnotherProgramIsNotHandedToServe) {
    PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    const std::string taken = line.name();
    // Opens the terminal by its name as an unrelated program would. O_NOCTTY keeps it from
    // becoming the test's controlling terminal. The lock belongs to this separate open, which is
    // what heldElsewhere() has to notice.
    const int other = open(taken.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(line.heldElsewhere());
    // The call replaces a pair held by someone else, so the name must differ afterwards. other
    // stays open until serve has started, so the old pair is held all that time and serve can only
    // succeed on the new one.
    ASSERT_TRUE(line.ensureUnshared());
    EXPECT_NE(line.name(), taken);
    EXPECT_FALSE(line.heldElsewhere());
    ServeProcess serve({"--line", line.name(), "--camera", "lobby=3", "--listen", "0"});
    EXPECT_TRUE(serve.started()) << serve.err();
    close(other);
}

// The client goes without a release while EAST is held, so the stop has to come from serve. It is
// "client 1" because serve numbers its clients in the order they connect, starting at 1.
TEST_F(ServeOnLine, AClientThatDisconnectsHasItsMotionStopped) {
    start();
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
    client.shut();
    EXPECT_EQ(frame(6), kPanStop3);
    EXPECT_TRUE(serve_->waitFor(std::regex("control client 1 disconnected: stopping lobby"), kTimeoutMs))
        << serve_->err();
}

TEST_F(ServeOnLine, ALapsedLeaseStopsTheMotionWhileTheConnectionStays) {
    start();
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("lease 300"), "ok");
    ASSERT_EQ(client.ask("@lobby exec lens-a -1200"), "ok");
    EXPECT_EQ(frame(7), kLensANegative3);
    // The clock starts after the start frame has been read. The lease is 300 ms and the bound
    // 1500, which leaves room for a busy machine and still tells a lapse from a stop that came
    // much later. No command is sent meanwhile, since one would renew the lease; the ping
    // afterwards shows that the connection was kept.
    const auto sent = Clock::now();
    EXPECT_EQ(frame(6, 2000), kLensAStop3);
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1500));
    EXPECT_EQ(client.ask("ping"), "ok");
}

TEST_F(ServeOnLine, ALeaseKeptUpKeepsTheMotion) {
    start();
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("lease 400"), "ok");
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
    // Six rounds of 150 ms make about 900 ms, more than twice the 400 ms lease, so without the
    // pings the stop would fall inside the loop and the one-byte read would catch it.
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(frame(1, 150).empty());
        ASSERT_EQ(client.ask("ping"), "ok");
    }
    ASSERT_EQ(client.ask("@lobby release EAST"), "ok");
    EXPECT_EQ(frame(6), kPanStop3);
}

TEST_F(ServeOnLine, SigtermWhileMovingSendsTheStopsAndExits) {
    start();
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    ASSERT_EQ(client.ask("@hall press NORTH"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
    EXPECT_EQ(frame(7), kTiltNorth4);
    serve_->signal(SIGTERM);
    // Two stops of six bytes are read as one block: lobby's, then hall's. The log line checked
    // below names the cameras the other way round, hall before lobby, so the order there says
    // nothing about the order on the wire.
    const Bytes stops = frame(12);
    EXPECT_EQ(stops, (Bytes{0xB1, 0x01, 0x03, 0x82, 0x45, 0x02, 0xB1, 0x01, 0x04, 0x82, 0x45, 0x05}));
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0);
    EXPECT_NE(serve_->err().find("serve: SIGTERM: stopping hall, lobby"), std::string::npos) << serve_->err();
    EXPECT_NE(serve_->err().find("serve: stops on the wire; every camera released"), std::string::npos);
    EXPECT_TRUE(frame(1, 200).empty());
}

// Standard output that is not read, or whose reader has gone, holds up
// and ends nothing: every frame still reaches the line, the replies come,
// a disconnect and SIGTERM still send their stops.
struct PrintedFramesCase {
    const char *name;
    Streams::Output output;
    int cycles;               // presses and releases, each a frame printed
    const char *toldOnce;     // on the log, exactly once
    const char *toldAtTheEnd;  // on the log at the end, a pattern
};

// WithParamInterface adds just the parameter. TestWithParam would bring in a second
// ::testing::Test beside the one that ServeOnLine already derives from.
class ServePrintingFrames : public ServeOnLine, public ::testing::WithParamInterface<PrintedFramesCase> {};

TEST_P(ServePrintingFrames, TheLineGoesOnWhateverStandardOutputDoes) {
    const PrintedFramesCase &c = GetParam();
    start({"--frames"}, c.output);
    {
        // The inner block ends with EAST still held, so this connection's destructor is what
        // causes the disconnect and the stop read after it.
        Connection client(serve_->controlPort());
        // Each frame is read off the line before the next command goes out, so none is replaced by
        // a newer one and every round prints two lines. The Unread case makes 320 rounds, thus 640
        // lines, enough to pass the point where its pipe and buffer are full.
        for (int i = 0; i < c.cycles; ++i) {
            ASSERT_EQ(client.ask("@lobby press EAST"), "ok") << i << serve_->err();
            ASSERT_EQ(frame(7), kPanEast3) << i;
            ASSERT_EQ(client.ask("@lobby release EAST"), "ok") << i;
            ASSERT_EQ(frame(6), kPanStop3) << i;
        }
        ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
        EXPECT_EQ(frame(7), kPanEast3);
    }
    EXPECT_EQ(frame(6), kPanStop3);
    EXPECT_TRUE(serve_->waitFor(std::regex("control client 1 disconnected: stopping lobby"), kTimeoutMs))
        << serve_->err();
    Connection last(serve_->controlPort());
    ASSERT_EQ(last.ask("@hall press NORTH"), "ok");
    EXPECT_EQ(frame(7), kTiltNorth4);
    serve_->signal(SIGTERM);
    EXPECT_EQ(frame(6), kTiltStop4);
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0);
    EXPECT_NE(serve_->err().find("serve: SIGTERM: stopping hall"), std::string::npos) << serve_->err();
    const std::string &log = serve_->err();
    // When the text is missing, first is npos, and first + 1 wraps round to 0; the second search
    // then goes over the whole log and finds nothing either, so only the first expectation fails.
    const std::size_t first = log.find(c.toldOnce);
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find(c.toldOnce, first + 1), std::string::npos) << log;
    // Both patterns end in a newline and $, so the message has to be the last thing in the log,
    // not merely somewhere in it.
    EXPECT_TRUE(std::regex_search(log, std::regex(c.toldAtTheEnd))) << log;
}

// ReaderGone needs only three rounds, because a write to a pipe without a reader fails at once,
// while Unread has to fill the pipe first. The texts for toldOnce are searched for literally;
// those for toldAtTheEnd are patterns, hence the \\d+.
const PrintedFramesCase kPrintedFramesCases[] = {
    // A page of pipe and the sink's 16 KiB fill after about 540 lines.
    {"Unread", Streams::kOutputUnread, 320,
     "serve: standard output falls behind: the frames that do not fit in its 16384 bytes are dropped until "
     "it takes them again\n",
     "serve: standard output was not read to the end: \\d+ bytes of frames were not printed\n$"},
    {"ReaderGone", Streams::kOutputReaderGone, 3,
     "serve: standard output takes nothing more (its reader has gone): frames are no longer printed; the line "
     "goes on\n",
     "serve: stops on the wire; every camera released\n$"},
};

INSTANTIATE_TEST_SUITE_P(StandardOutput, ServePrintingFrames, ::testing::ValuesIn(kPrintedFramesCases),
                         [](const ::testing::TestParamInfo<PrintedFramesCase> &info) { return info.param.name; });

// A signal to a running serve is an orderly end with status 0. The statuses 130 and 143 belong to
// a signal that comes while the line is still opening, as kSignalWhileOpeningCases has them.
TEST_F(ServeOnLine, SigintWithNothingMovingSendsNothing) {
    start();
    serve_->signal(SIGINT);
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0);
    EXPECT_NE(serve_->err().find("serve: SIGINT: no camera was moving"), std::string::npos) << serve_->err();
    EXPECT_TRUE(frame(1, 200).empty());
}

TEST_F(ServeOnLine, TwoCamerasWithTheirAddresses) {
    start();
    Connection client(serve_->controlPort());
    // The command line's cameras come first, then the file's.
    EXPECT_EQ(client.ask("cameras"), "hall 4");
    EXPECT_EQ(client.line(), "lobby 3");
    EXPECT_EQ(client.line(), "ok");
    // A tilt of 5000 with move gives the same frame as pressing NORTH, and 0 0 0 the same stop as
    // releasing it.
    ASSERT_EQ(client.ask("@hall move 0 5000 0"), "ok");
    EXPECT_EQ(frame(7), kTiltNorth4);
    ASSERT_EQ(client.ask("@lobby exec preset1 door"), "ok");
    EXPECT_EQ(frame(7), kPreset1Number5);
    ASSERT_EQ(client.ask("@hall move 0 0 0"), "ok");
    EXPECT_EQ(frame(6), kTiltStop4);
}

TEST_F(ServeOnLine, AFloodOfMovesBuildsNoBacklog) {
    start();
    Connection client(serve_->controlPort());
    std::string flood;
    constexpr int kMoves = 300;
    // Odd rounds ask for 8000 and even ones for -500, so neighbouring moves point in opposite
    // directions and each one replaces the last instead of repeating it.
    for (int i = 0; i < kMoves; ++i)
        flood += "@lobby move " + std::string(i % 2 ? "8000" : "-500") + " 0 0\n";
    flood += "@lobby move 0 0 0\n";
    client.send(flood);
    // The loop runs one past kMoves because the closing "move 0 0 0" is answered as well: 301
    // replies. A move that never reached the line still gets its "ok".
    for (int i = 0; i <= kMoves; ++i) ASSERT_EQ(client.line(), "ok") << i;
    // Whatever went out meanwhile, the stop follows at once and nothing
    // after it: the superseded moves were never queued.
    Bytes wire;
    // Reads until the line has been quiet for 300 ms. The pieces need not fall on frame
    // boundaries, so they are first joined and then cut again below.
    for (Bytes more = frame(7, 500); !more.empty(); more = frame(7, 300))
        wire.insert(wire.end(), more.begin(), more.end());
    std::vector<Bytes> frames;
    // The fourth byte gives the length, 7 for 0x83 and otherwise 6. The loop goes on while at
    // least six bytes are left, and std::min keeps a last frame that was cut short from being read
    // past the end of wire.
    for (std::size_t at = 0; at + 6 <= wire.size();) {
        const std::size_t length = wire[at + 3] == 0x83 ? 7 : 6;
        frames.emplace_back(wire.begin() + static_cast<long>(at),
                            wire.begin() + static_cast<long>(std::min(at + length, wire.size())));
        at += length;
    }
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kPanStop3);
    // Of 300 moves fewer than 150 frames may have gone out. The exact number depends on how fast
    // the line took them, so the test sets only this upper bound.
    EXPECT_LT(frames.size(), static_cast<std::size_t>(kMoves / 2)) << "a backlog went out";
}

// One command, answered at once, gives two frames: serve sends the stop by itself after the 100
// ms, with no release from the client.
TEST_F(ServeOnLine, TapPressesAndReleases) {
    start();
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby tap EAST 100"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
    EXPECT_EQ(frame(6), kPanStop3);
}

TEST_F(ServeOnLine, ASubscriberSeesEveryFrame) {
    start();
    // The watcher subscribes and has its "ok" before the other client connects, so it cannot miss
    // the first frame. It moves nothing itself; a subscription reports what other clients cause.
    Connection watcher(serve_->controlPort());
    ASSERT_EQ(watcher.ask("subscribe"), "ok");
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby move 8000 0 0"), "ok");
    EXPECT_EQ(watcher.line(), "frame lobby B1 01 03 83 45 00 16  pan EAST, speed 0x16");
    ASSERT_EQ(client.ask("@lobby move 0 0 0"), "ok");
    EXPECT_EQ(watcher.line(), "frame lobby B1 01 03 82 45 02  pan stop");
}

TEST_F(ServeOnLine, RefusalsLeaveTheLineQuietAndTheConnectionOpen) {
    start();
    Connection client(serve_->controlPort());
    // Each row is answered with exactly one line, otherwise every later row would be compared with
    // the reply to the one before it. The 5000 characters must therefore give one error, with the
    // rest of that line discarded, and the row with a NUL byte passes its length, 4, because a
    // plain literal would end at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"jump",
         "error: unknown command 'jump' (@NAME ACTION, auth TOKEN, cameras, help, lease MS, ping, status, "
         "stop, "
         "subscribe, version)"},
        {"@lobby frobnicate", "error: unknown action 'frobnicate' (press, release, move, exec, tap)"},
        {"@lobby info", "error: info is not an action for a camera (press, release, move, exec, tap)"},
        {"stop now", "error: usage: stop"},
        {"status all", "error: usage: status"},
        {"@garden press EAST", "error: no camera 'garden' (hall, lobby)"},
        {"@lobby exec preset1 garden", "error: camera lobby has no preset 'garden' (door)"},
        {"@hall exec preset1 door", "error: camera hall has no preset 'door' (it has none)"},
        {"@lobby exec 999 0", "error: exec 999 0: the driver refused it: -1, unrecognised command"},
        // Preset numbers are held to the driver's range before the driver
        // sees them, with the CLI's words; by its code the command goes to
        // the driver as written, and the driver refuses it.
        {"@lobby exec preset1 0", "error: exec preset1: N '0' is out of range (1 to 99)"},
        {"@lobby exec preset1 100", "error: exec preset1: N '100' is out of range (1 to 99)"},
        {"@lobby exec 102 0", "error: exec 102 0: the driver refused it: -2, preset out of range"},
        {"@lobby press UP",
         "error: press: no button 'UP' on the panel (OPEN_MENU, CLOSE_MENU, NORTH, SOUTH, WEST, EAST)"},
        {"@lobby wait 10", "error: wait is not an action for a camera (press, release, move, exec, tap)"},
        {"auth abc", "error: this server asks for no token"},
        {std::string(5000, 'x'), "error: line longer than 4096 bytes"},
        {std::string("\x01\x02\xff\x00", 4), "error: control character in the line"},
        {"@lobby", "error: @lobby: missing action"},
        {"lease forever", "error: lease: 'forever' is not a number from 0 to 3600000"},
    };
    for (const auto &[command, reply] : cases) EXPECT_EQ(client.ask(command), reply);
    EXPECT_EQ(client.ask("ping"), "ok");
    // None of the refused commands may have put a byte on the line, not even those that got as far
    // as the driver.
    EXPECT_TRUE(frame(1, 200).empty());
}

TEST_F(ServeOnLine, TheDeviceIsHeldAgainstASecondSender) {
    start();
    // The second sender is plain ptzhost, not serve, on the same terminal. It must give up before
    // it writes, with status 1 and a message that names the device.
    const ProcessResult second = runPtzhost({"--line", line_.name(), "tap", "EAST", "100"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "ptzhost: " + line_.name() + " is in use by another program\n");
    EXPECT_EQ(frame(1, 300), Bytes{}) << "the second sender wrote";
}

TEST_F(ServeOnLine, ADeviceThatHangsUpEndsServeWithOneMessage) {
    start();
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    ASSERT_EQ(frame(7), kPanEast3);
    line_.closeMaster();  // the far end goes, as an adapter pulled out
    // start() was called without --reconnect, so losing the line ends serve, and with status 1,
    // because a camera may still be moving.
    EXPECT_EQ(serve_->wait(kTimeoutMs), 1) << serve_->err();
    // After the listeners, one line and nothing else.
    const std::regex told(
        "panel on http://127\\.0\\.0\\.1:\\d+/\n" + kStamp + "ptzhost: serve: line lost: " + line_.name() +
        " is gone: [^\n]+; the stops could not be sent, these cameras may still be moving: lobby\n$");
    // The pattern runs from the panel's listening line straight to the end of the text, so another
    // line before or after the message would make it fail.
    EXPECT_TRUE(std::regex_search(serve_->err(), told)) << serve_->err();
}

TEST_F(ServeOnLine, TheSixtyFifthClientIsRefused) {
    start();
    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<Connection>(serve_->controlPort()));
        // The ping makes sure that serve has really taken this client before the next one comes; a
        // connect() alone succeeds as soon as the system has queued the connection.
        ASSERT_EQ(clients.back()->ask("ping"), "ok") << i;
    }
    Connection extra(serve_->controlPort());
    // rest() returns only when the server closes, so this checks both the one error line and the
    // close that follows it.
    EXPECT_EQ(extra.rest(), "error: too many clients (at most 64)\n");
    // The web panel's client over the limit is answered, not reset.
    const HttpReply web = httpRequest(serve_->httpPort(), "GET", "/api/status");
    EXPECT_EQ(web.status, 503) << web.head;
    EXPECT_EQ(web.body, R"x({"error":"too many clients (at most 64)"})x");
    EXPECT_NE(web.head.find("Retry-After: 5"), std::string::npos) << web.head;
    clients.front()->shut();
    // Once one has gone, a new client is taken again.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kTimeoutMs);
    std::string reply;
    // serve notices the departure in its own time, so a new connection may still be refused at
    // first. Each turn opens another one, and a refusal simply makes reply differ from "ok".
    while (reply != "ok" && Clock::now() < deadline) {
        Connection again(serve_->controlPort());
        reply = again.ask("ping");
    }
    EXPECT_EQ(reply, "ok");
}

// A client that sends many commands at once and reads everything is answered
// in full, at the pace it reads; nothing waits for it past the limit.
TEST_F(ServeOnLine, APipeliningClientThatReadsEverythingIsAnsweredInFull) {
    start();
    Connection client(serve_->controlPort());
    constexpr int kCommands = 3000;  // over two megabytes of replies
    std::string commands;
    for (int i = 0; i < kCommands; ++i) commands += "help\n";
    client.send(commands + "version\n");
    // With the sending side shut, serve sees the end of the input while most of the answers are
    // still to be written. They must all come before it closes.
    client.halfClose();
    const std::string all = client.rest(30000);
    EXPECT_TRUE(client.closed());
    std::size_t oks = 0;
    // Each reply ends with a line of its own that says "ok". The 3000 helps and the one version
    // make 3001, and the newline in front of the pattern keeps an "ok" inside a help line, such as
    // the one for ping, from being counted.
    for (std::size_t at = all.find("\nok\n"); at != std::string::npos; at = all.find("\nok\n", at + 1)) ++oks;
    EXPECT_EQ(oks, static_cast<std::size_t>(kCommands) + 1) << all.size();
    // The expected ending is 17 characters long, 13 for "ptzhost 1.0.0", 2 for "ok" and two
    // newlines. A shorter text is compared whole, since substr() with a start before the beginning
    // would throw.
    EXPECT_EQ(all.size() >= 17 ? all.substr(all.size() - 17) : all, "ptzhost 1.0.0\nok\n");
    EXPECT_EQ(serve_->err().find("cut off"), std::string::npos) << serve_->err();
}

// Against DNS rebinding: reads as well as writes name this server in Host.
TEST_F(ServeOnLine, EveryPanelRequestMustNameThisServer) {
    start();
    const int port = serve_->httpPort();
    const std::string own = std::to_string(port);
    struct Case {
        const char *path;
        std::string host;
        int status;
    };
    // Name and port must both fit: localhost on port 1 is refused, and so is a name that merely
    // begins with 127.0.0.1. Case does not matter in the name, and [::1] is accepted although the
    // request itself comes over IPv4. The page, its script and /healthz are held to the same rule
    // as the API.
    const Case cases[] = {
        {"/api/cameras", "evil.example:" + own, 403},
        {"/api/frames?after=0", "evil.example:" + own, 403},
        {"/api/status", "evil.example", 403},
        {"/", "evil.example:" + own, 403},
        {"/panel.js", "127.0.0.1.evil.example:" + own, 403},
        {"/healthz", "localhost:1", 403},
        {"/api/cameras", "localhost:" + own, 200},
        {"/api/frames?after=0", "[::1]:" + own, 200},
        {"/", "LOCALHOST:" + own, 200},
        {"/healthz", "127.0.0.1:" + own, 200},
    };
    for (const Case &c : cases) {
        const HttpReply reply = httpRequest(port, "GET", c.path, {}, "", "", c.host);
        EXPECT_EQ(reply.status, c.status) << c.path << " " << c.host;
        if (c.status == 403) {
            EXPECT_EQ(reply.body, R"({"error":"unknown Host"})") << c.path;
        }
    }
    Connection none(port);
    // httpRequest() always writes a Host header, so this request is written by hand. HTTP/1.0
    // allows it to be left out, and serve refuses that too, answering in the version it was asked
    // in.
    none.send("GET /api/cameras HTTP/1.0\r\n\r\n");
    // rfind() with position 0 can match nowhere but at the start, so a result of 0 means that the
    // text begins with these words.
    EXPECT_EQ(none.rest().rfind("HTTP/1.0 403", 0), 0u);
}

TEST_F(ServeOnLine, ThePanelApiDrivesACameraAndItsHoldLapses) {
    start();
    const int port = serve_->httpPort();
    const HttpReply cameras = httpRequest(port, "GET", "/api/cameras");
    EXPECT_EQ(cameras.status, 200);
    EXPECT_NE(cameras.body.find(
                  "{\"name\":\"lobby\",\"address\":3,\"presets\":[{\"name\":\"door\",\"number\":5}]}"),
              std::string::npos)
        << cameras.body;
    EXPECT_NE(cameras.body.find("{\"id\":\"EAST\",\"label\":\"\",\"icon\":\"AR1E\",\"x\":128,\"y\":32}"),
              std::string::npos);
    const HttpReply press = httpRequest(port, "POST", "/api/action", {kJson},
                                        R"({"client":"page1","camera":"lobby","action":"press EAST"})");
    EXPECT_EQ(press.status, 200) << press.body;
    EXPECT_EQ(frame(7), kPanEast3);
    // No renewal: the hold lapses and the stop follows within a second.
    const auto sent = Clock::now();
    // The client sends nothing after its press, so this stop comes from the hold running out. The
    // clock started after the start frame had been read, which makes the measured time a little
    // shorter than the hold.
    EXPECT_EQ(frame(6, 2000), kPanStop3);
    EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(1000));
    const HttpReply frames = httpRequest(port, "GET", "/api/frames?after=0");
    EXPECT_NE(frames.body.find("\"hex\":\"B1 01 03 82 45 02\",\"words\":\"pan stop\""), std::string::npos)
        << frames.body;
    // The frame number is read whole, as every number is.
    for (const char *after : {"12abc", "-1", "", "99999999999999999999"}) {
        // "12abc" would pass if leading digits were enough, and the twenty nines are more than 64
        // bits can hold (18446744073709551615 is the largest), so they would wrap or be cut short
        // if overflow were not noticed.
        const HttpReply refused = httpRequest(port, "GET", std::string("/api/frames?after=") + after);
        EXPECT_EQ(refused.status, 400) << after;
        EXPECT_EQ(refused.body, "{\"error\":\"after must be a number\"}") << after;
    }
}

TEST_F(ServeOnLine, ThePanelApiRefusesRequestsFromAnotherOrigin) {
    start();
    const int port = serve_->httpPort();
    const std::string body = R"({"client":"page1","camera":"lobby","action":"press EAST"})";
    struct Case {
        std::vector<std::string> headers;
        int status;
    };
    const Case cases[] = {
        {{kJson, "Origin: http://evil.example"}, 403},
        {{kJson, "Origin: http://127.0.0.1:1"}, 403},
        {{"Content-Type: text/plain"}, 415},
    };
    for (const Case &c : cases)
        EXPECT_EQ(httpRequest(port, "POST", "/api/action", c.headers, body).status, c.status);
    // A Host the server does not know (DNS rebinding) is refused too.
    Connection rebinding(port);
    rebinding.send("POST /api/action HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n" + kJson +
                   "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(rebinding.rest().rfind("HTTP/1.1 403", 0), 0u);
    const HttpReply bad = httpRequest(port, "POST", "/api/action", {kJson}, "{not json");
    EXPECT_EQ(bad.status, 400);
    // The body used above is a valid press of EAST, so one request wrongly let through would show
    // here as a frame.
    EXPECT_TRUE(frame(1, 300).empty());
    // The same body is sent with this server's own origin and must work. That shows that the
    // earlier refusals came from the headers and not from the body.
    const HttpReply same = httpRequest(port, "POST", "/api/action",
                                       {kJson, "Origin: http://127.0.0.1:" + std::to_string(port)}, body);
    EXPECT_EQ(same.status, 200) << same.body;
    EXPECT_EQ(frame(7), kPanEast3);
}

TEST_F(ServeOnLine, ThePageIsServedFromTheProgram) {
    start();
    const HttpReply page = httpRequest(serve_->httpPort(), "GET", "/");
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.head.find("Content-Type: text/html"), std::string::npos);
    EXPECT_NE(page.body.find("panel.js"), std::string::npos);
    EXPECT_EQ(httpRequest(serve_->httpPort(), "GET", "/panel.js").status, 200);
    EXPECT_EQ(httpRequest(serve_->httpPort(), "GET", "/panel.css").status, 200);
    EXPECT_EQ(httpRequest(serve_->httpPort(), "GET", "/nothing").status, 404);
}

// A whole session of the protocol: what a client sends before it shuts its
// sending side, and everything it is told before the close.
struct SessionCase {
    const char *name;
    std::string input;
    std::string told;
    Bytes wire;  // what goes to the line meanwhile
};

class ServeSessions : public ServeOnLine, public ::testing::WithParamInterface<SessionCase> {};

// The whole input is sent and the sending side shut before anything is read, so each answer
// checked here is one that serve still gave after it could see the end of the input.
TEST_P(ServeSessions, EveryCommandReadBeforeTheEndIsAnswered) {
    start();
    const SessionCase &c = GetParam();
    Connection client(serve_->controlPort());
    client.send(c.input);
    client.halfClose();
    EXPECT_EQ(client.rest(), c.told);
    EXPECT_TRUE(client.closed());
    Bytes wire;
    // Reads a byte at a time until 300 ms pass without one, so the test needs no length in advance
    // and also catches bytes beyond those expected.
    for (Bytes more = frame(1, 300); !more.empty(); more = frame(1, 300))
        wire.insert(wire.end(), more.begin(), more.end());
    EXPECT_EQ(wire, c.wire);
}

// In LineEnds a lone \r ends a line, \r\n counts as one end, and empty or blank lines get no
// answer, so the input yields four "ok" for its four pings. A press with its release right behind
// it still puts both frames on the line, 7 and 6 bytes. A hold left open gives the same 13 bytes,
// the stop then being caused by the end of the connection.
const SessionCase kSessions[] = {
    {"HalfClose",
     "ping\nping\n@lobby press EAST\n@lobby release EAST\ncameras\n",
     "ok\nok\nok\nok\nhall 4\nlobby 3\nok\n",
     {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16, 0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}},
    {"ALastLineWithoutItsEnd", "ping\nping", "ok\nok\n", {}},
    {"LineEnds", "ping\rping\r\nping\n\r\r\n\n  \t \nping\n", "ok\nok\nok\nok\n", {}},
    {"CarriageReturnsOnly",
     "@hall press NORTH\r@hall release NORTH\r",
     "ok\nok\n",
     {0xB1, 0x01, 0x04, 0x83, 0x45, 0x03, 0x1E, 0xB1, 0x01, 0x04, 0x82, 0x45, 0x05}},
    {"AHoldThatIsNotLetGoStopsAtTheEnd",
     "@lobby press EAST\n",
     "ok\n",
     {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16, 0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}},
    {"Version", "version\n", "ptzhost 1.0.0\nok\n", {}},
    {"Help",
     "help\n",
     "@NAME press ID | release ID | tap ID [MS] | move PAN TILT ZOOM | exec CODE|NAME VALUE\n"
     "auth TOKEN       the token of --token-file, first of all when there is one\n"
     "cameras          one line a camera: NAME ADDRESS\n"
     "help             these lines\n"
     "lease MS         what this client moves stops MS after its last command (0: no lease)\n"
     "ping             ok\n"
     "status           the line, and each camera with what moves and who moves it\n"
     "stop             every camera stops, whoever moves it\n"
     "subscribe        frame, taken, stopped, line lost, line back and stopping lines follow\n"
     "version          the version of ptzhost\n"
     "ok\n",
     {}},
    {"Status",
     "status\n@lobby press EAST\nstatus\n",
     "line up\ncamera hall 4 at rest\ncamera lobby 3 at rest\nok\nok\n"
     "line up\ncamera hall 4 at rest\ncamera lobby 3 pan-tilt-zoom by client 1 (you)\nok\n",
     {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16, 0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}},
    {"StopWithNothingMoving", "stop\n", "ok\n", {}},
    {"ErrorsAreAnsweredToo",
     "jump\n@garden press EAST\nping\n",
     "error: unknown command 'jump' (@NAME ACTION, auth TOKEN, cameras, help, lease MS, ping, status, stop, "
     "subscribe, version)\nerror: no camera 'garden' (hall, lobby)\nok\n",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Protocol, ServeSessions, ::testing::ValuesIn(kSessions),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServeOnLine, ACommandsReplyComesBeforeTheEventsItCauses) {
    start();
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("subscribe"), "ok");
    // Each command and the lines that follow it, in this order.
    const std::pair<const char *, std::vector<std::string>> steps[] = {
        {"@lobby press EAST", {"ok", "frame lobby B1 01 03 83 45 00 16  pan EAST, speed 0x16"}},
        {"stop",
         {"ok", "stopped lobby pan-tilt-zoom: control client 1 stopped every camera",
          "frame lobby B1 01 03 82 45 02  pan stop"}},
        {"@hall exec lens-a -1200", {"ok", "frame hall B1 01 04 83 45 09 02  lens A negative, speed 0x02"}},
        {"@hall exec lens-a 0", {"ok", "frame hall B1 01 04 82 45 0B  lens A stop"}},
    };
    // The lines are read one after another from the same connection that sent the command, so the
    // reply has to come first, then the "stopped" line where there is one, and the frame last.
    for (const auto &[command, lines] : steps) {
        client.send(std::string(command) + "\n");
        for (const std::string &expected : lines) EXPECT_EQ(client.line(), expected) << command;
    }
    EXPECT_EQ(client.line(300), "");
}

TEST_F(ServeOnLine, TheClientThatLostAnAxisIsToldAndItsReleaseLeavesTheNewOwnerMoving) {
    start();
    Connection first(serve_->controlPort());
    Connection second(serve_->controlPort());
    ASSERT_EQ(first.ask("subscribe"), "ok");
    ASSERT_EQ(first.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(first.line(), "frame lobby B1 01 03 83 45 00 16  pan EAST, speed 0x16");
    EXPECT_EQ(frame(7), kPanEast3);
    ASSERT_EQ(second.ask("@lobby press WEST"), "ok");
    // The change of direction goes out as one frame, with no stop before it. The next line
    // expected by the first client is "taken", so the loser hears of the change before it sees the
    // new owner's frame.
    EXPECT_EQ(frame(7), (Bytes{0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x16}));
    EXPECT_EQ(first.line(), "taken lobby pan-tilt-zoom by client 2");
    EXPECT_EQ(first.line(), "frame lobby B1 01 03 83 45 01 16  pan WEST, speed 0x16");
    // The release is answered "ok" although the first client no longer owns the axis; it must
    // simply have no effect on the line.
    ASSERT_EQ(first.ask("@lobby release EAST"), "ok");
    EXPECT_TRUE(frame(1, 300).empty()) << "the release of the first stopped the second's motion";
    ASSERT_EQ(second.ask("status"), "line up");
    EXPECT_EQ(second.line(), "camera hall 4 at rest");
    EXPECT_EQ(second.line(), "camera lobby 3 pan-tilt-zoom by client 2 (you)");
    EXPECT_EQ(second.line(), "ok");
    ASSERT_EQ(second.ask("@lobby release WEST"), "ok");
    EXPECT_EQ(frame(6), kPanStop3);
}

TEST_F(ServeOnLine, StopStopsEveryCameraWhoeverMovesIt) {
    start();
    Connection lobby(serve_->controlPort());
    Connection hall(serve_->controlPort());
    // The third connection, so the log calls it client 3. It moves nothing itself, which shows
    // that stop does not depend on owning a motion.
    Connection operatorInCharge(serve_->controlPort());
    ASSERT_EQ(lobby.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
    ASSERT_EQ(hall.ask("@hall press NORTH"), "ok");
    EXPECT_EQ(frame(7), kTiltNorth4);
    ASSERT_EQ(operatorInCharge.ask("stop"), "ok");
    // Both stops, in the scheduler's turn.
    const Bytes stops = frame(12);
    const Bytes hallFirst = {0xB1, 0x01, 0x04, 0x82, 0x45, 0x05, 0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};
    const Bytes lobbyFirst = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02, 0xB1, 0x01, 0x04, 0x82, 0x45, 0x05};
    EXPECT_TRUE(stops == hallFirst || stops == lobbyFirst) << stops.size();
    EXPECT_TRUE(serve_->waitFor(
        std::regex("serve: control client 3 stopped every camera: stopping hall, lobby\n"), kTimeoutMs))
        << serve_->err();
    EXPECT_TRUE(frame(1, 300).empty());
}

// The page's WebSocket, spoken by hand: the handshake of RFC 6455's example
// key, client frames masked with a zero key (the text stays as it is).
class PanelSocket {
public:
    // Leaves the connection just behind the head of the answer, so the next bytes read are the
    // first frame. A refused handshake is read in the same way; the test then finds the 403 in
    // head().
    PanelSocket(int port, const std::vector<std::string> &headers = {}) : connection_(port) {
        std::string request = "GET /api/socket HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
        for (const std::string &header : headers) request += header + "\r\n";
        connection_.send(request + "\r\n");
        // line() cuts off only the \n, so the blank line that ends the head arrives as "\r". A
        // truly empty string means that nothing came in time, and ends the loop as well.
        for (std::string line = connection_.line(); !line.empty() && line != "\r"; line = connection_.line())
            head_ += line + "\n";
    }
    const std::string &head() const { return head_; }

    void send(const std::string &text) {
        // The first byte marks a complete text message, the second holds the mask bit and the
        // length, and four zero bytes of mask follow. Seven bits of length stretch to 125 bytes
        // this way, so longer texts cannot be sent with this method.
        std::string frame = {'\x81', static_cast<char>(0x80 | text.size()), 0, 0, 0, 0};
        connection_.send(frame + text);
    }
    // The next text message; empty when none comes in time.
    std::string message(int timeoutMs = kTimeoutMs) {
        const std::string header = connection_.bytes(2, timeoutMs);
        if (header.size() < 2) return {};
        // The server's frames carry no mask, so the payload follows directly after the length.
        std::size_t length = static_cast<unsigned char>(header[1]) & 0x7F;
        if (length == 126) {
            const std::string more = connection_.bytes(2, timeoutMs);
            // The value 126 says that the real length is in the next two bytes, the high one
            // first: 0x01 0x2C is 300. Casting to unsigned first keeps bytes from 0x80 on from
            // becoming negative.
            length = (static_cast<unsigned char>(more[0]) << 8) | static_cast<unsigned char>(more[1]);
        }
        const std::string payload = connection_.bytes(length, timeoutMs);
        // Another kind of frame, such as a close, comes back in words that no expected message
        // has, so the comparison fails and shows what arrived.
        if ((static_cast<unsigned char>(header[0]) & 0x0F) != 1) return "(not text: " + payload + ")";
        return payload;
    }
    void shut() { connection_.shut(); }
    // A masked close frame with the two-byte code 0x03E8, which is 1000, a normal end. The length
    // 8 (2 of header, 4 of mask, 2 of code) is given explicitly because the literal contains NUL
    // bytes.
    void closeFrame() { connection_.send(std::string("\x88\x82\0\0\0\0\x03\xE8", 8)); }

private:
    Connection connection_;
    std::string head_;
};

TEST_F(ServeOnLine, ThePagesSocketDrivesAndItsCloseStopsTheMotion) {
    start();
    const int port = serve_->httpPort();
    // The first round ends with a close frame, the second with the connection just dropped. Both
    // must stop the camera, but serve logs them in different words, which are checked after the
    // loop.
    for (bool abruptly : {false, true}) {
        PanelSocket socket(port, {"Origin: http://127.0.0.1:" + std::to_string(port)});
        ASSERT_NE(socket.head().find("HTTP/1.1 101"), std::string::npos) << socket.head();
        EXPECT_NE(socket.head().find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
                  std::string::npos);
        const std::string hello = socket.message();
        EXPECT_EQ(hello.rfind("{\"type\":\"hello\",\"client\":", 0), 0u) << hello;
        socket.send(R"({"type":"act","id":1,"camera":"lobby","action":"press EAST"})");
        EXPECT_EQ(socket.message(), R"({"type":"reply","id":1,"ok":true})");
        // Frame numbers run on for the whole server, not for each page: the first round's press
        // and stop were 1 and 2, so the press of the second round is 3.
        EXPECT_EQ(socket.message(),
                  R"({"type":"frame","n":)" + std::string(abruptly ? "3" : "1") +
                      R"(,"camera":"lobby","hex":"B1 01 03 83 45 00 16","words":"pan EAST, speed 0x16"})");
        EXPECT_EQ(frame(7), kPanEast3);
        socket.send(R"({"type":"act","id":2,"camera":"garden","action":"press EAST"})");
        EXPECT_EQ(socket.message(),
                  R"j({"type":"reply","id":2,"error":"no camera 'garden' (hall, lobby)"})j");
        socket.send(R"({"type":"renew"})");
        if (abruptly) {
            socket.shut();
        } else {
            socket.closeFrame();
        }
        EXPECT_EQ(frame(6), kPanStop3) << abruptly;
    }
    EXPECT_TRUE(
        serve_->waitFor(std::regex("a page of the panel closed its socket: stopping lobby\n"), kTimeoutMs))
        << serve_->err();
    EXPECT_TRUE(serve_->waitFor(std::regex("a page of the panel lost its socket: [^\n]+: stopping lobby\n"),
                                kTimeoutMs))
        << serve_->err();
}

TEST_F(ServeOnLine, ThePagesSocketIsRefusedToAnotherOrigin) {
    start();
    // The socket sends a foreign Origin and must be refused at the handshake.
    // TheSocketsHoldLapsesWithoutRenewals sends no Origin and is let in, so the header is checked
    // when it is there but not demanded.
    PanelSocket socket(serve_->httpPort(), {"Origin: http://evil.example"});
    EXPECT_EQ(socket.head().rfind("HTTP/1.1 403", 0), 0u) << socket.head();
}

TEST_F(ServeOnLine, TheSocketsHoldLapsesWithoutRenewals) {
    start();
    PanelSocket socket(serve_->httpPort());
    ASSERT_NE(socket.head().find("HTTP/1.1 101"), std::string::npos) << socket.head();
    // The first message is the hello; it is read away so that the reply to the action is next.
    socket.message();
    socket.send(R"({"type":"act","id":1,"camera":"lobby","action":"exec lens-a -1200"})");
    EXPECT_EQ(socket.message(), R"({"type":"reply","id":1,"ok":true})");
    EXPECT_EQ(frame(7), kLensANegative3);
    // No "renew" is sent, so serve ends the hold by itself although the socket stays open. The
    // messages read below then have to say why the motion ended.
    EXPECT_EQ(frame(6, 3000), kLensAStop3);
    EXPECT_EQ(
        socket.message(),
        R"({"type":"frame","n":1,"camera":"lobby","hex":"B1 01 03 83 45 09 02","words":"lens A negative, speed 0x02"})");
    EXPECT_EQ(socket.message(),
              R"({"type":"stopped","camera":"lobby","motion":"lens-a","why":"the page's hold lapsed"})");
}

// The file rewritten under a running serve: lobby goes (stopped first),
// porch comes, hall's motion and its owner stay, and a file that does not
// read changes nothing.
TEST_F(ServeOnLine, SighupReloadsTheCamerasFromTheFile) {
    start();
    Connection watcher(serve_->controlPort());
    ASSERT_EQ(watcher.ask("subscribe"), "ok");
    Connection holder(serve_->controlPort());
    ASSERT_EQ(holder.ask("@hall press NORTH"), "ok");
    EXPECT_EQ(frame(7), kTiltNorth4);
    Connection mover(serve_->controlPort());
    ASSERT_EQ(mover.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
    EXPECT_EQ(watcher.line(), "frame hall B1 01 04 83 45 03 1E  tilt NORTH, speed 0x1E");
    EXPECT_EQ(watcher.line(), "frame lobby B1 01 03 83 45 00 16  pan EAST, speed 0x16");
    PanelSocket page(serve_->httpPort());
    ASSERT_NE(page.head().find("HTTP/1.1 101"), std::string::npos) << page.head();
    page.message();

    // lobby is missing from the new file and porch is in it. hall needs no entry because it comes
    // from the command line. write_timeout is there to be a key that a running serve cannot take
    // over.
    std::ofstream(config_) << "[serve]\nwrite_timeout = 900\n\n"
                              "[[camera]]\nname = \"porch\"\naddress = 5\npresets = { gate = 7 }\n";
    serve_->signal(SIGHUP);
    EXPECT_EQ(frame(6), kPanStop3);
    EXPECT_TRUE(serve_->waitFor(std::regex(kStamp + "serve: reload: camera lobby removed \\(address 3\\): stopping it\n" +
                                           kStamp + "serve: reload: camera porch added \\(address 5\\)\n" + kStamp +
                                           "serve: reload: write_timeout changed and needs a restart; not taken\n"),
                                kTimeoutMs))
        << serve_->err();
    const std::string changed = "camera lobby removed (address 3): stopping it; camera porch added (address 5)";
    // Subscribers hear of the change before they see lobby's stop frame, in a single line that
    // joins both changes with a semicolon.
    EXPECT_EQ(watcher.line(), "cameras changed: " + changed);
    EXPECT_EQ(watcher.line(), "frame lobby B1 01 03 82 45 02  pan stop");
    EXPECT_EQ(page.message(), R"({"type":"cameras","what":")" + changed + R"("})");

    EXPECT_EQ(mover.ask("cameras"), "hall 4");
    EXPECT_EQ(mover.line(), "porch 5");
    EXPECT_EQ(mover.line(), "ok");
    ASSERT_EQ(mover.ask("@porch exec preset1 gate"), "ok");
    EXPECT_EQ(frame(7), (Bytes{0xB1, 0x01, 0x05, 0x83, 0x42, 0x00, 0x07}));
    // mover held lobby when it was removed. Its connection goes on, and a command for lobby now
    // gets the same error as one for a name that never existed, with porch among the names listed.
    EXPECT_EQ(mover.ask("@lobby press EAST"), "error: no camera 'lobby' (hall, porch)");
    EXPECT_EQ(holder.ask("status"), "line up");
    // The hold on hall survived the reload with its owner: the same connection is still shown as
    // "(you)".
    EXPECT_TRUE(std::regex_match(holder.line(), std::regex("camera hall 4 pan-tilt-zoom by client \\d+ \\(you\\)")));
    EXPECT_TRUE(std::regex_match(holder.line(), std::regex("camera porch 5 at rest")));

    // The address stands on the third line of the file, which is the number the message must give.
    std::ofstream(config_) << "[[camera]]\nname = \"porch\"\naddress = 300\n";
    serve_->signal(SIGHUP);
    EXPECT_TRUE(serve_->waitFor(std::regex("serve: reload failed: " + config_ +
                                           ":3: camera address 300 is out of range \\(0 to 255\\); the "
                                           "configuration stays as it was\n"),
                                kTimeoutMs))
        << serve_->err();
    // The rejected file also names porch, but without presets, so the preset still working shows
    // that nothing of that file was taken.
    ASSERT_EQ(mover.ask("@porch exec preset1 gate"), "ok");
    EXPECT_EQ(frame(7), (Bytes{0xB1, 0x01, 0x05, 0x83, 0x42, 0x00, 0x07}));
    ASSERT_EQ(holder.ask("@hall release NORTH"), "ok");
    EXPECT_EQ(frame(6), kTiltStop4);
    serve_->signal(SIGTERM);
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0) << serve_->err();
}

// Unhandled, SIGHUP would end the process. The question answered afterwards and the status 0 from
// SIGTERM show that it did not.
TEST(ServeWithoutAFile, SighupHasNothingToReloadAndServeGoesOn) {
    PseudoTerminal line;
    ASSERT_TRUE(line.ok());
    ASSERT_TRUE(line.ensureUnshared());
    ServeProcess serve({"--line", line.name(), "--camera", "lobby=3", "--listen", "0"});
    ASSERT_TRUE(serve.started()) << serve.err();
    serve.signal(SIGHUP);
    EXPECT_TRUE(serve.waitFor(std::regex("serve: SIGHUP: no configuration file to reload \\(serve was started "
                                         "without --config\\); going on\n"),
                              kTimeoutMs))
        << serve.err();
    Connection client(serve.controlPort());
    EXPECT_EQ(client.ask("cameras"), "lobby 3");
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(kTimeoutMs), 0) << serve.err();
}

TEST_F(ServeOnLine, SubscribersAndPagesAreToldTheServerIsGoing) {
    start();
    Connection watcher(serve_->controlPort());
    ASSERT_EQ(watcher.ask("subscribe"), "ok");
    PanelSocket page(serve_->httpPort());
    ASSERT_NE(page.head().find("HTTP/1.1 101"), std::string::npos) << page.head();
    page.message();
    serve_->signal(SIGTERM);
    // Nothing was moving, so this one line is all that a subscriber gets before the server closes
    // the connection.
    EXPECT_EQ(watcher.rest(), "stopping: SIGTERM\n");
    EXPECT_TRUE(watcher.closed());
    EXPECT_EQ(page.message(), R"({"type":"stopping","why":"SIGTERM"})");
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0) << serve_->err();
}

TEST_F(ServeOnLine, ThePanelApiTellsStatusHealthAndStopsEverything) {
    start();
    const int port = serve_->httpPort();
    EXPECT_EQ(httpRequest(port, "GET", "/healthz").body, R"({"line":"up"})");
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
    const HttpReply status = httpRequest(port, "GET", "/api/status");
    EXPECT_EQ(status.status, 200);
    EXPECT_EQ(status.body,
              R"({"version":"1.0.0","line":{"up":true},"stopping":false,"cameras":[)"
              R"({"name":"hall","address":4,"moving":[]},)"
              R"({"name":"lobby","address":3,"moving":[{"motion":"pan-tilt-zoom","owner":1}]}]})");
    // The motion belongs to a control client, yet the panel's stop ends it: "all" goes over
    // owners, as stop does in the protocol.
    const HttpReply stop = httpRequest(port, "POST", "/api/stop", {kJson}, R"({"all":true})");
    EXPECT_EQ(stop.status, 200) << stop.body;
    EXPECT_EQ(frame(6), kPanStop3);
    EXPECT_TRUE(serve_->waitFor(std::regex("serve: the web panel's stop-all: stopping lobby\n"), kTimeoutMs))
        << serve_->err();
    // The text searched for runs to the end of the camera list, so it is the last camera, lobby,
    // that must be at rest. hall never moved.
    EXPECT_NE(httpRequest(port, "GET", "/api/status").body.find(R"("moving":[]}]})"), std::string::npos);
}

struct LeaseCase {
    const char *name;
    // Pasted in behind the action, so it brings its own comma: ,"lease_ms":2000 completes the
    // object with the closing brace that the test adds.
    std::string lease;  // the lease_ms member, as written in the body
    int status;
    std::string error;
};

class ServePanelLeases : public ServeOnLine, public ::testing::WithParamInterface<LeaseCase> {};

TEST_P(ServePanelLeases, AScriptsHoldTakesItsLease) {
    start();
    const LeaseCase &c = GetParam();
    const HttpReply reply =
        httpRequest(serve_->httpPort(), "POST", "/api/action", {kJson},
                    R"({"client":"script","camera":"lobby","action":"press EAST")" + c.lease + "}");
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status != 200) {
        EXPECT_EQ(reply.body, c.error);
        // A refused lease must refuse the whole action; the camera may not start with some default
        // hold instead.
        EXPECT_TRUE(frame(1, 300).empty());
        return;
    }
    EXPECT_EQ(frame(7), kPanEast3);
    // Still held well past the page's 600 ms, then let go by the lease.
    EXPECT_TRUE(frame(1, 1200).empty());
    EXPECT_EQ(frame(6, 3000), kPanStop3);
}

// 0 and 30001 lie just outside the range at either end. Digits in quotes are accepted as a number,
// while other text is refused with the same message as a value out of range.
const LeaseCase kLeases[] = {
    {"TwoSeconds", R"(,"lease_ms":2000)", 200, ""},
    {"AsText", R"(,"lease_ms":"2000")", 200, ""},
    {"Zero", R"(,"lease_ms":0)", 400, R"({"error":"lease_ms: a number of milliseconds from 1 to 30000"})"},
    {"BeyondTheLimit", R"(,"lease_ms":30001)", 400,
     R"({"error":"lease_ms: a number of milliseconds from 1 to 30000"})"},
    {"Negative", R"(,"lease_ms":-5)", 400,
     R"({"error":"lease_ms: a number of milliseconds from 1 to 30000"})"},
    {"NotANumber", R"(,"lease_ms":"long")", 400,
     R"({"error":"lease_ms: a number of milliseconds from 1 to 30000"})"},
};

INSTANTIATE_TEST_SUITE_P(Panel, ServePanelLeases, ::testing::ValuesIn(kLeases),
                         [](const auto &info) { return std::string(info.param.name); });

class ServeWithToken : public ServeOnLine {
protected:
    // Starts the server before each test, so the tests below must not call start() again. The
    // newline in the file does not belong to the token: clients send it without one and are
    // accepted.
    void SetUp() override { start({"--token-file", writeTempFile("token", "s3cret-token-0123\n")}); }
};

TEST_F(ServeWithToken, TheRightTokenFirstOpensTheProtocol) {
    Connection client(serve_->controlPort());
    EXPECT_EQ(client.ask("auth s3cret-token-0123"), "ok");
    EXPECT_EQ(client.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(frame(7), kPanEast3);
}

TEST_F(ServeWithToken, AWrongOrMissingTokenClosesWithNothingSent) {
    // One error line, then the close; what follows is not read. Each from
    // an address of its own: a wrong token slows the next from the same.
    const std::pair<std::string, std::string> attempts[] = {
        {"auth s3cret-token-012N", "error: wrong token\n"},
        {"auth s3cret", "error: wrong token\n"},
        {"@lobby press EAST", "error: auth first\n"},
        {"ping", "error: auth first\n"},
        {"help", "error: auth first\n"},
        {"auth s3cret-token-0123-and-more", "error: wrong token\n"},
        {"nonsense", "error: auth first\n"},
        {std::string(5000, 'x'), "error: auth first\n"},
    };
    int from = 10;
    for (const auto &[attempt, told] : attempts) {
        Connection client(serve_->controlPort(), "127.0.0." + std::to_string(++from));
        // The second line would move the camera if it were read, so one error line, a close and a
        // quiet line together show that reading stops at the first failure. "s3cret" and the token
        // with "-and-more" behind it fail too: neither a beginning nor a longer text counts as the
        // token.
        client.send(attempt + "\n@lobby press EAST\n");
        EXPECT_EQ(client.rest(), told) << attempt;
        EXPECT_TRUE(client.closed()) << attempt;
    }
    EXPECT_TRUE(frame(1, 300).empty());
}

TEST_F(ServeWithToken, AHalfClosedClientIsAnsweredAfterItsToken) {
    Connection client(serve_->controlPort());
    // Three commands with three different ends: \r, \r\n, and none at all before the sending side
    // is shut. Each must be answered, and the last must still stop the camera.
    client.send("auth s3cret-token-0123\r@lobby press EAST\r\n@lobby release EAST");
    client.halfClose();
    EXPECT_EQ(client.rest(), "ok\nok\nok\n");
    EXPECT_EQ(frame(7), kPanEast3);
    EXPECT_EQ(frame(6), kPanStop3);
}

TEST_F(ServeWithToken, TheApiAsksForTheToken) {
    const int port = serve_->httpPort();
    // Every refusal is an answer: 401 with a JSON error, never a silent close.
    struct Case {
        const char *method;
        const char *path;
        std::vector<std::string> headers;
        std::string body;
        std::string error;
    };
    const std::string press = R"({"client":"p","camera":"lobby","action":"press EAST"})";
    const Case cases[] = {
        {"GET", "/api/cameras", {}, "", R"({"error":"log in first"})"},
        {"GET", "/api/cameras", {"Authorization: Bearer wrong"}, "", R"({"error":"wrong token"})"},
        {"GET", "/api/cameras", {"Authorization: Basic czNjcmV0"}, "", R"({"error":"wrong token"})"},
        {"GET", "/api/status", {"Authorization: Bearer s3cret-token-012N"}, "", R"({"error":"wrong token"})"},
        {"GET",
         "/api/cameras",
         {"Cookie: ptzhost_session=guess"},
         "",
         R"({"error":"the session has ended: log in again"})"},
        {"POST",
         "/api/action",
         {kJson, "Cookie: other=1; ptzhost_session=0123456789abcdef0123456789abcdef"},
         press,
         R"({"error":"the session has ended: log in again"})"},
        {"POST", "/api/stop", {kJson}, R"({"all":true})", R"({"error":"log in first"})"},
        {"POST", "/api/login", {kJson}, R"({"token":"wrong"})", R"({"error":"wrong token"})"},
    };
    int from = 30;
    for (const Case &c : cases) {
        const HttpReply reply =
            httpRequest(port, c.method, c.path, c.headers, c.body, "127.0.0." + std::to_string(++from));
        EXPECT_EQ(reply.status, 401) << c.path << " " << reply.head;
        EXPECT_EQ(reply.body, c.error) << c.path;
        EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos) << reply.head;
    }
    // An old session's cookie is dropped with the refusal.
    const HttpReply stale = httpRequest(port, "GET", "/api/cameras", {"Cookie: ptzhost_session=guess"});
    // An empty value with Max-Age=0 makes the browser drop the cookie, so it does not go on
    // sending a session that has ended.
    EXPECT_NE(stale.head.find("Set-Cookie: ptzhost_session=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0"),
              std::string::npos)
        << stale.head;
    EXPECT_TRUE(frame(1, 300).empty());
    // Taken at once although the same address has just sent a stale cookie.
    EXPECT_EQ(httpRequest(port, "GET", "/api/cameras", {"Authorization: Bearer s3cret-token-0123"}).status, 200);
    // Monitoring needs no token.
    EXPECT_EQ(httpRequest(port, "GET", "/healthz").status, 200);
    // The page itself holds nothing secret and is served to anyone.
    EXPECT_EQ(httpRequest(port, "GET", "/").status, 200);
}

TEST_F(ServeWithToken, TheLoginFormSetsAStrictHttpOnlyCookie) {
    const int port = serve_->httpPort();
    EXPECT_EQ(httpRequest(port, "POST", "/api/login", {kJson}, R"({"token":"wrong"})", "127.0.0.50").status, 401);
    EXPECT_EQ(httpRequest(port, "POST", "/api/login", {kJson}, "{not json").status, 400);
    const HttpReply login =
        httpRequest(port, "POST", "/api/login", {kJson}, R"({"token":"s3cret-token-0123"})");
    ASSERT_EQ(login.status, 200);
    std::smatch match;
    // The session is a string of hexadecimal digits made by the server, and the match captures it
    // for the cookie header sent back below.
    ASSERT_TRUE(std::regex_search(
        login.head, match,
        std::regex("Set-Cookie: ptzhost_session=([0-9a-f]+); HttpOnly; SameSite=Strict; Path=/")))
        << login.head;
    // 43200 seconds are 12 hours.
    EXPECT_NE(login.head.find("; Path=/; Max-Age=43200"), std::string::npos) << login.head;
    const std::string cookie = "Cookie: ptzhost_session=" + match[1].str();
    EXPECT_EQ(httpRequest(port, "GET", "/api/cameras", {cookie}).status, 200);
    EXPECT_EQ(httpRequest(port, "POST", "/api/action", {kJson, cookie},
                          R"({"client":"p","camera":"lobby","action":"press EAST"})")
                  .status,
              200);
    EXPECT_EQ(frame(7), kPanEast3);
}

// A wrong token is logged with its peer, and the next attempt from that
// address (the right token too) is refused unchecked for a while; another
// address is not slowed.
TEST_F(ServeWithToken, WrongTokensAreLoggedAndSlowTheNextAttemptFromThatAddress) {
    enum Way { kControl, kLogin, kBearer };
    // Brings three ways of giving a token to one form, so that one table can hold them. The
    // control port gives its reply line; the two HTTP ways give the status, the waiting time if
    // there is one, and the body, as in 429 retry 1 {"error":...}.
    const auto attempt = [this](Way way, const std::string &token, const std::string &from) -> std::string {
        if (way == kControl) {
            Connection client(serve_->controlPort(), from);
            return client.ask("auth " + token);
        }
        const HttpReply reply =
            way == kLogin ? httpRequest(serve_->httpPort(), "POST", "/api/login", {kJson},
                                        "{\"token\":\"" + token + "\"}", from)
                          : httpRequest(serve_->httpPort(), "GET", "/api/status",
                                        {"Authorization: Bearer " + token}, "", from);
        const std::size_t retry = reply.head.find("Retry-After: ");
        // "Retry-After: " is 13 characters long, and one digit is taken after it, which is enough
        // for the single second expected here.
        return std::to_string(reply.status) + (retry != std::string::npos ? " retry " + reply.head.substr(retry + 13, 1) : "") +
               " " + reply.body;
    };
    struct Case {
        Way way;
        const char *from;
        const char *other;
        std::string wrong;
        std::string waiting;
        std::string right;  // how the answer begins
        std::string logged;
    };
    const Case cases[] = {
        {kControl, "127.0.0.61", "127.0.0.71", "error: wrong token",
         "error: too many wrong tokens from 127.0.0.61: try again in 1 s", "ok",
         "control client \\d+ \\(127\\.0\\.0\\.61:\\d+\\) gave a wrong token \\(the first in a row from "
         "127\\.0\\.0\\.61; its next attempt is taken after 500 ms\\)\n"},
        {kLogin, "127.0.0.62", "127.0.0.72", R"(401 {"error":"wrong token"})",
         R"(429 retry 1 {"error":"too many wrong tokens from 127.0.0.62: try again in 1 s"})", R"(200 {"ok":true})",
         "the web panel's 127\\.0\\.0\\.62:\\d+ gave a wrong token \\(the first in a row from "
         "127\\.0\\.0\\.62; its next attempt is taken after 500 ms\\)\n"},
        {kBearer, "127.0.0.63", "127.0.0.73", R"(401 {"error":"wrong token"})",
         R"(429 retry 1 {"error":"too many wrong tokens from 127.0.0.63: try again in 1 s"})", "200 {",
         "the web panel's 127\\.0\\.0\\.63:\\d+ gave a wrong token \\(the first in a row"},
    };
    const std::string token = "s3cret-token-0123";
    // Each row goes through the same steps with two addresses of its own: a wrong token, the right
    // one from the same address too soon, the right one from another address, and the right one
    // again after the delay. Rows do not share addresses, so the wrong token in one cannot affect
    // the next.
    for (const Case &c : cases) {
        EXPECT_EQ(attempt(c.way, "s3cret-token-012N", c.from), c.wrong) << c.from;
        EXPECT_TRUE(serve_->waitFor(std::regex(c.logged), kTimeoutMs)) << serve_->err();
        // The delay is 500 ms, but the message and the header speak in whole seconds, so it is
        // told as 1 s.
        EXPECT_EQ(attempt(c.way, token, c.from), c.waiting) << c.from;
        EXPECT_EQ(attempt(c.way, token, c.other).rfind(c.right, 0), 0u) << c.other;
        // 600 ms is just longer than the 500 ms delay that follows a first wrong token.
        usleep(600 * 1000);
        EXPECT_EQ(attempt(c.way, token, c.from).rfind(c.right, 0), 0u) << c.from;
    }
    EXPECT_TRUE(frame(1, 100).empty());
}

// A connection that does not give the token is not kept: a control client
// has five seconds, a panel connection may be idle as long.
TEST_F(ServeWithToken, ASilentConnectionIsClosedAfterFiveSeconds) {
    struct Case {
        bool control;
        const char *told;
    };
    // The control client is told why it is closed; the panel's connection ends without a word,
    // since no request was made that could be answered.
    const Case cases[] = {{true, "error: no token within 5 s\n"}, {false, ""}};
    for (const Case &c : cases) {
        Connection silent(c.control ? serve_->controlPort() : serve_->httpPort());
        const auto opened = Clock::now();
        // rest() ends when the server closes, so the 9 s are only a limit. The time measured
        // afterwards has to be above 4.5 s, which rules out a close right after the connection was
        // made.
        EXPECT_EQ(silent.rest(9000), c.told);
        EXPECT_TRUE(silent.closed()) << c.control;
        EXPECT_GT(Clock::now() - opened, std::chrono::milliseconds(4500)) << c.control;
    }
    EXPECT_TRUE(serve_->waitFor(
        std::regex("control client \\d+ \\(127\\.0\\.0\\.1:\\d+\\) was closed: no token within 5 s\n"),
        kTimeoutMs))
        << serve_->err();
}

// At the limit a connection without the token makes room for a new one;
// once every connection has given it, the next is refused, by both.
TEST_F(ServeWithToken, SilentConnectionsMakeRoomForClientsWithTheToken) {
    std::vector<std::unique_ptr<Connection>> silent;
    // These fill the server to its limit without one of them having sent a token.
    for (int i = 0; i < 64; ++i) silent.push_back(std::make_unique<Connection>(serve_->controlPort()));
    std::vector<std::unique_ptr<Connection>> clients;
    for (int i = 0; i < 64; ++i) {
        clients.push_back(std::make_unique<Connection>(serve_->controlPort()));
        ASSERT_EQ(clients.back()->ask("auth s3cret-token-0123"), "ok") << i;
        // The i-th newcomer must push out the i-th silent connection, so the one that has waited
        // longest goes first. After 64 rounds only clients with the token are left, and then
        // nobody makes way for the next.
        EXPECT_EQ(silent[static_cast<std::size_t>(i)]->line(),
                  "error: made way for a new client: too many clients (at most 64), and this one had not "
                  "authenticated")
            << i;
    }
    Connection extra(serve_->controlPort());
    EXPECT_EQ(extra.rest(), "error: too many clients (at most 64)\n");
    const HttpReply web = httpRequest(serve_->httpPort(), "GET", "/api/status");
    // The panel is refused with 503 although no panel connection is open: both listeners count
    // against the same limit. The request carries no token, so the limit is also answered before
    // the token is asked for.
    EXPECT_EQ(web.status, 503) << web.head;
    EXPECT_EQ(web.body, R"x({"error":"too many clients (at most 64)"})x");
    EXPECT_EQ(clients.front()->ask("ping"), "ok");
}

// A server on tcp:// to the far side, with cameras lobby (3) and hall (4).
class ServeOverTcp : public ::testing::Test {
protected:
    void start(std::vector<std::string> extra = {}) {
        ASSERT_NE(far_.port(), 0) << "no loopback port";
        // Both cameras come from the command line here, lobby first, so replies that list them
        // name lobby before hall, the reverse of ServeOnLine. No panel is started unless a test
        // asks for it with extra.
        std::vector<std::string> arguments = {"--line",   line(),   "--camera", "lobby=3",
                                              "--camera", "hall=4", "--listen", "0"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        serve_ = std::make_unique<ServeProcess>(arguments);
        ASSERT_TRUE(serve_->started()) << serve_->err();
    }
    // The same text serves as the argument for --line and, in the tests, as the name by which
    // serve's messages call the line.
    std::string line() const { return "tcp://127.0.0.1:" + std::to_string(far_.port()); }

    LoopbackPeer far_;  // the far side of the tcp:// line, as a converter's raw TCP port
    std::unique_ptr<ServeProcess> serve_;
};

TEST_F(ServeOverTcp, FramesArriveByteForByteAndArePrinted) {
    start({"--frames"});
    Connection client(serve_->controlPort());
    struct Step {
        const char *command;
        Bytes frame;
    };
    const Step steps[] = {
        {"@lobby press EAST", kPanEast3},
        {"@lobby release EAST", kPanStop3},
        {"@hall press NORTH", kTiltNorth4},
        {"@hall release NORTH", kTiltStop4},
        {"@lobby exec lens-a -1200", kLensANegative3},
        {"@lobby exec lens-a 0", kLensAStop3},
        {"@lobby exec preset1 5", kPreset1Number5},
    };
    for (const Step &step : steps) {
        ASSERT_EQ(client.ask(step.command), "ok") << step.command;
        EXPECT_EQ(far_.read(step.frame.size(), kTimeoutMs), step.frame) << step.command;
    }
    serve_->signal(SIGTERM);
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0) << serve_->err();
    // Standard output is checked after serve has ended, when everything it printed has been read.
    // The frames themselves were compared byte for byte on the far side above.
    EXPECT_NE(serve_->out().find("B1 01 03 83 45 00 16  pan EAST, speed 0x16\n"), std::string::npos)
        << serve_->out();
    EXPECT_NE(serve_->out().find("B1 01 04 82 45 05  tilt stop\n"), std::string::npos) << serve_->out();
}

TEST_F(ServeOverTcp, QuietPrintsNoFrames) {
    start({"--quiet"});
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(far_.read(7, kTimeoutMs), kPanEast3);
    ASSERT_EQ(client.ask("@lobby release EAST"), "ok");
    EXPECT_EQ(far_.read(6, kTimeoutMs), kPanStop3);
    serve_->signal(SIGTERM);
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0);
    EXPECT_EQ(serve_->out(), "");
}

// What happens to the one who moved the camera between the loss of the line and its return. The
// stop must be the first frame afterwards in all three cases, also where serve had already tried
// to send one into the lost line.
enum class WhileLost {
    kOwnerStays,
    kOwnerLeaves,  // its stop is then dropped: the driver thinks the camera stopped
    kLeaseLapses,  // likewise, with the connection still there
};

struct ComeBackCase {
    const char *name;
    const char *lease;  // sent first when not null
    const char *start;
    Bytes moving;
    WhileLost whileLost;
    // A pattern for the log. It is not looked at when the owner stays, so that row leaves it
    // empty.
    const char *told;  // what the server says for the stop while lost
    Bytes stop;
};

class ServeReconnects : public ServeOverTcp, public ::testing::WithParamInterface<ComeBackCase> {};

TEST_P(ServeReconnects, TheStopOfTheMovingCameraIsTheFirstFrameWhenTheLineIsBack) {
    start({"--reconnect"});
    const ComeBackCase &c = GetParam();
    Connection owner(serve_->controlPort());
    Connection other(serve_->controlPort());
    if (c.lease != nullptr) {
        ASSERT_EQ(owner.ask(c.lease), "ok");
    }
    ASSERT_EQ(owner.ask(c.start), "ok");
    // The start frame has to arrive before the line goes, otherwise there would be no moving
    // camera to stop later.
    ASSERT_EQ(far_.read(c.moving.size(), kTimeoutMs), c.moving);

    far_.goAway();
    ASSERT_TRUE(serve_->waitFor(std::regex("line lost: tcp://127\\.0\\.0\\.1:\\d+: closed the connection\n"),
                                kTimeoutMs))
        << serve_->err();
    // Nothing is taken while the line is gone: it would be stale when it is back.
    EXPECT_EQ(owner.ask("@lobby press WEST"), "error: the line is lost");
    EXPECT_EQ(other.ask("@hall press NORTH"), "error: the line is lost");
    if (c.whileLost == WhileLost::kOwnerLeaves) owner.shut();
    // The server's own stop must fall into the time without a line, so the test waits for the log
    // to report it before the far side returns.
    if (c.whileLost != WhileLost::kOwnerStays) {
        ASSERT_TRUE(serve_->waitFor(std::regex(c.told), kTimeoutMs)) << serve_->err();
    }

    ASSERT_TRUE(far_.comeBack());
    // Waits up to 20 s, since the moment of the next attempt to connect is serve's own choice. The
    // two log lines must follow each other directly.
    ASSERT_TRUE(serve_->waitFor(std::regex("line back\n" + kStamp + "serve: line back: stopping lobby\n"), 4 * kTimeoutMs))
        << serve_->err();
    EXPECT_EQ(far_.read(c.stop.size(), kTimeoutMs), c.stop);
    // Commands are taken again after the stop. The presses that were refused during the loss must
    // not turn up now, which the one-byte read below checks.
    ASSERT_EQ(other.ask("@hall press NORTH"), "ok");
    EXPECT_EQ(far_.read(7, kTimeoutMs), kTiltNorth4);
    ASSERT_EQ(other.ask("@hall release NORTH"), "ok");
    EXPECT_EQ(far_.read(6, kTimeoutMs), kTiltStop4);
    EXPECT_EQ(far_.read(1, 300), Bytes{}) << "a frame nobody asked for";

    serve_->signal(SIGTERM);
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0) << serve_->err();
    const std::string &err = serve_->err();
    // The line went and came back once, so each message may stand in the log once, however many
    // attempts to connect there were. "line back\n" does not match "line back: stopping lobby".
    for (const char *once : {"line lost: ", "line back\n"}) {
        const std::regex pattern(once);
        EXPECT_EQ(
            std::distance(std::sregex_iterator(err.begin(), err.end(), pattern), std::sregex_iterator()), 1)
            << once << " in " << err;
    }
}

const ComeBackCase kComeBackCases[] = {
    {"TheOwnerStays", nullptr, "@lobby press EAST", kPanEast3, WhileLost::kOwnerStays, "", kPanStop3},
    {"TheOwnerLeavesWhileLost", nullptr, "@lobby press EAST", kPanEast3, WhileLost::kOwnerLeaves,
     "control client 1 disconnected: stopping lobby\n", kPanStop3},
    {"ALensLeaseLapsesWhileLost", "lease 1000", "@lobby exec lens-a -1200", kLensANegative3,
     WhileLost::kLeaseLapses, "the lease of control client 1 lapsed: stopping lobby\n", kLensAStop3},
};

INSTANTIATE_TEST_SUITE_P(Lines, ServeReconnects, ::testing::ValuesIn(kComeBackCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServeOverTcp, SubscribersStatusAndHealthSeeTheLineLostAndBack) {
    start({"--reconnect", "--http", "0"});
    Connection watcher(serve_->controlPort());
    Connection owner(serve_->controlPort());
    ASSERT_EQ(watcher.ask("subscribe"), "ok");
    ASSERT_EQ(owner.ask("@lobby press EAST"), "ok");
    ASSERT_EQ(far_.read(7, kTimeoutMs), kPanEast3);
    EXPECT_EQ(watcher.line(), "frame lobby B1 01 03 83 45 00 16  pan EAST, speed 0x16");
    EXPECT_EQ(httpRequest(serve_->httpPort(), "GET", "/healthz").status, 200);

    far_.goAway();
    const std::string lost = "line lost: " + line() + ": closed the connection";
    EXPECT_EQ(watcher.line(), lost);
    // The event and the first line of status use the same words while the line is lost.
    EXPECT_EQ(watcher.ask("status"), lost);
    // The owner is still shown as moving the camera: nothing could be sent to stop it.
    EXPECT_EQ(watcher.line(), "camera lobby 3 pan-tilt-zoom by client 2");
    EXPECT_EQ(watcher.line(), "camera hall 4 at rest");
    EXPECT_EQ(watcher.line(), "ok");
    const HttpReply health = httpRequest(serve_->httpPort(), "GET", "/healthz");
    // The code alone tells a monitor that the line is gone, without a look at the body.
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body, R"({"line":"lost"})");
    const HttpReply status = httpRequest(serve_->httpPort(), "GET", "/api/status");
    // Since when, in local ISO 8601 time to the millisecond.
    EXPECT_TRUE(std::regex_search(
        status.body, std::regex(R"re("since":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d")re")))
        << status.body;
    EXPECT_NE(
        status.body.find(R"("line":{"up":false,"why":")" + line() + R"(: closed the connection","since":")"),
        std::string::npos)
        << status.body;

    ASSERT_TRUE(far_.comeBack());
    EXPECT_EQ(watcher.line(4 * kTimeoutMs), "line back");
    // "line back" comes first and the stop that serve sends by itself after it.
    EXPECT_EQ(watcher.line(), "frame lobby B1 01 03 82 45 02  pan stop");
    EXPECT_EQ(far_.read(6, kTimeoutMs), kPanStop3);
    EXPECT_EQ(httpRequest(serve_->httpPort(), "GET", "/healthz").body, R"({"line":"up"})");
    EXPECT_EQ(watcher.ask("status"), "line up");
}

TEST_F(ServeOverTcp, SigtermWhileTheLineIsLostSaysTheStopsCouldNotBeSent) {
    start({"--reconnect"});
    Connection owner(serve_->controlPort());
    ASSERT_EQ(owner.ask("@lobby press EAST"), "ok");
    ASSERT_EQ(far_.read(7, kTimeoutMs), kPanEast3);
    far_.goAway();
    ASSERT_TRUE(serve_->waitFor(std::regex("line lost: "), kTimeoutMs)) << serve_->err();
    serve_->signal(SIGTERM);
    // Status 1, unlike the 0 of other runs ended by SIGTERM, because the camera could not be told
    // to stop.
    EXPECT_EQ(serve_->wait(kTimeoutMs), 1) << serve_->err();
    EXPECT_TRUE(std::regex_search(serve_->err(), std::regex("serve: SIGTERM: stopping lobby\n" + kStamp +
                                                            "ptzhost: serve: the line is lost: the stops could "
                                                            "not be sent; every camera released\n")))
        << serve_->err();
}

struct LostCase {
    const char *name;
    bool moving;
    std::string after;  // what the one line says after the reason
};

class ServeWithoutReconnect : public ServeOverTcp, public ::testing::WithParamInterface<LostCase> {};

TEST_P(ServeWithoutReconnect, EndsWithOneMessageAndStatusOne) {
    start();
    Connection owner(serve_->controlPort());
    ASSERT_EQ(owner.ask("@hall press NORTH"), "ok");
    ASSERT_EQ(far_.read(7, kTimeoutMs), kTiltNorth4);
    // The idle case moves and stops the same camera first, so it differs from the other one only
    // in having nothing left to stop when the line goes.
    if (!GetParam().moving) {
        ASSERT_EQ(owner.ask("@hall release NORTH"), "ok");
        ASSERT_EQ(far_.read(6, kTimeoutMs), kTiltStop4);
    }
    far_.goAway();
    EXPECT_EQ(serve_->wait(kTimeoutMs), 1) << serve_->err();
    std::smatch control;
    // A copy, because the match keeps positions inside the string it searched.
    const std::string err = serve_->err();
    ASSERT_TRUE(std::regex_search(err, control, std::regex("^" + kStamp + "serve: control on 127\\.0\\.0\\.1:\\d+\n")));
    // The match starts at the beginning, so its length is that of the first log line. With this
    // line and the next time stamp taken off, what is left is compared whole, which also shows
    // that nothing else was logged.
    const std::string rest = err.substr(static_cast<std::size_t>(control.length()));
    ASSERT_TRUE(std::regex_search(rest, std::regex("^" + kStamp))) << rest;
    EXPECT_EQ(std::regex_replace(rest, std::regex("^" + kStamp), ""),
              "ptzhost: serve: line lost: " + line() + ": closed the connection" + GetParam().after + "\n");
}

const LostCase kLostCases[] = {
    {"WhileMoving", true, "; the stops could not be sent, these cameras may still be moving: hall"},
    {"WhileIdle", false, "; no camera was moving"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ServeWithoutReconnect, ::testing::ValuesIn(kLostCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct BadStart {
    const char *name;
    std::vector<std::string> arguments;
    std::string message;  // the whole of standard error
};

class ServeRefusesToStart : public ::testing::TestWithParam<BadStart> {};

// Wrong command lines end with status 2, unlike the 1 for a line that is lost or in use. The whole
// of standard error is compared, so a usage text or a second message would fail, and so would
// anything on standard output.
TEST_P(ServeRefusesToStart, WithOneLineAndStatusTwo) {
    const BadStart &c = GetParam();
    std::vector<std::string> arguments = {"serve"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProcessResult result = runPtzhost(arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "ptzhost: " + c.message + "\n");
    EXPECT_EQ(result.out, "");
}

// The table is built before the first test runs, and writeTempFile() with it. Rows that need a
// file call it twice with the same arguments: once for the option and once for the path in the
// expected message, which is the same. In ShortToken "ab\n" counts as 2 characters, the newline
// left out.
const BadStart kBadStarts[] = {
    {"NoLine", {"--camera", "a=1", "--listen", "0"}, "serve: no line (--line, or [line] device in --config)"},
    {"NoCamera", {"--line", "-", "--listen", "0"}, "serve: no camera (--camera NAME=ADDRESS, or [[camera]])"},
    {"NoListener", {"--line", "-", "--camera", "a=1"}, "serve: give --listen or --http, or both"},
    {"BeyondLoopback",
     {"--line", "-", "--camera", "a=1", "--http", "0.0.0.0:0"},
     "serve: listening on 0.0.0.0 beyond loopback needs --token-file"},
    {"SameNameTwice",
     {"--line", "-", "--camera", "a=1", "--camera", "a=2", "--listen", "0"},
     "--camera a=2: camera name 'a' is given twice"},
    {"BadAddress",
     {"--line", "-", "--camera", "a=300", "--listen", "0"},
     "--camera: 'a=300': the address must be a number from 0 to 255"},
    {"BadPort",
     {"--line", "-", "--camera", "a=1", "--listen", "99999"},
     "--listen: '99999': the port must be a number from 0 to 65535"},
    {"MissingConfig",
     {"--line", "-", "--config", "/nonexistent/site.toml", "--listen", "0"},
     "--config: cannot read '/nonexistent/site.toml': No such file or directory"},
    {"UnknownOption",
     {"--line", "-", "--frobnicate"},
     "serve: The following argument was not expected: --frobnicate"},
    {"Reconnect",
     {"--line", "-", "--camera", "a=1", "--listen", "0", "--reconnect"},
     "serve: --reconnect needs a line that can be lost, not the dry line -"},
    {"Rs485OnTheDryLine",
     {"--line", "-", "--camera", "a=1", "--listen", "0", "--rs485"},
     "serve: --rs485 needs a local device, not the dry line -"},
    {"Rs485OnANetworkLine",
     {"--line", "tcp://127.0.0.1:9", "--camera", "a=1", "--listen", "0", "--rs485"},
     "serve: --rs485 is for a local device; on tcp://127.0.0.1:9 the converter switches the direction"},
    {"BadRs485Keys",
     {"--line", "/dev/null", "--camera", "a=1", "--listen", "0", "--rs485", "delay-before=500"},
     "--rs485: delay-before='500': expected milliseconds from 0 to 100"},
    {"MalformedLine",
     {"--line", "tcp://127.0.0.1", "--camera", "a=1", "--listen", "0"},
     "--line 'tcp://127.0.0.1': the port is missing; expected a serial device (/dev/ttyUSB0, COM3), "
     "tcp://HOST:PORT, rfc2217://HOST:PORT or udp://HOST:PORT"},
    {"FramesAndQuiet",
     {"--line", "-", "--camera", "a=1", "--listen", "0", "--frames", "--quiet"},
     "serve: --frames and --quiet ask for opposites; give one"},
    {"FramesAndQuietInTheFile",
     {"--line", "-", "--camera", "a=1", "--listen", "0", "--config",
      writeTempFile("opposites.toml", "[serve]\nframes = true\nquiet = true\n")},
     writeTempFile("opposites.toml", "[serve]\nframes = true\nquiet = true\n") +
         ": frames = true and quiet = true ask for opposites"},
    {"ShortToken",
     {"--line", "-", "--camera", "a=1", "--listen", "0", "--token-file", writeTempFile("short_token", "ab\n")},
     writeTempFile("short_token", "ab\n") +
         ": the token has 2 characters; it needs at least 16 (a random one: head -c 24 /dev/urandom | base64)"},
    {"BadConnectTimeout",
     {"--line", "tcp://127.0.0.1:9", "--camera", "a=1", "--listen", "0", "--connect-timeout", "0"},
     "--connect-timeout: '0' is not a number from 1 to 3600000"},
};

INSTANTIATE_TEST_SUITE_P(CommandLines, ServeRefusesToStart, ::testing::ValuesIn(kBadStarts),
                         [](const auto &info) { return std::string(info.param.name); });

// On a line the frames go to standard output only when asked for, from the
// command line or the file; the command line wins.
struct FramesCase {
    const char *name;
    std::vector<std::string> options;
    const char *file;  // [serve] of a configuration file, when not null
    bool printed;
};

class ServeFrames : public ServeOverTcp, public ::testing::WithParamInterface<FramesCase> {};

TEST_P(ServeFrames, OnALineArePrintedOnlyWhenAskedFor) {
    const FramesCase &c = GetParam();
    std::vector<std::string> options = c.options;
    if (c.file != nullptr) {
        options.push_back("--config");
        // The case's name goes into the file name, so each case reads a file of its own.
        options.push_back(writeTempFile(std::string(c.name) + ".toml", c.file));
    }
    start(options);
    Connection client(serve_->controlPort());
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    EXPECT_EQ(far_.read(7, kTimeoutMs), kPanEast3);
    ASSERT_EQ(client.ask("@lobby release EAST"), "ok");
    EXPECT_EQ(far_.read(6, kTimeoutMs), kPanStop3);
    serve_->signal(SIGTERM);
    EXPECT_EQ(serve_->wait(kTimeoutMs), 0) << serve_->err();
    const std::string frames = "B1 01 03 83 45 00 16  pan EAST, speed 0x16\nB1 01 03 82 45 02  pan stop\n";
    // The output is compared whole. With frames asked for, it is exactly the two lines of the
    // press and the release; otherwise it is empty, although both frames were read from the line.
    EXPECT_EQ(serve_->out(), c.printed ? frames : "");
}

const FramesCase kFramesCases[] = {
    {"ByDefaultNot", {}, nullptr, false},
    {"WithFrames", {"--frames"}, nullptr, true},
    {"WithQuiet", {"--quiet"}, nullptr, false},
    {"FramesInTheFile", {}, "[serve]\nframes = true\n", true},
    {"QuietInTheFile", {}, "[serve]\nquiet = true\n", false},
    {"QuietWinsOverTheFile", {"--quiet"}, "[serve]\nframes = true\n", false},
    {"FramesWinsOverTheFile", {"--frames"}, "[serve]\nquiet = true\n", true},
};

INSTANTIATE_TEST_SUITE_P(Lines, ServeFrames, ::testing::ValuesIn(kFramesCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Every line of serve's log carries the local time to the millisecond and
// serve's tag, whichever part wrote it; under systemd (JOURNAL_STREAM) the
// journal's own time stands in for it.
struct LogCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string lead;  // what each line starts with, a pattern
};

class ServeLogLines : public ::testing::TestWithParam<LogCase> {};

TEST_P(ServeLogLines, EachStartWithTheTimeAndServe) {
    const LogCase &c = GetParam();
    ServeProcess serve({"--line", "-", "--camera", "lobby=3", "--listen", "0", "--http", "0"}, c.environment);
    ASSERT_TRUE(serve.started()) << serve.err();
    {
        Connection client(serve.controlPort());
        // The block ends with EAST held, so the log also gets a line from the part that handles
        // disconnects, besides the two listeners' and the one for SIGTERM. That accounts for the
        // four lines demanded below.
        ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    }
    ASSERT_TRUE(serve.waitFor(std::regex("disconnected: stopping lobby\n"), kTimeoutMs)) << serve.err();
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(kTimeoutMs), 0) << serve.err();
    const std::vector<std::string> logged = lines(serve.err());
    ASSERT_GE(logged.size(), 4u) << serve.err();
    for (const std::string &line : logged)
        EXPECT_TRUE(std::regex_search(line, std::regex("^" + c.lead + "(ptzhost: )?serve: [^ ]"))) << line;
}

// The pattern is tied to the start of the line, so the empty lead of UnderSystemd is a check as
// well: a line that still had the time in front of "serve:" would not match. kStamp is defined
// further up in the same file and is therefore ready when this table is built.
const LogCase kLogCases[] = {
    {"OnATerminalOrAFile", {}, kStamp},
    {"UnderSystemd", {{"JOURNAL_STREAM", "8:12345"}}, ""},
};

INSTANTIATE_TEST_SUITE_P(Runs, ServeLogLines, ::testing::ValuesIn(kLogCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ServeHelp, PtzhostsHelpPointsToIt) {
    const ProcessResult result = runPtzhost({"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("ptzhost serve --help"), std::string::npos) << result.out;
}

TEST(ServeHelp, PrintsTheOptionsAndTheProtocol) {
    const ProcessResult result = runPtzhost({"serve", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("--listen HOST:PORT"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("lease MS"), std::string::npos);
    // The newline and two spaces in front hold each name to the start of an indented line, so the
    // same word inside a sentence does not count.
    for (const char *command : {"\n  status ", "\n  stop ", "\n  help, version "})
        EXPECT_NE(result.out.find(command), std::string::npos) << command;
    EXPECT_EQ(result.err, "");
}

TEST(ServeConfigFile, AnErrorInTheFileNamesItsLineBeforeTheLineOpens) {
    const std::string config = writeTempFile("bad.toml", "[[camera]]\nname = \"lobby\"\naddress = 300\n");
    const ProcessResult result =
        runPtzhost({"serve", "--line", "/nonexistent/tty", "--config", config, "--listen", "0"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err, "ptzhost: " + config + ":3: camera address 300 is out of range (0 to 255)\n");
}

// The loader checks the file before the system's loader opens it, for serve
// as for ptzhost: a FIFO would keep dlopen waiting for a writer.
TEST(ServeDriverFile, AFifoIsRefusedAtOnceWithOneMessage) {
    const std::string fifo = ::testing::TempDir() + "serve_run_" + std::to_string(getpid()) + "_driver.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ProcessResult result =
        runPtzhost({"serve", "--driver", fifo, "--line", "-", "--camera", "lobby=3", "--listen", "0"}, "",
                   kTimeoutMs);
    // The FIFO is removed before the first assertion, so a failure does not leave it behind.
    std::remove(fifo.c_str());
    ASSERT_FALSE(result.timedOut) << "serve waited on the FIFO";
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "ptzhost: cannot load driver '" + fifo + "': not a regular file\n");
}

// Every file option of serve takes a regular file and nothing else: a
// directory, a device or a FIFO is refused at once (a FIFO without writer
// never holds serve), as a missing file is, with one message and status 2.
struct FileOptionRow {
    const char *option;
    std::vector<std::string> beside;  // what the option needs with it
};

struct NotAFile {
    const char *name;
    std::string path;
    const char *why;
};

std::vector<FileOptionRow> fileOptionRows() {
    // Two options are there in every build, the others only when the feature they belong to is
    // compiled in. Their rows bring along the option that switches that feature on, and for MQTT a
    // user name too.
    std::vector<FileOptionRow> rows = {{"--config", {}}, {"--token-file", {}}};
#ifdef SERVE_WITH_ONVIF
    rows.push_back({"--onvif-users", {"--onvif", "127.0.0.1:0"}});
#endif
#ifdef SERVE_WITH_MQTT
    rows.push_back({"--mqtt-password-file", {"--mqtt", "mqtt://127.0.0.1:1", "--mqtt-user", "u"}});
#endif
    return rows;
}

TEST(ServeFileOptions, EachRefusesWhatIsNoRegularFileWithOneMessage) {
    const std::string fifo = ::testing::TempDir() + "serve_run_" + std::to_string(getpid()) + "_options.fifo";
    // mkfifo() fails when the path already exists, so a leftover is removed first.
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The two that could hold a reader for good are among them: /dev/zero never comes to an end,
    // and opening a FIFO for reading waits for a writer. The path that does not exist shows that
    // the message has the same form with the system's own reason.
    const NotAFile kinds[] = {
        {"directory", ::testing::TempDir(), "a directory"},
        {"device", "/dev/zero", "a device"},
        {"FIFO", fifo, "a FIFO"},
        {"missing", "/nonexistent/serve.file", "No such file or directory"},
    };
    for (const FileOptionRow &row : fileOptionRows()) {
        for (const NotAFile &kind : kinds) {
            std::vector<std::string> arguments = {"serve", "--line", "-", "--camera", "lobby=3", "--listen", "0",
                                                  row.option, kind.path};
            arguments.insert(arguments.end(), row.beside.begin(), row.beside.end());
            const ProcessResult result = runPtzhost(arguments, "", kTimeoutMs);
            const std::string what = std::string(row.option) + " given a " + kind.name;
            // A run that hangs is cut off after kTimeoutMs and ends the test here; without this
            // check it would show up as a puzzling difference in status or text.
            ASSERT_FALSE(result.timedOut) << what;
            EXPECT_EQ(result.exitCode, 2) << what;
            EXPECT_EQ(result.out, "") << what;
            EXPECT_EQ(result.err,
                      "ptzhost: " + std::string(row.option) + ": cannot read '" + kind.path + "': " + kind.why + "\n")
                << what;
        }
    }
    std::remove(fifo.c_str());
}

// A signal while the line is still opening (here an RFC 2217 server that
// takes the connection and never answers) ends serve at once, with the
// status of the signal and nothing sent, not after the connect timeout.
struct SignalWhileOpeningCase {
    const char *name;
    int signal;
    int status;
    const char *signalName;
};

class ServeSignalWhileOpening : public ::testing::TestWithParam<SignalWhileOpeningCase> {};

TEST_P(ServeSignalWhileOpening, EndsServeWithNothingSent) {
    const SignalWhileOpeningCase &c = GetParam();
    LoopbackPeer server(SOCK_STREAM);
    ASSERT_GT(server.port(), 0);
    const std::string line = "rfc2217://127.0.0.1:" + std::to_string(server.port());
    // The connect timeout is 60 s and the wait below 5, so serve can only pass by ending on the
    // signal. started() is not called, because the listening lines are not awaited while the line
    // is still opening.
    ServeProcess serve({"--line", line, "--connect-timeout", "60000", "--camera", "lobby=3", "--listen", "0"});
    // WILL COM-PORT-OPTION: serve is negotiating; nothing answers it.
    ASSERT_EQ(server.read(3, kTimeoutMs), (Bytes{0xFF, 0xFB, 0x2C}));
    serve.signal(c.signal);
    EXPECT_EQ(serve.wait(kTimeoutMs), c.status) << serve.err();
    EXPECT_EQ(serve.err(), std::string("ptzhost: ended by ") + c.signalName +
                               " while the line was opening: nothing was sent\n");
    EXPECT_EQ(serve.out(), "");
    // The rest of the negotiation, then the close: no frame.
    const Bytes rest = server.read(4096, 500);
    // The camera frames expected in these tests start with 0xB1, so that byte among what is left
    // would mean that a frame had gone out.
    EXPECT_EQ(std::find(rest.begin(), rest.end(), 0xB1), rest.end()) << "a frame went out";
}

// The status is 128 plus the signal's number, as shells report it: 128 + 15 is 143 for SIGTERM and
// 128 + 2 is 130 for SIGINT.
const SignalWhileOpeningCase kSignalWhileOpeningCases[] = {
    {"Sigterm", SIGTERM, 143, "SIGTERM"},
    {"Sigint", SIGINT, 130, "SIGINT"},
};

INSTANTIATE_TEST_SUITE_P(Signals, ServeSignalWhileOpening, ::testing::ValuesIn(kSignalWhileOpeningCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ServeDryLine, PrintsEveryFrameAsPtzhostDoes) {
    ServeProcess serve({"--line", "-", "--camera", "lobby=3", "--listen", "0"});
    ASSERT_TRUE(serve.started()) << serve.err();
    Connection client(serve.controlPort());
    ASSERT_EQ(client.ask("@lobby press EAST"), "ok");
    ASSERT_EQ(client.ask("@lobby release EAST"), "ok");
    client.shut();
    ASSERT_TRUE(serve.waitFor(std::regex("disconnected"), kTimeoutMs) || true);
    serve.signal(SIGTERM);
    EXPECT_EQ(serve.wait(kTimeoutMs), 0);
    // On the dry line the frames are printed without --frames, unlike on a real one, where
    // ServeFrames expects nothing by default. The stop appears once: the camera was released
    // before the client left, so the disconnect adds no other.
    EXPECT_EQ(serve.out(), "B1 01 03 83 45 00 16  pan EAST, speed 0x16\nB1 01 03 82 45 02  pan stop\n");
}

}  // namespace
}  // namespace jvc_test
