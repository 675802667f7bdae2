/*
 * Takes Pelco frames in from serial lines and TCP connections and passes their bytes to one
 * Session per input. The row from frontEndRow offers check and make, which both go through
 * readSettings; make returns a front-end whose start opens the inputs. A SerialWatch keeps one
 * line open and a Listener accepts clients, and both wrap what they open in an Input, which reads,
 * runs the hold timer and reports its end once. Work goes on in handlers of the io_context, which
 * hold shared pointers to what they use, while callbacks to an owner hold weak ones.
 */
#include "pelco_front_end.h"

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

#include <boost/asio.hpp>

#ifndef _WIN32
#  include <fcntl.h>
#  include <termios.h>
#  include <unistd.h>
#endif

#include "allow_list.h"
#include "endpoint_text.h"
#include "errors.h"
#include "pelco_addresses.h"
#include "pelco_session.h"
#include "user_text.h"

namespace jvc::ptzhost::serve::pelco {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using Clock = Session::Clock;

// The names are keys of frontEndOptions, without dashes. The error texts below spell them out
// again, so a renamed option has to be changed there as well.
constexpr const char *kLineOption = "pelco-line";
constexpr const char *kListenOption = "pelco-listen";
constexpr const char *kHoldOption = "pelco-hold";
// The error text in parseLineInput lists these rates by hand and must change with them.
constexpr std::array<unsigned, 6> kBauds = {1200, 2400, 4800, 9600, 19200, 38400};
// A serial input that failed is opened again this often.
constexpr std::chrono::seconds kReopenEvery{1};

const std::vector<std::string> &given(const ServeOptions &options, const char *name) {
    // Static, so that the reference returned for an option that was not given stays valid after
    // the call.
    static const std::vector<std::string> none;
    const auto found = options.frontEndOptions.find(name);
    return found == options.frontEndOptions.end() ? none : found->second;
}

// Why an input ended, in words: a serial line hangs up, a peer closes.
std::string endText(const boost::system::error_code &error, bool serial) {
    if (error == asio::error::eof) return serial ? "hung up" : "closed the connection";
    // On POSIX systems a read from a terminal device that has gone, such as an unplugged adapter,
    // can fail with an I/O error instead of an end of file.
    if (serial && error == boost::system::errc::io_error) return "hung up (" + error.message() + ")";
    return error.message();
}

// What all inputs share: the core, the addresses, the hold and the log.
struct Shared {
    CameraCore &core;
    AddressBook book;
    std::chrono::milliseconds hold;
    std::ostream &log;
    AllowList allow;
    // A reference to the count in FrontEndContext, so all listeners of this front-end raise and
    // lower the same number.
    std::size_t &connections;
};

// One session with its hold timer, fed by a serial port or a socket.
template <typename Stream>
class Input : public std::enable_shared_from_this<Input<Stream>> {
public:
    // Members are built in the order they are declared: stream_ must come before timer_, which
    // takes its executor, and shared_ before session_, which is built from its members.
    Input(std::shared_ptr<Shared> shared, Stream stream, std::string who)
        : shared_(std::move(shared)),
          stream_(std::move(stream)),
          timer_(stream_.get_executor()),
          session_(shared_->core, shared_->book, std::move(who), shared_->hold, shared_->log) {}

    // ended(why) is called once when the input has ended by itself.
    void start(std::function<void(const std::string &)> ended) {
        ended_ = std::move(ended);
        read();
    }

    // serve is ending, or the front-end stops: close without waiting.
    void close(const std::string &why) { finish(why, false); }

private:
    void read() {
        // The handler's own pointer keeps the Input, and with it buffer_, alive while a read is
        // pending, even if the owner has dropped it.
        auto self = this->shared_from_this();
        stream_.async_read_some(
            asio::buffer(buffer_), [self](const boost::system::error_code &error, std::size_t n) {
                // Closing the stream makes the pending read complete with an error; done_ keeps
                // that late completion away from a session that has ended.
                if (self->done_) return;
                // The bytes are handed over before the error is looked at, so data that came with
                // it is not lost. A read ends anywhere in the stream, so a frame can be split over
                // two calls of receive.
                if (n > 0) {
                    self->session_.receive(self->buffer_.data(), n, Clock::now());
                    self->armHold();
                }
                if (error) {
                    self->finish(endText(error, std::is_same_v<Stream, asio::serial_port>), true);
                    return;
                }
                self->read();
            });
    }

    void armHold() {
        const std::optional<Clock::time_point> due = session_.holdDeadline();
        // A wait already set for this deadline is left alone. If the deadline moves, say from 500
        // ms to 600 ms, expires_at cancels the old wait, whose handler returns on its error, and a
        // new wait starts.
        if (!due || (armedFor_ && *armedFor_ == *due)) return;
        armedFor_ = due;
        timer_.expires_at(*due);
        auto self = this->shared_from_this();
        timer_.async_wait([self](const boost::system::error_code &error) {
            if (error || self->done_) return;
            // Cleared before armHold runs again; otherwise a deadline that had not changed would
            // look armed while no wait was pending.
            self->armedFor_.reset();
            self->session_.checkHold(Clock::now());
            self->armHold();
        });
    }

    // The one way an input ends, from close or from a read error. The first call wins; byItself
    // tells whether the owner hears of it through ended_.
    void finish(const std::string &why, bool byItself) {
        if (done_) return;
        done_ = true;
        boost::system::error_code ignored;
        timer_.cancel();
        stream_.close(ignored);
        if (byItself && std::is_same_v<Stream, asio::serial_port>)
            shared_->log << "serve: " << session_.who() << " " << why << "; opening it again every second"
                         << std::endl;
        session_.end(why);
        // Comes last, because the owner may drop its pointer to this Input in the callback.
        if (byItself && ended_) ended_(why);
    }

    std::shared_ptr<Shared> shared_;
    Stream stream_;
    asio::steady_timer timer_;
    Session session_;
    std::array<std::uint8_t, 512> buffer_{};
    // The deadline timer_ was last set for; empty before the first wait and again once a wait has
    // run out.
    std::optional<Clock::time_point> armedFor_;
    std::function<void(const std::string &)> ended_;
    // Set once and not cleared: an ended Input is not started again, SerialWatch makes a new one.
    bool done_ = false;
};

using SerialInput = Input<asio::serial_port>;
using TcpInput = Input<tcp::socket>;

// Opens the device for reading only, raw. Where the system allows it the
// descriptor itself is read-only, so that nothing can ever be written to an
// input line.
void openForReading(asio::serial_port &port, const std::string &device, boost::system::error_code &error) {
#ifdef _WIN32
    port.open(device, error);
#else
    // O_NOCTTY keeps the line from becoming the process's controlling terminal, O_NONBLOCK keeps
    // open from waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs started
    // later.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = boost::system::error_code(errno, boost::system::system_category());
        return;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        // errno is saved before close, which may overwrite it.
        error = boost::system::error_code(errno, boost::system::system_category());
        ::close(fd);
        return;
    }
    ::cfmakeraw(&settings);
    settings.c_iflag |= IGNPAR;  // a byte with a framing or parity error is dropped
    // CREAD turns the receiver on; CLOCAL ignores the modem control lines, so an adapter that
    // raises no carrier can still be read.
    settings.c_cflag |= CREAD | CLOCAL;
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        error = boost::system::error_code(errno, boost::system::system_category());
        ::close(fd);
        return;
    }
    port.assign(fd, error);
    // Once assign succeeds the port owns the descriptor and closes it; only after a failure is it
    // still ours to close.
    if (error) ::close(fd);
#endif
}

// A serial input: opened at start, read until it hangs up or fails, then
// opened again every second until it is back.
class SerialWatch : public std::enable_shared_from_this<SerialWatch> {
public:
    SerialWatch(asio::io_context &io, std::shared_ptr<Shared> shared, LineInput line)
        : io_(io), shared_(std::move(shared)), line_(std::move(line)), retry_(io) {}

    // Throws HostError when the device cannot be opened at start.
    void start() {
        boost::system::error_code error;
        if (!open(error))
            throw HostError("cannot open the Pelco line " + line_.device + ": " + error.message());
        shared_->log << "serve: pelco on " << line_.device << " at " << line_.baud << " baud" << std::endl;
    }

    void stop() {
        // Set before the cancel, because a retry whose wait has already run out can no longer be
        // cancelled and has to see the flag.
        stopped_ = true;
        retry_.cancel();
        if (input_) input_->close("serve is ending");
        input_.reset();
    }

private:
    std::string who() const { return "pelco line " + line_.device; }

    // Shared by the first opening and the retries. Each step runs only if those before it
    // succeeded, so error keeps the first failure; the local port then closes itself on return,
    // and input_ is replaced only when all went well.
    bool open(boost::system::error_code &error) {
        asio::serial_port port(io_);
        openForReading(port, line_.device, error);
        if (!error) port.set_option(asio::serial_port::baud_rate(line_.baud), error);
        if (!error) port.set_option(asio::serial_port::character_size(8), error);
        if (!error) port.set_option(asio::serial_port::parity(asio::serial_port::parity::none), error);
        if (!error) port.set_option(asio::serial_port::stop_bits(asio::serial_port::stop_bits::one), error);
        if (!error)
            port.set_option(asio::serial_port::flow_control(asio::serial_port::flow_control::none), error);
        if (error) return false;
        input_ = std::make_shared<SerialInput>(shared_, std::move(port), who());
        // The watch owns the input and the input stores this callback, so a shared pointer here
        // would make a cycle that keeps both alive.
        std::weak_ptr<SerialWatch> weak = shared_from_this();
        input_->start([weak](const std::string &) {
            if (auto self = weak.lock()) self->retryLater();
        });
        return true;
    }

    // Waits one interval and tries once; a failed try calls this again. Failed tries are not
    // logged, only the return of the line.
    void retryLater() {
        if (stopped_) return;
        retry_.expires_after(kReopenEvery);
        std::weak_ptr<SerialWatch> weak = shared_from_this();
        retry_.async_wait([weak](const boost::system::error_code &error) {
            auto self = weak.lock();
            if (error || !self || self->stopped_) return;
            boost::system::error_code openError;
            if (self->open(openError)) {
                self->shared_->log << "serve: " << self->who() << " is back" << std::endl;
            } else {
                self->retryLater();
            }
        });
    }

    asio::io_context &io_;
    std::shared_ptr<Shared> shared_;
    LineInput line_;
    asio::steady_timer retry_;
    // After a hang-up this still holds the ended input until a retry replaces it; closing that one
    // again does nothing.
    std::shared_ptr<SerialInput> input_;
    bool stopped_ = false;
};

// Accepts the clients of one endpoint and owns an Input for each until it ends. It must be held by
// a shared_ptr before start, since accept calls shared_from_this.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    Listener(asio::io_context &io, std::shared_ptr<Shared> shared, Endpoint where)
        : io_(io), shared_(std::move(shared)), where_(std::move(where)) {}

    void start() {
        acceptor_ = listenOn(io_, where_, "Pelco frames");
        // Logs the address really bound instead of where_, so a port chosen by the system would
        // show its actual number.
        shared_->log << "serve: pelco on tcp://" << endpointText(acceptor_->local_endpoint()) << std::endl;
        accept();
    }

    void stop() {
        boost::system::error_code ignored;
        if (acceptor_) acceptor_->close(ignored);
        // close does not call the ended callback, so nothing erases from inputs_ while this loop
        // walks over it.
        for (const std::shared_ptr<TcpInput> &input : inputs_) input->close("serve is ending");
        inputs_.clear();
    }

private:
    void accept() {
        auto self = shared_from_this();
        acceptor_->async_accept([self](const boost::system::error_code &error, tcp::socket socket) {
            // A closed acceptor ends the chain of accepts and lets go of the listener. After other
            // errors the next accept is started all the same.
            if (error == asio::error::operation_aborted || !self->acceptor_->is_open()) return;
            if (!error) self->take(std::move(socket));
            self->accept();
        });
    }

    void take(tcp::socket socket) {
        boost::system::error_code error;
        const tcp::endpoint peer = socket.remote_endpoint(error);
        // The peer can be gone before it is looked at; the socket then closes as it goes out of
        // scope.
        if (error) return;
        const std::string who = "pelco tcp " + endpointText(peer);
        if (!shared_->allow.allows(peer.address())) {
            shared_->log << "serve: " << who << " refused: not in --allow" << std::endl;
            socket.close(error);
            return;
        }
        // Tested before the count goes up, so exactly kMaxConnections clients fit and the next one
        // is refused.
        if (shared_->connections >= kMaxConnections) {
            shared_->log << "serve: " << who << " refused: too many clients (at most " << kMaxConnections
                         << ")" << std::endl;
            socket.close(error);
            return;
        }
        // A failure here is ignored: the connection works without the option.
        socket.set_option(tcp::no_delay(true), error);
        ++shared_->connections;
        auto input = std::make_shared<TcpInput>(shared_, std::move(socket), who);
        inputs_.insert(input);
        std::weak_ptr<Listener> weak = shared_from_this();
        // Weak, because the input stores the callback itself and would otherwise keep itself
        // alive. During the call the read handler still holds the input, so the lock succeeds.
        std::weak_ptr<TcpInput> weakInput = input;
        input->start([weak, weakInput](const std::string &) {
            auto self = weak.lock();
            auto ended = weakInput.lock();
            if (!self || !ended) return;
            // Only an input still in the set lowers the count, so each is taken off at most once;
            // the test against 0 keeps the unsigned count from wrapping.
            if (self->inputs_.erase(ended) > 0 && self->shared_->connections > 0)
                --self->shared_->connections;
        });
    }

    asio::io_context &io_;
    std::shared_ptr<Shared> shared_;
    Endpoint where_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    std::set<std::shared_ptr<TcpInput>> inputs_;
};

class PelcoFrontEnd : public FrontEnd {
public:
    PelcoFrontEnd(FrontEndContext &context, Settings settings)
        : io_(context.io), settings_(std::move(settings)) {
        AllowList allow;
        for (const std::string &cidr : context.options.allow) allow.add("--allow", cidr);
        // The hold comes from settings_, as the parameter has been moved from. fromCameras can
        // throw UsageError, which ends the construction before any input is opened.
        shared_ = std::make_shared<Shared>(
            Shared{context.core, AddressBook::fromCameras(context.core.cameras()), settings_.hold,
                   context.log, std::move(allow), context.connections});
    }

    void start() override {
        for (const LineInput &line : settings_.lines) {
            auto watch = std::make_shared<SerialWatch>(io_, shared_, line);
            // Started before it is stored: if this throws, the inputs started earlier are in
            // lines_ and the destructor closes them.
            watch->start();
            lines_.push_back(watch);
        }
        for (const Endpoint &where : settings_.listeners) {
            auto listener = std::make_shared<Listener>(io_, shared_, where);
            listener->start();
            listeners_.push_back(listener);
        }
    }

    void stop() override {
        for (const auto &line : lines_) line->stop();
        for (const auto &listener : listeners_) listener->stop();
        // Handlers still queued have shared pointers of their own, so emptying the lists does not
        // free an Input under its pending read. A second stop, from the destructor, finds both
        // lists empty.
        lines_.clear();
        listeners_.clear();
    }

    ~PelcoFrontEnd() override { stop(); }

private:
    asio::io_context &io_;
    Settings settings_;
    std::shared_ptr<Shared> shared_;
    std::vector<std::shared_ptr<SerialWatch>> lines_;
    std::vector<std::shared_ptr<Listener>> listeners_;
};

// Builds the address book only for the errors it throws and drops it. Without a Pelco input the
// cameras' Pelco keys are not checked here.
void check(const ServeOptions &options) {
    const Settings settings = readSettings(options);
    if (settings.wanted()) AddressBook::fromCameras(options.cameras);
}

// Returns null when no Pelco input is asked for, so the caller has to test the result.
std::unique_ptr<FrontEnd> make(FrontEndContext &context) {
    Settings settings = readSettings(context.options);
    if (!settings.wanted()) return nullptr;
    return std::make_unique<PelcoFrontEnd>(context, std::move(settings));
}

}  // namespace

LineInput parseLineInput(const std::string &text) {
    LineInput line;
    // Split at the last comma: "/dev/ttyS0,9600" gives the device and 9600, while "/dev/ttyS0" has
    // no comma, so substr takes it whole and the default rate stays. ",9600" leaves an empty
    // device and is refused.
    const std::size_t comma = text.rfind(',');
    line.device = text.substr(0, comma);
    if (line.device.empty()) throw UsageError("--pelco-line: " + inQuotes(text) + " is not DEVICE[,BAUD]");
    if (comma != std::string::npos) {
        // The range only bounds the reading; the table decides. 4801 reads well but matches no
        // entry, so it is refused.
        const IntegerText read = readInteger(text.substr(comma + 1), 1, 1000000, false);
        bool known = false;
        for (const unsigned baud : kBauds)
            known = known || (read.status == IntegerText::kOk && read.value == baud);
        if (!known)
            throw UsageError("--pelco-line: " + inQuotes(text) +
                             ": the baud rate must be one of 1200, 2400, 4800, 9600, 19200, 38400");
        line.baud = static_cast<unsigned>(read.value);
    }
    return line;
}

Settings readSettings(const ServeOptions &options) {
    Settings settings;
    std::set<std::string> devices;
    for (const std::string &text : given(options, kLineOption)) {
        LineInput line = parseLineInput(text);
        if (line.device == options.line)
            throw UsageError("--pelco-line: " + inQuotes(line.device) +
                             " is serve's camera line; a Pelco input needs an adapter of its own");
        if (!devices.insert(line.device).second)
            throw UsageError("--pelco-line: " + inQuotes(line.device) + " is given twice");
        settings.lines.push_back(std::move(line));
    }
    // Here the list only answers whether any --allow was given; PelcoFrontEnd builds its own to
    // test the peers.
    AllowList allow;
    for (const std::string &cidr : options.allow) allow.add("--allow", cidr);
    for (const std::string &text : given(options, kListenOption)) {
        Endpoint endpoint = parseEndpoint("--pelco-listen", text);
        if (!isLoopback(endpoint) && allow.empty())
            throw UsageError("--pelco-listen " + text +
                             ": Pelco has no password; a listener beyond loopback needs --allow CIDR");
        settings.listeners.push_back(std::move(endpoint));
    }
    // Read after the lines and listeners, because wanted() is asked below and needs them filled
    // in. Only the first value counts; without one, settings.hold keeps its default.
    const std::vector<std::string> &holds = given(options, kHoldOption);
    if (!holds.empty()) {
        const IntegerText read = readInteger(holds.front(), 0, kMaxHoldMs, false);
        if (read.status != IntegerText::kOk)
            throw UsageError("--pelco-hold: " + inQuotes(holds.front()) +
                             " is not a number of milliseconds from 0 to " + std::to_string(kMaxHoldMs));
        settings.hold = std::chrono::milliseconds(read.value);
        if (!settings.wanted()) throw UsageError("--pelco-hold needs --pelco-line or --pelco-listen");
    }
    return settings;
}

FrontEndRow frontEndRow() {
    FrontEndRow row;
    row.name = "pelco";
    row.options = {
        {kLineOption, "pelco_lines", "DEVICE[,BAUD]",
         "Pelco-D/Pelco-P frames in from a serial line, only read (2400 baud 8N1 unless given)", true},
        {kListenOption, "pelco_listen", "HOST:PORT", "Pelco frames over TCP, one stream per connection",
         true},
        {kHoldOption, "pelco_hold_ms", "MS",
         "stop an input's motions after MS without a frame (0: hold until a stop)", false},
    };
    // These must be spelled as AddressBook::fromCameras looks them up.
    row.cameraKeys = {"pelco_address", "pelco_switch_a", "pelco_switch_b"};
    row.check = &check;
    row.make = &make;
    return row;
}

}  // namespace jvc::ptzhost::serve::pelco
