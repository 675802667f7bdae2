// serve's line on a real event loop: a pseudo-terminal pair for a local
// device, loopback listeners of our own for the network lines. Each test
// runs the loop until what it waits for has happened (or a generous bound
// has passed); nothing here asserts how long anything took.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio.hpp>

#include "async_line.h"
#include "errors.h"
#include "pseudo_terminal.h"

namespace jvc::ptzhost::serve {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using jvc_test::Bytes;
using jvc_test::PseudoTerminal;

// The tests below count on these lengths of 7, 6 and 7 bytes: pan then tilt is 14 bytes at the far
// side, pan then stop is 13. The printed text is compared too, and the last byte, 0x16, shows up
// there as the speed.
const Bytes kPanEast3 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};
const Bytes kPanStop3 = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};
const Bytes kTiltNorth4 = {0xB1, 0x01, 0x04, 0x83, 0x45, 0x03, 0x1E};
// The same settings are spelled out byte by byte in kRfc2217Requests: 0x2580 is 9600, then data
// size 8, parity 3 and stop size 1. A change here needs the same change there and in the answers.
const LineSettings k9600Even{9600, 8, Parity::kEven, 1};

// The longest any test waits for the loop to bring what it expects.
constexpr auto kBound = std::chrono::seconds(10);

// Both timeouts are 300 ms because the expected messages quote that number, and because it is far
// below kBound, so a timeout is seen long before runUntil gives up. Tests that need RS-485 set it
// on the returned copy.
LineOptions lineOptions(const std::string &name) {
    LineOptions options;
    options.name = name;
    options.settings = k9600Even;
    options.connectTimeoutMs = 300;
    options.writeTimeoutMs = 300;
    return options;
}

// Runs io until done() says so or the bound has passed.
bool runUntil(asio::io_context &io, const std::function<bool()> &done) {
    // The condition is checked before the loop runs, so one that already holds returns at once
    // without any handler running. When the bound passes, the last call of done() decides, so a
    // late success still counts.
    const auto until = std::chrono::steady_clock::now() + kBound;
    while (!done() && std::chrono::steady_clock::now() < until) {
        io.run_for(std::chrono::milliseconds(20));
        // run_for leaves the io_context stopped when it runs out of work, and a stopped one runs
        // no handlers until it is restarted. Without this, a handler posted later, such as the
        // next write's, would never be called.
        if (io.stopped()) io.restart();
    }
    return done();
}

struct Event {
    LineEvent event;
    std::string why;
};

// A line port and what it told.
struct Port {
    std::unique_ptr<LinePort> line;
    std::vector<Event> events;
    std::ostringstream out, diagnostics;

    // For a network line openLinePort runs io itself until the line is open or has failed, which
    // is why a FarSide on the same loop can accept and answer meanwhile. If it throws, line stays
    // null and nothing is watched.
    void open(asio::io_context &io, const LineOptions &options, bool reconnect = false, bool quiet = false) {
        line = openLinePort(io, options, reconnect, quiet, out, diagnostics);
        // The callback holds this, so a Port must stay where it is for as long as its line can
        // still tell something. Events are kept in the order told, which lets tests check [0] for
        // the loss and [1] for the return.
        line->watch([this](LineEvent event, const std::string &why) { events.push_back({event, why}); });
    }

    // Writes one frame: what done said, once it said it; done is never
    // called from inside write.
    std::optional<bool> write(asio::io_context &io, const Bytes &frame) {
        // Empty means done was not called within the bound. Tests compare with optional(true) or
        // optional(false), so a missing answer fails either comparison and cannot pass for a
        // dropped frame.
        std::optional<bool> result;
        bool inside = true;
        line->write(frame, [&](bool written) {
            EXPECT_FALSE(inside) << "done called from inside write";
            result = written;
        });
        // Cleared only after line->write has returned and before the loop runs again, so a done
        // called directly from write still finds it true and fails the test.
        inside = false;
        runUntil(io, [&] { return result.has_value(); });
        return result;
    }
};

// --- a local device ------------------------------------------------------

TEST(AsyncLineDevice, FramesGoOutByteForByteAndArePrintedAsPtzhostPrintsThem) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    asio::io_context io;
    Port port;
    port.open(io, lineOptions(pty.name()));
    EXPECT_TRUE(port.line->up());
    // Each frame is read back from the master before the next is written, so a missing or an extra
    // byte shows at the frame that caused it.
    for (const Bytes &frame : {kPanEast3, kPanStop3}) {
        EXPECT_EQ(port.write(io, frame), std::optional<bool>(true));
        EXPECT_EQ(pty.read(frame.size(), 2000), frame);
    }
    // The flag is checked once before the loop runs and once after: drain has to answer through
    // the loop, just as write does, even when nothing is left to send.
    bool drained = false;
    port.line->drain([&] { drained = true; });
    EXPECT_FALSE(drained) << "drain answered from inside drain";
    EXPECT_TRUE(runUntil(io, [&] { return drained; }));
    EXPECT_EQ(port.out.str(), "B1 01 03 83 45 00 16  pan EAST, speed 0x16\nB1 01 03 82 45 02  pan stop\n");
    // A first open is not reported as kBack, and writes that succeed tell nothing: events are for
    // a line that changes state.
    EXPECT_TRUE(port.events.empty());
}

TEST(AsyncLineDevice, QuietPrintsNothing) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    asio::io_context io;
    Port port;
    port.open(io, lineOptions(pty.name()), false, true);
    EXPECT_EQ(port.write(io, kPanEast3), std::optional<bool>(true));
    EXPECT_EQ(pty.read(7, 2000), kPanEast3);
    EXPECT_EQ(port.out.str(), "");
}

TEST(AsyncLineDevice, TheDeviceIsHeldAgainstASecondSender) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    asio::io_context io;
    // The first port stays open for the whole test, since it is its hold on the device that makes
    // the second open fail.
    Port first, second;
    first.open(io, lineOptions(pty.name()));
    try {
        second.open(io, lineOptions(pty.name()));
        // ADD_FAILURE records the failure should open return normally. An exception of a type
        // other than HostError is not caught here and fails the test as well.
        ADD_FAILURE() << "a second sender opened the device";
    } catch (const HostError &e) {
        EXPECT_EQ(std::string(e.what()), pty.name() + " is in use by another program");
    }
}

TEST(AsyncLineDevice, ADeviceThatIsNotThereIsRefusedAtOnce) {
    asio::io_context io;
    Port port;
    try {
        port.open(io, lineOptions("/dev/ptzhost-no-such-device"));
        ADD_FAILURE() << "opened";
    } catch (const HostError &e) {
        EXPECT_EQ(std::string(e.what()),
                  "cannot open /dev/ptzhost-no-such-device: No such file or directory");
    }
}

struct HangUpCase {
    const char *name;
    bool reconnect;
    LineEvent event;
    const char *diagnostics;  // what standard error gets, before the reason
};

class AsyncLineHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(AsyncLineHangUp, IsToldOnTheLoopAndTheNextWriteIsDropped) {
    const HangUpCase &c = GetParam();
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    asio::io_context io;
    Port port;
    port.open(io, lineOptions(pty.name()), c.reconnect);
    // One frame goes through first, so the loss that follows is that of a working line, and the
    // printed text has something to be compared with later.
    EXPECT_EQ(port.write(io, kPanEast3), std::optional<bool>(true));
    pty.closeMaster();  // the far end goes, as an adapter pulled out
    // No write is under way here: the loss has to be noticed by watching the device, not by a
    // write that fails.
    ASSERT_TRUE(runUntil(io, [&] { return !port.events.empty(); }));
    EXPECT_EQ(port.events[0].event, c.event);
    // rfind with position 0 gives 0 only when the text starts with the prefix. The system's reason
    // after the colon is left open.
    EXPECT_EQ(port.events[0].why.rfind(pty.name() + " is gone: ", 0), 0u) << port.events[0].why;
    EXPECT_FALSE(port.line->up());
    EXPECT_EQ(port.diagnostics.str(), c.reconnect ? "line lost: " + port.events[0].why + "\n" : "");
    // A lost line still answers each write, with false and through the loop, so a caller waiting
    // for done is not left hanging.
    EXPECT_EQ(port.write(io, kPanStop3), std::optional<bool>(false));
    EXPECT_EQ(port.out.str(), "B1 01 03 83 45 00 16  pan EAST, speed 0x16\n")
        << "a dropped frame was printed";
}

// The same hang-up is told as kGone when the line is given up and as kLost when it will be tried
// again.
const HangUpCase kHangUpCases[] = {
    {"WithoutReconnectTheLineIsGone", false, LineEvent::kGone, ""},
    {"WithReconnectItIsTriedAgain", true, LineEvent::kLost, "line lost: "},
};

// The function makes each case's name part of the test's name, so names must be unique and made of
// letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Lines, AsyncLineHangUp, ::testing::ValuesIn(kHangUpCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AsyncLineDevice, ADeviceThatComesBackUnderItsNameIsBackAndHeldAgain) {
    // The device's name is a link, as a udev rule makes one: the adapter
    // pulled out, then plugged in again as another pseudo-terminal.
    char folder[] = "/tmp/ptzhost-line-XXXXXX";
    // mkdtemp replaces the X's in place, so folder has to be a writable array and not a pointer to
    // a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/camera-bus";
    // The first terminal sits in a unique_ptr so that it can be destroyed in mid-test. The second
    // is opened while the first still exists, so the two cannot have the same name and the link
    // really leads to another device.
    auto first = std::make_unique<PseudoTerminal>();
    PseudoTerminal second;
    ASSERT_TRUE(first->ok() && second.ok());
    ASSERT_EQ(symlink(first->name().c_str(), link.c_str()), 0);
    asio::io_context io;
    Port port;
    port.open(io, lineOptions(link), true, true);
    EXPECT_EQ(port.write(io, kPanEast3), std::optional<bool>(true));
    EXPECT_EQ(first->read(7, 2000), kPanEast3);
    first.reset();  // hung up and gone
    ASSERT_TRUE(runUntil(io, [&] { return !port.events.empty(); }));
    EXPECT_EQ(port.events[0].event, LineEvent::kLost);
    // The link is moved only after the loss was told. No handler runs between unlink and symlink,
    // as the loop turns only inside runUntil, so a retry sees the old link or the new one, never a
    // missing one.
    ASSERT_EQ(unlink(link.c_str()), 0);
    ASSERT_EQ(symlink(second.name().c_str(), link.c_str()), 0);
    // Tries that fail in between add no event: the list goes straight from kLost to kBack.
    ASSERT_TRUE(runUntil(io, [&] { return port.events.size() == 2; }));
    EXPECT_EQ(port.events[1].event, LineEvent::kBack);
    EXPECT_EQ(port.write(io, kPanStop3), std::optional<bool>(true));
    EXPECT_EQ(second.read(6, 2000), kPanStop3);
    // Held again: a second sender is kept out.
    Port other;
    try {
        other.open(io, lineOptions(link));
        ADD_FAILURE() << "a second sender opened the device";
    } catch (const HostError &e) {
        EXPECT_EQ(std::string(e.what()), link + " is in use by another program");
    }
    // The line is closed before its link goes, so it neither holds the device nor tries again. The
    // link must be removed before rmdir, which takes only an empty folder.
    port.line.reset();
    unlink(link.c_str());
    rmdir(folder);
}

TEST(AsyncLineDevice, Rs485OnADeviceWithoutItIsRefused) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    asio::io_context io;
    LineOptions options = lineOptions(pty.name());
    options.rs485 = true;
    Port port;
    try {
        port.open(io, options);
        ADD_FAILURE() << "opened";
    } catch (const HostError &e) {
        // Only the start is compared, up to the opening bracket, because what follows is the
        // system's own reason.
        EXPECT_EQ(std::string(e.what()).rfind("--rs485: " + pty.name() + " offers no RS-485 mode (", 0), 0u)
            << e.what();
    }
}

TEST(AsyncLineDevice, ADeviceNobodyReadsTimesOutAsALostLine) {
    // The master never reads: once the pseudo-terminal's buffers are full
    // the device takes no more, and the write timeout ends the line.
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    asio::io_context io;
    Port port;
    port.open(io, lineOptions(pty.name()), false, true);
    std::optional<bool> last;
    // Each answered write starts the next one, so the device is filled whatever the size of its
    // buffers. The calls do not nest, since done is never called from inside write; the chain ends
    // with the first false.
    std::function<void()> writeNext = [&] {
        port.line->write(kPanEast3, [&](bool written) {
            last = written;
            if (written) writeNext();
        });
    };
    writeNext();
    ASSERT_TRUE(runUntil(io, [&] { return last == std::optional<bool>(false); }));
    // Exactly one event: the write that timed out and the loss it causes are told as a single
    // kGone.
    ASSERT_EQ(port.events.size(), 1u);
    EXPECT_EQ(port.events[0].event, LineEvent::kGone);
    EXPECT_EQ(port.events[0].why,
              "write to " + pty.name() +
                  " timed out after 300 ms: the device takes no more bytes (--write-timeout)");
}

// --- network lines -------------------------------------------------------

// A converter's raw TCP port on loopback, on the test's own loop: it
// accepts one connection and keeps what comes.
class FarSide {
public:
    // Port 0 lets the system pick a free port, so tests running side by side do not collide.
    // listen keeps the number chosen in port_, for the line's name and for comeBack.
    explicit FarSide(asio::io_context &io) : io_(io), acceptor_(io) { listen(0); }

    int port() const { return port_; }
    std::string line(const char *scheme = "tcp") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_);
    }

    // Closes the connection and the listener, as a converter switched off.
    void goAway() {
        // Closing makes the pending accept and read end with an error, and their handlers then
        // return. The listener has to go as well, or a retry would connect before comeBack is
        // called.
        error_code ignored;
        if (connection_) connection_->close(ignored);
        connection_.reset();
        acceptor_.close(ignored);
    }
    // The same port is used again, so the name the line was opened with still leads here. got_ is
    // not cleared: bytes from before and after the break add up.
    void comeBack() { listen(port_); }

    // What the line sent so far.
    const Bytes &got() const { return got_; }
    // True from the accept until goAway. A close by the line's side does not change it.
    bool connected() const { return connection_ != nullptr; }

    // RFC 2217: the server's answers to the five settings, sent once the
    // client's requests have come.
    void answerSettings(Bytes answers) { answers_ = std::move(answers); }

private:
    void listen(int port) {
        // A closed acceptor is replaced by a new one, which lets the constructor and comeBack
        // share this code.
        acceptor_ = tcp::acceptor(io_);
        acceptor_.open(tcp::v4());
        // Must come before bind. After goAway the old connection can still linger on this port in
        // the system, and without the option comeBack's bind could fail with "address in use".
        acceptor_.set_option(tcp::acceptor::reuse_address(true));
        acceptor_.bind(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        accept();
    }

    void accept() {
        acceptor_.async_accept([this](const error_code &error, tcp::socket socket) {
            // A cancelled accept ends here without touching a member, which matters when the
            // FarSide is destroyed before the loop gets to the handler. Accepting is not started
            // again, so each listen takes one connection.
            if (error) return;
            connection_ = std::make_shared<tcp::socket>(std::move(socket));
            read(connection_);
        });
    }

    void read(std::shared_ptr<tcp::socket> socket) {
        // The handler holds the socket by shared_ptr, so it lives until the read has ended even
        // though goAway drops connection_. Only one read is under way at a time, so buffer_ is
        // copied out before it is filled again.
        socket->async_read_some(
            asio::buffer(buffer_), [this, socket](const error_code &error, std::size_t n) {
                if (error) return;
                got_.insert(got_.end(), buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(n));
                // The answers go out with the first bytes that arrive, whatever they are, and once
                // only because they are cleared. If none were set, the server stays silent, as the
                // NoAnswer case needs.
                if (!answers_.empty()) {
                    // This write is synchronous and the client runs on the same loop, so it cannot
                    // read meanwhile: the answers have to fit in the socket buffers.
                    asio::write(*socket, asio::buffer(answers_));
                    answers_.clear();
                }
                read(socket);
            });
    }

    asio::io_context &io_;
    tcp::acceptor acceptor_;
    std::shared_ptr<tcp::socket> connection_;
    std::array<std::uint8_t, 512> buffer_{};
    Bytes got_;
    Bytes answers_;
    int port_ = 0;
};

TEST(AsyncLineTcp, FramesArriveByteForByte) {
    asio::io_context io;
    FarSide far(io);
    Port port;
    port.open(io, lineOptions(far.line()));
    for (const Bytes &frame : {kPanEast3, kTiltNorth4})
        EXPECT_EQ(port.write(io, frame), std::optional<bool>(true));
    bool drained = false;
    port.line->drain([&] { drained = true; });
    // Both are waited for, because a drain speaks for our side while got() grows in the far side's
    // own handler. TCP may join or split the frames, so the total is counted: 7 + 7 = 14.
    EXPECT_TRUE(runUntil(io, [&] { return drained && far.got().size() == 14; }));
    EXPECT_EQ(far.got(),
              (Bytes{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16, 0xB1, 0x01, 0x04, 0x83, 0x45, 0x03, 0x1E}));
}

TEST(AsyncLineTcp, ALostLineComesBackOnItsTimerAndWritesAgain) {
    asio::io_context io;
    FarSide far(io);
    Port port;
    port.open(io, lineOptions(far.line()), true);
    EXPECT_EQ(port.write(io, kPanEast3), std::optional<bool>(true));
    ASSERT_TRUE(runUntil(io, [&] { return far.got().size() == 7; }));
    far.goAway();
    ASSERT_TRUE(runUntil(io, [&] { return !port.events.empty(); }));
    EXPECT_EQ(port.events[0].event, LineEvent::kLost);
    // An orderly close carries no system error, so the line words the reason itself.
    EXPECT_EQ(port.events[0].why, far.line() + ": closed the connection");
    // Dropped while lost, never sent later.
    EXPECT_EQ(port.write(io, kTiltNorth4), std::optional<bool>(false));
    far.comeBack();
    ASSERT_TRUE(runUntil(io, [&] { return port.events.size() == 2; }));
    EXPECT_EQ(port.events[1].event, LineEvent::kBack);
    EXPECT_TRUE(port.line->up());
    EXPECT_EQ(port.diagnostics.str(), "line lost: " + far.line() + ": closed the connection\nline back\n");
    EXPECT_EQ(port.write(io, kPanStop3), std::optional<bool>(true));
    // 7 bytes from before the loss and 6 from after it make 13. Had the dropped tilt frame been
    // kept and sent later, there would be 20.
    ASSERT_TRUE(runUntil(io, [&] { return far.got().size() == 13; }));
    EXPECT_EQ(far.got(),
              (Bytes{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16, 0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}));
}

TEST(AsyncLineTcp, UnwatchEndsTheReconnecting) {
    asio::io_context io;
    FarSide far(io);
    Port port;
    port.open(io, lineOptions(far.line()), true);
    // open can return before the far side's accept handler has run. Waiting for it makes sure
    // there is an accepted connection for goAway to close.
    ASSERT_TRUE(runUntil(io, [&] { return far.connected(); }));
    far.goAway();
    ASSERT_TRUE(runUntil(io, [&] { return !port.events.empty(); }));
    // Called while the line waits for its next try and before the listener is back, so a try that
    // was not cancelled would connect and show in the checks below.
    port.line->unwatch();
    far.comeBack();
    io.run_for(std::chrono::milliseconds(1500));  // past the first try
    EXPECT_FALSE(port.line->up());
    EXPECT_FALSE(far.connected());
    EXPECT_EQ(port.events.size(), 1u);
}

// A listener whose accept queue is full and that never accepts: a
// connect to it is left hanging, as to a converter that never answers.
class Unanswering {
public:
    explicit Unanswering(int port = 0) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        // The port may have just been used by a FarSide, so bind needs this to get it again at
        // once.
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        // On any failure port_ stays 0, which the tests check for. getsockname writes the port
        // really bound into address, and the fillers below connect to that.
        if (bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        // Connections of our own fill the queue.
        for (int i = 0; i < 4; ++i) {
            // Non-blocking, because once the queue is full a blocking connect would hang here. The
            // result is not looked at: some fillers get in and the rest stay pending, and both
            // keep the queue full.
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            connect(filler, reinterpret_cast<sockaddr *>(&address), sizeof address);
            fillers_.push_back(filler);
        }
    }
    ~Unanswering() {
        for (int filler : fillers_) close(filler);
        if (listener_ >= 0) close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

TEST(AsyncLineTcp, AConverterThatNeverAnswersTimesOutOnATimerWhileTheLoopGoesOn) {
    Unanswering converter;
    ASSERT_NE(converter.port(), 0);
    asio::io_context io;
    // Another timer on the same loop, as serve's clients and leases are.
    asio::steady_timer ticker(io);
    int ticks = 0;
    // Sets itself again each time it fires, so ticks grows only while the loop is running
    // handlers. A cancelled wait comes with an error and ends the chain.
    std::function<void()> tick = [&] {
        ticker.expires_after(std::chrono::milliseconds(10));
        ticker.async_wait([&](const error_code &error) {
            if (error) return;
            ++ticks;
            tick();
        });
    };
    tick();
    const std::string name = "tcp://127.0.0.1:" + std::to_string(converter.port());
    Port port;
    try {
        port.open(io, lineOptions(name));
        ADD_FAILURE() << "connected to a converter that never answers";
    } catch (const HostError &e) {
        EXPECT_EQ(std::string(e.what()), "cannot connect to " + name + " within 300 ms (--connect-timeout)");
    }
    // Nothing but open has run the loop so far, so any tick happened during the connect. In 300 ms
    // there is room for about 30, but only one is asked for, to keep a slow machine from failing
    // the test.
    EXPECT_GT(ticks, 0) << "the loop waited for the connect";
}

TEST(AsyncLineTcp, WhileAReconnectHangsWritesAreAnsweredAndUnwatchEndsIt) {
    asio::io_context io;
    // Held by pointer so that its listener is surely gone before Unanswering binds the same port.
    auto far = std::make_unique<FarSide>(io);
    const int port = far->port();
    Port line;
    line.open(io, lineOptions(far->line()), true);
    ASSERT_TRUE(runUntil(io, [&] { return far->connected(); }));
    far->goAway();
    far.reset();
    // The converter is back on its port, but never answers a connect.
    Unanswering converter(port);
    ASSERT_EQ(converter.port(), port);
    ASSERT_TRUE(runUntil(io, [&] { return !line.events.empty(); }));
    // Past the first try (after 1 s), while its connect hangs: every write
    // is answered, and dropped.
    io.run_for(std::chrono::milliseconds(1100));
    // The try starts 1000 ms after the loss and its connect may hang for 300 ms more, so at about
    // 1100 ms these writes fall into the hang.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(line.write(io, kPanStop3), std::optional<bool>(false));
    EXPECT_EQ(line.events.size(), 1u) << "the line came back from a converter that never answers";
    // Ends the reconnecting while a connect may still be pending; the line is then destroyed with
    // the loop still alive.
    line.line->unwatch();
    line.line.reset();
}

TEST(AsyncLineTcp, AFarSideThatTakesNothingMoreIsALostLineAndADrainIsAnswered) {
    // The far side accepts and never reads, with a small receive buffer: the
    // bytes stay on our side and the write timeout ends the line.
    asio::io_context io;
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4());
    // Set on the listener, before listen, so that the accepted socket inherits it from the start
    // and the far side's window stays small.
    acceptor.set_option(asio::socket_base::receive_buffer_size(4096));
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor.listen();
    const std::string name = "tcp://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
    Port port;
    port.open(io, lineOptions(name), false, true);
    tcp::socket unread(io);
    // A blocking accept is fine here: open has returned, so the connection is already waiting in
    // the queue.
    acceptor.accept(unread);
    bool drained = false;
    std::optional<bool> last;
    // Blocks of 64 KiB fill the buffers on both sides in few writes, where 7-byte frames would
    // take very many.
    const Bytes big(64 * 1024, 0x55);
    std::function<void()> writeNext = [&] {
        port.line->write(big, [&](bool written) {
            last = written;
            if (written) writeNext();
        });
    };
    writeNext();
    // Asked for while bytes are stuck, so this drain cannot end by the line running empty. It has
    // to be answered by the loss, or a caller waiting for it would never finish.
    port.line->drain([&] { drained = true; });
    ASSERT_TRUE(runUntil(io, [&] { return !port.events.empty(); }));
    EXPECT_EQ(port.events[0].event, LineEvent::kGone);
    EXPECT_EQ(
        port.events[0].why,
        "write to " + name + " timed out after 300 ms: the far side takes no more bytes (--write-timeout)");
    EXPECT_TRUE(runUntil(io, [&] { return last == std::optional<bool>(false) && drained; }));
    EXPECT_FALSE(port.line->up());
}

TEST(AsyncLineTcp, ARefusedConnectSaysSo) {
    asio::io_context io;
    int closedPort = 0;
    {
        // The listener is opened only to learn a port that was free and then closed again, so
        // nothing listens there and the connect is refused at once.
        FarSide far(io);
        closedPort = far.port();
        far.goAway();
    }
    const std::string name = "tcp://127.0.0.1:" + std::to_string(closedPort);
    Port port;
    try {
        port.open(io, lineOptions(name));
        ADD_FAILURE() << "connected";
    } catch (const HostError &e) {
        EXPECT_EQ(std::string(e.what()), "cannot connect to " + name + ": Connection refused");
    }
}

// What an RFC 2217 client asks first for 9600 8E1: WILL COM-PORT-OPTION,
// WILL and DO BINARY, then SET-BAUDRATE 9600, SET-DATASIZE 8, SET-PARITY
// EVEN, SET-STOPSIZE 1, SET-CONTROL no flow control.
const Bytes kRfc2217Requests = {0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00,        //
                                0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0,  //
                                0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0,                    //
                                0xFF, 0xFA, 0x2C, 0x03, 0x03, 0xFF, 0xF0,                    //
                                0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0,                    //
                                0xFF, 0xFA, 0x2C, 0x05, 0x01, 0xFF, 0xF0};
// The server's answers: each setting plus 100 with the value applied.
const Bytes kRfc2217Answers = {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0,  //
                               0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF, 0xF0,                    //
                               0xFF, 0xFA, 0x2C, 0x67, 0x03, 0xFF, 0xF0,                    //
                               0xFF, 0xFA, 0x2C, 0x68, 0x01, 0xFF, 0xF0,                    //
                               0xFF, 0xFA, 0x2C, 0x69, 0x01, 0xFF, 0xF0};

TEST(AsyncLineRfc2217, TheSettingsAreNegotiatedOnTheLoopAndDataIsEscaped) {
    asio::io_context io;
    FarSide far(io);
    // Set before open, because the negotiation takes place inside it and open returns only when
    // the settings are confirmed.
    far.answerSettings(kRfc2217Answers);
    Port port;
    port.open(io, lineOptions(far.line("rfc2217")));
    EXPECT_EQ(far.got(), kRfc2217Requests);
    // 0xFF is Telnet's IAC, so as data it is sent twice: these 7 bytes arrive as 8, with FF FF
    // before 16.
    const Bytes withIac = {0xB1, 0x01, 0x03, 0x83, 0x45, 0xFF, 0x16};
    EXPECT_EQ(port.write(io, withIac), std::optional<bool>(true));
    ASSERT_TRUE(runUntil(io, [&] { return far.got().size() == kRfc2217Requests.size() + 8; }));
    const Bytes sent(far.got().begin() + static_cast<std::ptrdiff_t>(kRfc2217Requests.size()),
                     far.got().end());
    EXPECT_EQ(sent, (Bytes{0xB1, 0x01, 0x03, 0x83, 0x45, 0xFF, 0xFF, 0x16}));
}

struct NegotiationCase {
    const char *name;
    Bytes answers;
    // The port is known only at run time, so the case holds just the tail and the test puts
    // far.line("rfc2217") in front.
    std::string failure;  // after "rfc2217://127.0.0.1:PORT"
};

class AsyncLineRfc2217Refused : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(AsyncLineRfc2217Refused, TheFirstOpenFailsWithWhy) {
    const NegotiationCase &c = GetParam();
    asio::io_context io;
    FarSide far(io);
    far.answerSettings(c.answers);
    Port port;
    try {
        port.open(io, lineOptions(far.line("rfc2217")));
        ADD_FAILURE() << "opened";
    } catch (const HostError &e) {
        EXPECT_EQ(std::string(e.what()), far.line("rfc2217") + c.failure);
    }
}

// TheOptionRefused is IAC DONT for option 0x2C. In AnotherParity 0x67 is 103, SET-PARITY's 3 plus
// 100, with value 1 where 3 was asked for. The 70000 bytes of the last case go well over the limit
// of 4096.
const NegotiationCase kNegotiationCases[] = {
    {"NoAnswer",
     {},
     " did not confirm the line settings within 300 ms (no answer to SET-BAUDRATE, SET-DATASIZE, SET-PARITY, "
     "SET-STOPSIZE, SET-CONTROL; is it an RFC 2217 server?)"},
    {"TheOptionRefused",
     {0xFF, 0xFE, 0x2C},
     ": the server refuses the COM-PORT-OPTION: it does not speak RFC 2217 (a raw port? use tcp://)"},
    {"AnotherParity",
     {0xFF, 0xFA, 0x2C, 0x67, 0x01, 0xFF, 0xF0},
     ": the server did not confirm the parity: asked 3, it answered 1"},
    // Data before the answers: no frames can come yet; a few KiB are
    // enough to tell, whatever the connect timeout.
    {"DataBeforeTheAnswers",
     Bytes(70000, 0x00),
     ": the server sent more than 4096 bytes of data before confirming the line settings (is it an RFC 2217 "
     "server?)"},
};

INSTANTIATE_TEST_SUITE_P(Answers, AsyncLineRfc2217Refused, ::testing::ValuesIn(kNegotiationCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(AsyncLineUdp, EachFrameIsOneDatagram) {
    asio::io_context io;
    asio::ip::udp::socket converter(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::string name = "udp://127.0.0.1:" + std::to_string(converter.local_endpoint().port());
    Port port;
    port.open(io, lineOptions(name));
    for (const Bytes &frame : {kPanEast3, kPanStop3}) {
        EXPECT_EQ(port.write(io, frame), std::optional<bool>(true));
        // Larger than either frame, and a receive returns one datagram: two frames joined in one
        // would show as 13 bytes instead of 7.
        Bytes got(64);
        converter.non_blocking(false);
        got.resize(converter.receive(asio::buffer(got)));
        EXPECT_EQ(got, frame);
    }
}

TEST(AsyncLineUdp, AConverterThatIsNotThereIsALostLine) {
    // The system says so by the answer to a datagram: port unreachable.
    asio::io_context io;
    auto converter = std::make_unique<asio::ip::udp::socket>(
        io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::string name = "udp://127.0.0.1:" + std::to_string(converter->local_endpoint().port());
    Port port;
    port.open(io, lineOptions(name), false, true);
    // Closed only after the line is open: opening a UDP line exchanges nothing with the converter,
    // so its absence cannot show before a datagram is sent.
    converter.reset();
    // Still true, since the system took the datagram. The refusal comes back afterwards and is
    // told as the loss of the line.
    EXPECT_EQ(port.write(io, kPanEast3), std::optional<bool>(true));
    ASSERT_TRUE(runUntil(io, [&] { return !port.events.empty(); }));
    EXPECT_EQ(port.events[0].event, LineEvent::kGone);
    EXPECT_EQ(port.events[0].why, name + ": Connection refused");
}

// --- the dry line and refusals -------------------------------------------

TEST(AsyncLineDry, PrintsEachFrameAndAnswersOnTheLoop) {
    asio::io_context io;
    Port port;
    // The name "-" opens no device or socket, yet the port behaves like a line that is up: it
    // prints the frame and answers true through the loop.
    port.open(io, lineOptions("-"));
    EXPECT_TRUE(port.line->up());
    EXPECT_EQ(port.write(io, kPanEast3), std::optional<bool>(true));
    EXPECT_EQ(port.out.str(), "B1 01 03 83 45 00 16  pan EAST, speed 0x16\n");
}

TEST(AsyncLineRefusals, Rs485OnANetworkLineIsAUsageError) {
    asio::io_context io;
    LineOptions options = lineOptions("tcp://127.0.0.1:9");
    // Nothing has to listen on this port: the options are refused as a usage error, not as a
    // connect that failed.
    options.rs485 = true;
    Port port;
    try {
        port.open(io, options);
        ADD_FAILURE() << "opened";
    } catch (const UsageError &e) {
        EXPECT_EQ(std::string(e.what()),
                  "--rs485 is for a local device; on tcp://127.0.0.1:9 the converter switches the direction");
    }
}

}  // namespace
}  // namespace jvc::ptzhost::serve
