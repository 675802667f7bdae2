#include "connection.h"

#include <algorithm>
#include <chrono>
#include <deque>

#include <boost/asio.hpp>

#ifdef _WIN32
#  include <winsock2.h>
#  include <windows.h>

#  include "dcb_settings.h"
#else
#  include <netdb.h>
#  include <poll.h>
#  include <sys/ioctl.h>
#  include <unistd.h>
#  if defined(__linux__)
#    include <linux/sockios.h>
#  endif
#endif

#include "errors.h"
#include "far_side_words.h"
#include "line_name.h"
#include "rfc2217.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

// What a socket error says about the line: gone (the far side reset or
// closed it), or a failure of its own.
bool connectionGone(const error_code &error) {
    // End of stream is not in this list; TcpLink tests asio::error::eof itself before asking here.
    // connection_refused is, because a connected UDP socket reports an unreachable port that way
    // on a later send or receive.
    return error == asio::error::connection_reset || error == asio::error::broken_pipe ||
           error == asio::error::connection_aborted || error == asio::error::not_connected ||
           error == asio::error::connection_refused || error == asio::error::shut_down;
}

// A read and a write queue on one Asio object. Subclasses say how a write
// and a read start and what their errors mean.
class Link : public Connection, public std::enable_shared_from_this<Link> {
public:
    explicit Link(std::string name) : name_(std::move(name)) {}

    void watch(Lost lost) override {
        // Reading begins before the owner can watch, so the link may already have failed by now.
        // lostWhy_ has kept that reason and it is told at once; otherwise lose() tells it when it
        // comes.
        lost_ = std::move(lost);
        if (!lostWhy_.empty() && !closed_) tell(lostWhy_);
    }

    void write(LineBytes bytes, Written written) override {
        // On a closed link the frame is dropped and written is not called, so no answer may be
        // waited for after close().
        if (closed_) return;
        queue_.push_back({prepare(std::move(bytes)), std::move(written)});
        if (!writing_) sendNext();
    }

    const std::string &name() const override { return name_; }
    std::uint64_t sent() const override { return sent_; }

    // Reads from now on, as long as it is open.
    void beginReading() { readNext(); }

protected:
    using Handler = std::function<void(const error_code &, std::size_t)>;

    // Starts writing all of bytes (kept alive by the queue until handler).
    virtual void sendAll(const LineBytes &bytes, Handler handler) = 0;
    virtual void receiveSome(asio::mutable_buffer buffer, Handler handler) = 0;
    // Why the line is lost after this read error (asio::error::eof: the far
    // side has no more to give) or write error.
    virtual std::string readLoss(const error_code &error) const = 0;
    virtual std::string writeLoss(const error_code &error) const = 0;
    // The bytes as they go on the connection (Telnet doubles 0xFF).
    virtual LineBytes prepare(LineBytes bytes) { return bytes; }
    // What came in; nothing is kept by default: serve only sends.
    virtual void received(const std::uint8_t *bytes, std::size_t length) {
        (void)bytes;
        (void)length;
    }
    // Whether a read that gave nothing means the far side ended (streams)
    // or nothing (an empty datagram).
    virtual bool emptyReadEnds() const { return true; }

    // Bytes that go out between frames (Telnet replies), with no callback.
    void writeOwn(LineBytes bytes) {
        if (closed_) return;
        queue_.push_back({std::move(bytes), {}});
        if (!writing_) sendNext();
    }

    virtual void lose(const std::string &why) {
        if (closed_ || !lostWhy_.empty()) return;
        // The first reason stands: a write error that follows a read error changes nothing. While
        // nobody watches, the reason is only stored, for watch() to tell.
        lostWhy_ = why;
        if (lost_) tell(why);
    }

    bool closed_ = false;

private:
    struct Queued {
        LineBytes bytes;
        Written written;
    };

    void tell(const std::string &why) {
        // Posted, so that the owner's callback does not run inside watch() or in the middle of a
        // read or write handler. The state is checked again when the post runs, as the link may
        // have been closed meanwhile. The callback is moved out before it is called, so two posts
        // cannot call it twice.
        asio::post(executor(), [self = shared_from_this(), why] {
            if (self->closed_ || !self->lost_) return;
            Lost lost = std::move(self->lost_);
            self->lost_ = {};
            lost(why);
        });
    }

    virtual asio::any_io_executor executor() = 0;

    void sendNext() {
        if (queue_.empty() || closed_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        // The bytes are not copied for the write: they are read from the front entry until the
        // handler runs. That entry stays where it is while write() adds others, since push_back on
        // a deque leaves references to its elements valid.
        sendAll(queue_.front().bytes, [self = shared_from_this()](const error_code &error, std::size_t n) {
            if (self->closed_) return;
            // Counts bytes as they went on the connection, so Telnet replies and doubled bytes are
            // in it, and so is the part of a failed write that got out. A frame of 8 bytes with
            // one 0xFF among them adds 9 on an RFC 2217 line.
            self->sent_ += n;
            // The entry leaves the queue before its callback runs, while writing_ is still true. A
            // callback that calls write() then only appends, and the sendNext() below picks the
            // entry up; with writing_ cleared first, two writes would run at once on one
            // connection.
            Written written = std::move(self->queue_.front().written);
            self->queue_.pop_front();
            if (error) {
                self->writing_ = false;
                const std::string why = self->writeLoss(error);
                // A frame's error goes to its own callback and not to lose(); a Telnet reply has
                // no callback, so its error is taken as the loss of the line. Either way this
                // chain of writes stops here, with later entries still in the queue.
                if (written)
                    written(why);
                else
                    self->lose(why);
                return;
            }
            if (written) written(std::nullopt);
            self->sendNext();
        });
    }

    void readNext() {
        if (closed_) return;
        // The read fills buffer_, which lives in the link, and the shared pointer in the handler
        // keeps the link alive until the read is over. The next read starts only after received()
        // has returned, so the buffer is not overwritten while it is being looked at.
        receiveSome(asio::buffer(buffer_),
                    [self = shared_from_this()](const error_code &error, std::size_t n) {
                        // Closing makes the pending read complete with an error. That is expected
                        // and must not be told as a loss.
                        if (self->closed_) return;
                        if (error || (n == 0 && self->emptyReadEnds())) {
                            // The words are worked out before lose() runs. TcpLink needs this
                            // order: its readLoss() looks at settled_, which its lose() clears.
                            self->lose(self->readLoss(error ? error : error_code(asio::error::eof)));
                            return;
                        }
                        self->received(self->buffer_.data(), n);
                        // received() may have led to close(), as when a negotiation fails;
                        // readNext() checks closed_ before it touches the connection again.
                        self->readNext();
                    });
    }

    std::string name_;
    Lost lost_;
    std::string lostWhy_;
    std::deque<Queued> queue_;
    bool writing_ = false;
    std::uint64_t sent_ = 0;
    std::array<std::uint8_t, 512> buffer_{};
};

// --- local devices ------------------------------------------------------

#ifndef _WIN32

// A device opened and set up by openSerialLine (the lock, RS-485 mode, the
// settings it restores when it closes), its descriptor handed to Asio.
class DeviceLink final : public Link {
public:
    // The base is built before line_, so the device's name is read while line still owns the
    // object.
    DeviceLink(asio::io_context &io, std::unique_ptr<Line> line)
        : Link(line->device()), line_(std::move(line)), stream_(io) {
        // Asio closes the descriptor it is given, while line_ goes on using its own, so Asio gets
        // a duplicate. Both refer to the same open device.
        const int copy = ::dup(line_->descriptor());
        if (copy < 0)
            throw HostError("cannot watch " + name() + ": " +
                            error_code(errno, boost::system::system_category()).message());
        error_code error;
        stream_.assign(copy, error);
        // A failed assign() has not taken the descriptor over, so the duplicate has to be closed
        // here.
        if (error) {
            ::close(copy);
            throw HostError("cannot watch " + name() + ": " + error.message());
        }
    }

    std::size_t queued() override {
#  ifdef TIOCOUTQ
        int count = 0;
        // Asked only while open, as stream_ has no descriptor after close(). A system or driver
        // that cannot tell the length counts as an empty output queue.
        if (!closed_ && ioctl(stream_.native_handle(), TIOCOUTQ, &count) == 0 && count > 0)
            return static_cast<std::size_t>(count);
#  endif
        return 0;
    }

    void close(bool) override {
        closed_ = true;
        error_code ignored;
        // The loop's copy goes first, which ends the pending read and write before line_ is
        // destroyed and puts the device's settings back.
        stream_.close(ignored);
        line_.reset();
    }

    const char *stuckWords() const override { return "the device takes no more bytes"; }

protected:
    void sendAll(const LineBytes &bytes, Handler handler) override {
        asio::async_write(stream_, asio::buffer(bytes), std::move(handler));
    }
    void receiveSome(asio::mutable_buffer buffer, Handler handler) override {
        stream_.async_read_some(buffer, std::move(handler));
    }
    std::string readLoss(const error_code &error) const override {
        if (error == asio::error::eof) return name() + " is gone: it hung up";
        if (error.value() == EIO) return name() + " is gone: " + error.message() + " (unplugged or hung up)";
        return "read from " + name() + " failed: " + error.message();
    }
    std::string writeLoss(const error_code &error) const override {
        if (error.value() == EIO) return name() + " is gone: " + error.message() + " (unplugged or hung up)";
        return "write to " + name() + " failed: " + error.message();
    }

private:
    asio::any_io_executor executor() override { return stream_.get_executor(); }

    std::unique_ptr<Line> line_;
    asio::posix::stream_descriptor stream_;
};

// What openSerialLine or the constructor throws passes through to openConnection, which turns it
// into the failure text.
std::shared_ptr<Link> openDevice(asio::io_context &io, const LineOptions &options, const LineName &name) {
    return std::make_shared<DeviceLink>(io, openSerialLine(serialOptionsOf(options, name.device)));
}

#else

// "COM3" and "com12" become \\.\COM3 and \\.\com12, the form that reaches
// every port number; names already in that form stay as they are.
std::string devicePath(const std::string &device) {
    if (device.rfind("\\\\", 0) == 0) return device;
    return "\\\\.\\" + device;
}

std::string windowsErrorText(DWORD error) {
    return error_code(static_cast<int>(error), boost::system::system_category()).message();
}

// A COM port through Asio's serial port (overlapped), set up as
// openSerialLine sets up its own: no sharing, the device control block of
// the settings, the one it had given back when it closes.
class DeviceLink final : public Link {
public:
    DeviceLink(asio::io_context &io, const std::string &device) : Link(device), port_(io) {}

    void open(const LineOptions &options) {
        error_code error;
        port_.open(devicePath(name()), error);
        if (error) {
            // Windows usually answers the second open of a COM port with access denied and not
            // with a sharing violation, so both are read as a port in use.
            if (error.value() == ERROR_ACCESS_DENIED || error.value() == ERROR_SHARING_VIOLATION)
                throw HostError(name() + " is in use by another program");
            throw HostError("cannot open " + name() + ": " + error.message());
        }
        const HANDLE handle = port_.native_handle();
        DCB found{};
        found.DCBlength = sizeof found;
        if (!GetCommState(handle, &found))
            throw HostError(name() + " is not a serial device: " + windowsErrorText(GetLastError()));
        // Kept before anything is changed. restore_ tells close() that found_ holds the port's own
        // settings and not the zeros it starts with.
        found_ = found;
        restore_ = true;
        DCB wanted = buildDcb(found, options.settings, options.rs485);
        // When the block is refused as an invalid parameter, it is tried once more without parity.
        // Another error, or a second refusal, ends the opening. GetLastError() is read before any
        // other system call can replace its value.
        if (!SetCommState(handle, &wanted)) {
            DCB plain = wanted;
            plain.Parity = NOPARITY;
            plain.fParity = FALSE;
            if (GetLastError() != ERROR_INVALID_PARAMETER || !SetCommState(handle, &plain))
                throw HostError("cannot set " + name() + " to " + describeLineSettings(options.settings) +
                                ": " + windowsErrorText(GetLastError()));
        }
        DCB applied{};
        applied.DCBlength = sizeof applied;
        // Reads back what the port really runs with, for instance after the retry without parity,
        // and compares it with what was asked. A difference is only warned of and the port stays
        // open; a null warnings means no message.
        if (GetCommState(handle, &applied) && options.warnings != nullptr) {
            const std::string difference = settingsDifference(options.settings, dcbLineSettings(applied));
            if (!difference.empty())
                *options.warnings << "ptzhost: warning: " << name() << " runs " << difference << std::endl;
        }
    }

    std::size_t queued() override {
        DWORD errors = 0;
        COMSTAT status{};
        if (closed_ || !ClearCommError(port_.native_handle(), &errors, &status)) return 0;
        return status.cbOutQue;
    }

    void close(bool) override {
        closed_ = true;
        // SetCommState needs the open handle, so the old settings go back before the port is
        // closed. A second close() finds the port no longer open and leaves the settings alone.
        if (port_.is_open() && restore_) SetCommState(port_.native_handle(), &found_);
        error_code ignored;
        port_.close(ignored);
    }

    const char *stuckWords() const override { return "the device takes no more bytes"; }

protected:
    void sendAll(const LineBytes &bytes, Handler handler) override {
        asio::async_write(port_, asio::buffer(bytes), std::move(handler));
    }
    void receiveSome(asio::mutable_buffer buffer, Handler handler) override {
        port_.async_read_some(buffer, std::move(handler));
    }
    std::string readLoss(const error_code &error) const override { return loss("read from", error); }
    std::string writeLoss(const error_code &error) const override { return loss("write to", error); }
    bool emptyReadEnds() const override { return false; }

private:
    // A USB adapter pulled out leaves a handle whose every call fails.
    std::string loss(const char *what, const error_code &error) const {
        const int value = error.value();
        // An aborted operation here does not come from the link's own close(): the handlers return
        // on closed_ before they ask for a reason. So it is read as the device having gone.
        if (value == ERROR_BAD_COMMAND || value == ERROR_DEVICE_NOT_CONNECTED || value == ERROR_GEN_FAILURE ||
            value == ERROR_OPERATION_ABORTED || error == asio::error::eof)
            return name() + " is gone: " + error.message() + " (unplugged?)";
        return std::string(what) + " " + name() + " failed: " + error.message();
    }

    asio::any_io_executor executor() override { return port_.get_executor(); }

    asio::serial_port port_;
    DCB found_{};
    bool restore_ = false;
};

std::shared_ptr<Link> openDevice(asio::io_context &io, const LineOptions &options, const LineName &name) {
    auto link = std::make_shared<DeviceLink>(io, name.device);
    link->open(options);
    return link;
}

#endif

// --- network lines ------------------------------------------------------

// How long a closing TCP line waits for the converter to finish and close
// its side.
constexpr int kCloseLingerMs = 500;

// A TCP connection to a converter, raw or with Telnet's COM-PORT-OPTION.
class TcpLink final : public Link {
public:
    TcpLink(tcp::socket socket, const std::string &name, const LineSettings *rfc2217Settings)
        : Link(name), socket_(std::move(socket)) {
        if (rfc2217Settings != nullptr) telnet_ = std::make_unique<rfc2217::ClientSession>(*rfc2217Settings);
    }

    // RFC 2217: asks for the settings; settled once with an empty failure
    // when they are all confirmed, or with why not.
    void negotiate(std::function<void(const std::string &failure)> settled) {
        // Needs telnet_, so it may be called only on a link built with settings. The request goes
        // through writeOwn(), past prepare(), because its 0xFF bytes begin Telnet commands and
        // doubling them would turn them into data.
        settled_ = std::move(settled);
        writeOwn(telnet_->start());
        beginReading();
    }

    // The settings not confirmed yet, for the message of a timeout.
    std::string unanswered() const { return telnet_ ? telnet_->unanswered() : std::string(); }

    std::size_t queued() override {
#if defined(SIOCOUTQ)
        int count = 0;
        // Linux counts what is still in the socket's send queue, bytes sent but not yet
        // acknowledged included, so a far side that has fallen silent shows here even though the
        // writes succeeded. Where SIOCOUTQ is not defined the answer is 0.
        if (!closed_ && ioctl(socket_.native_handle(), SIOCOUTQ, &count) == 0 && count > 0)
            return static_cast<std::size_t>(count);
#endif
        return 0;
    }

    void close(bool gracefully) override {
        // A second call must not go through finish() again on a socket already closed.
        if (closed_) return;
        closed_ = true;
        // No result of a negotiation is given after close(), and whatever the callback holds is
        // released.
        settled_ = {};
        error_code ignored;
        if (gracefully && socket_.is_open()) finish();
        socket_.close(ignored);
    }

    const char *stuckWords() const override { return "the far side takes no more bytes"; }

protected:
    void sendAll(const LineBytes &bytes, Handler handler) override {
        asio::async_write(socket_, asio::buffer(bytes), std::move(handler));
    }
    void receiveSome(asio::mutable_buffer buffer, Handler handler) override {
        socket_.async_read_some(buffer, std::move(handler));
    }
    std::string readLoss(const error_code &error) const override {
        if (settled_ && error == asio::error::eof)
            return name() + " closed the connection while setting the line";
        // A converter busy with another client says so and hangs up.
        if (error == asio::error::eof) return withConverterWords(name() + ": closed the connection", heard_);
        if (connectionGone(error)) return withConverterWords(name() + ": " + error.message(), heard_);
        return "read from " + name() + " failed: " + error.message();
    }
    std::string writeLoss(const error_code &error) const override {
        if (connectionGone(error)) return withConverterWords(name() + ": " + error.message(), heard_);
        return "write to " + name() + " failed: " + error.message();
    }
    LineBytes prepare(LineBytes bytes) override {
        // Telnet takes 0xFF as the start of a command, so a data byte of that value goes out
        // twice: 81 01 FF becomes 81 01 FF FF. A raw line gets the bytes as they are.
        return telnet_ ? rfc2217::escapeData(bytes.data(), bytes.size()) : bytes;
    }
    void received(const std::uint8_t *bytes, std::size_t length) override {
        if (!telnet_) {
            keepHeard(heard_, bytes, length);
            return;
        }
        rfc2217::Bytes data, reply;
        // Parts what came in into line data and the reply Telnet owes. Only the data is kept in
        // heard_, so that negotiation bytes do not end up in the message of a loss. The reply goes
        // out before settled_ is looked at, since the far side may go on negotiating after the
        // settings are confirmed.
        telnet_->receive(bytes, length, data, reply);
        keepHeard(heard_, data.data(), data.size());
        if (!reply.empty()) writeOwn(std::move(reply));
        if (!settled_) return;
        if (!telnet_->failure().empty()) {
            settle(name() + ": " + telnet_->failure());
        } else if (telnet_->confirmed()) {
            settle("");
        }
    }

    // A loss while the settings are being asked ends the asking.
    void lose(const std::string &why) override {
        // The reason goes to the opening as its failure and lostWhy_ stays empty, since no owner
        // has been given the link yet.
        if (settled_ && !closed_) {
            settle(why);
            return;
        }
        Link::lose(why);
    }

private:
    void settle(const std::string &failure) {
        // Moved out before the call, because a failure makes the callback close this link, and
        // close() empties settled_. Called in place, the function would be destroyed while it
        // runs.
        auto settled = std::move(settled_);
        settled_ = {};
        settled(failure);
    }

    // The last frames may still be on the converter's way out: it is told
    // that nothing more comes and given a moment to finish and close its
    // side, so that it does not drop them. Only at the end of the run.
    void finish() {
        error_code ignored;
        // This helps only bytes the socket has already taken; frames still in queue_ are not
        // written any more. The wait that follows is a plain poll() on the calling thread, so the
        // loop stands still for up to kCloseLingerMs.
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseLingerMs);
        const auto handle = socket_.native_handle();
        for (;;) {
            // Worked out anew on each turn, so a converter that keeps sending cannot stretch the
            // wait: bytes that come after 200 ms leave 300 ms for the next poll. What arrives is
            // read and thrown away, only to reach the end of the stream.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) return;
#ifdef _WIN32
            WSAPOLLFD ready{};
            ready.fd = handle;
            ready.events = POLLIN;
            if (WSAPoll(&ready, 1, static_cast<int>(left)) <= 0) return;
            char buffer[512];
            if (recv(handle, buffer, sizeof buffer, 0) <= 0) return;
#else
            pollfd ready{handle, POLLIN, 0};
            if (poll(&ready, 1, static_cast<int>(left)) <= 0) return;
            char buffer[512];
            const ssize_t n = recv(handle, buffer, sizeof buffer, 0);
            // 0 is the far side's close, the thing waited for. EAGAIN and EINTR say nothing about
            // the connection, so the loop goes on and the deadline still ends it.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
#endif
        }
    }

    asio::any_io_executor executor() override { return socket_.get_executor(); }

    tcp::socket socket_;
    // Null on a raw line; the other methods tell the two kinds apart by this.
    std::unique_ptr<rfc2217::ClientSession> telnet_;
    // Set only while the negotiation runs, so it also serves as the flag for that phase.
    std::function<void(const std::string &)> settled_;
    std::vector<std::uint8_t> heard_;  // the first bytes that came, for the message of a loss
};

// A converter in UDP mode: one datagram per frame.
class UdpLink final : public Link {
public:
    UdpLink(udp::socket socket, const std::string &name) : Link(name), socket_(std::move(socket)) {}

    std::size_t queued() override { return 0; }
    void close(bool) override {
        closed_ = true;
        error_code ignored;
        socket_.close(ignored);
    }
    const char *stuckWords() const override { return "the far side takes no more bytes"; }

protected:
    void sendAll(const LineBytes &bytes, Handler handler) override {
        // A single async_send per queue entry, where the streams use async_write: a datagram goes
        // out whole, and a remainder sent later would be a frame of its own.
        socket_.async_send(asio::buffer(bytes), std::move(handler));
    }
    void receiveSome(asio::mutable_buffer buffer, Handler handler) override {
        socket_.async_receive(buffer, std::move(handler));
    }
    std::string readLoss(const error_code &error) const override {
        if (connectionGone(error)) return name() + ": " + error.message();
        return "read from " + name() + " failed: " + error.message();
    }
    std::string writeLoss(const error_code &error) const override {
        if (connectionGone(error)) return name() + ": " + error.message();
        return "write to " + name() + " failed: " + error.message();
    }
    bool emptyReadEnds() const override { return false; }

private:
    asio::any_io_executor executor() override { return socket_.get_executor(); }

    udp::socket socket_;
};

// A converter in UDP mode sends what it hears on the bus to a host and
// port of its settings, usually the port it takes datagrams on. So the
// socket sends from that port where it is free, on the address the system
// sends to the converter from; where it is taken, any port does.
void bindToThePort(asio::io_context &io, udp::socket &socket, const udp::endpoint &converter) {
    udp::socket probe(io);
    error_code error;
    probe.open(converter.protocol(), error);
    if (error) return;
    // Connecting a UDP socket sends nothing. It only makes the system choose the route, and with
    // it the local address read below.
    probe.connect(converter, error);
    if (error) return;
    const udp::endpoint local = probe.local_endpoint(error);
    if (error) return;
    // The socket must be open and not yet connected here, as connect would already give it a port.
    // For a converter on port 4001 this asks for local port 4001.
    socket.bind(udp::endpoint(local.address(), converter.port()), error);  // taken: any port at connect
}

// The words of the resolver's errors, as getaddrinfo says them.
std::string resolveWords(const error_code &error) {
#ifndef _WIN32
    if (error == asio::error::host_not_found) return gai_strerror(EAI_NONAME);
    if (error == asio::error::host_not_found_try_again) return gai_strerror(EAI_AGAIN);
    if (error == asio::error::service_not_found) return gai_strerror(EAI_SERVICE);
#endif
    return error.message();
}

class NetOpening final : public Opening, public std::enable_shared_from_this<NetOpening> {
public:
    NetOpening(asio::io_context &io, const LineOptions &options, const LineName &name, Opened opened)
        : io_(io),
          name_(name),
          text_(options.name),
          settings_(options.settings),
          timeoutMs_(options.connectTimeoutMs),
          timer_(io),
          tcpResolver_(io),
          udpResolver_(io),
          socket_(io),
          opened_(std::move(opened)) {}

    void start() {
        // start() is apart from the constructor because shared_from_this() works only once a
        // shared_ptr owns the object. This timer covers the lookup and the attempts at all
        // addresses together, not each of them.
        arm([this] {
            return "cannot connect to " + text_ + " within " + std::to_string(timeoutMs_) +
                   " ms (--connect-timeout)";
        });
        const std::string port = std::to_string(name_.port);
        auto self = shared_from_this();
        if (name_.kind == LineKind::kUdp) {
            udpResolver_.async_resolve(name_.host, port,
                                       [self](const error_code &error, udp::resolver::results_type found) {
                                           if (self->done_) return;
                                           if (error) return self->unresolved(error);
                                           self->connectUdp(found);
                                       });
        } else {
            tcpResolver_.async_resolve(name_.host, port,
                                       [self](const error_code &error, tcp::resolver::results_type found) {
                                           if (self->done_) return;
                                           if (error) return self->unresolved(error);
                                           self->found_.assign(found.begin(), found.end());
                                           self->connectNext(0);
                                       });
        }
    }

    void cancel() override {
        if (done_) return;
        done_ = true;
        opened_ = {};
        stop();
        // A negotiation under way holds this opening in its callback: the
        // link goes with the opening.
        if (link_) link_->close(false);
        link_.reset();
    }

private:
    // The timer of the phase under way; a timer of a phase gone by is
    // ignored even when its wait had already ended.
    void arm(std::function<std::string()> why) {
        // A wait that has just ended may have its handler queued, without an error, when the next
        // phase begins. With the connect as phase 1 and the negotiation as phase 2, that handler
        // carries 1, finds phase_ at 2 and does nothing.
        const unsigned phase = ++phase_;
        timer_.expires_after(std::chrono::milliseconds(timeoutMs_));
        timer_.async_wait([self = shared_from_this(), phase, why](const error_code &error) {
            if (error || self->done_ || phase != self->phase_) return;
            self->finish(nullptr, why());
        });
    }

    void unresolved(const error_code &error) {
        finish(nullptr, "cannot find host " + name_.host + " of " + text_ + ": " + resolveWords(error));
    }

    void connectNext(std::size_t index) {
        // Addresses are tried in the resolver's order. With two of them, a failure at 0 goes on to
        // 1, and a failure there arrives as index 2, which ends the opening with the reason of the
        // last attempt in why_.
        if (index >= found_.size()) {
            finish(nullptr, "cannot connect to " + text_ + ": " + why_);
            return;
        }
        const tcp::endpoint endpoint = found_[index].endpoint();
        error_code error;
        // A fresh socket for each address, since the next one may be of another protocol, IPv4
        // after IPv6.
        socket_ = tcp::socket(io_);
        socket_.open(endpoint.protocol(), error);
        if (error) {
            why_ = error.message();
            connectNext(index + 1);
            return;
        }
        socket_.async_connect(endpoint, [self = shared_from_this(), index](const error_code &failed) {
            if (self->done_) return;
            if (failed) {
                self->why_ = failed.message();
                error_code ignored;
                self->socket_.close(ignored);
                self->connectNext(index + 1);
                return;
            }
            self->connected();
        });
    }

    void connected() {
        error_code ignored;
        // Without this a short frame could be held back until the one before it is acknowledged. A
        // refusal costs only that delay, so it is ignored.
        socket_.set_option(tcp::no_delay(true), ignored);
        const bool rfc2217 = name_.kind == LineKind::kRfc2217;
        // The link takes the connection over and socket_ is left without one, so the close in
        // stop() does not touch the link.
        link_ = std::make_shared<TcpLink>(std::move(socket_), text_, rfc2217 ? &settings_ : nullptr);
        if (!rfc2217) {
            link_->beginReading();
            finish(link_, "");
            return;
        }
        // Starts a new phase with the full time again: with a limit of 3000 ms, connecting and
        // negotiating may take nearly 6000 together. The text is put together only when the time
        // is up, so it names the settings still open then, and before finish() lets go of link_.
        arm([this] {
            return text_ + " did not confirm the line settings within " + std::to_string(timeoutMs_) +
                   " ms (no answer to " + link_->unanswered() + "; is it an RFC 2217 server?)";
        });
        link_->negotiate([self = shared_from_this()](const std::string &failure) {
            if (self->done_) return;
            if (failure.empty())
                self->finish(self->link_, "");
            else
                self->finish(nullptr, failure);
        });
    }

    void connectUdp(const udp::resolver::results_type &found) {
        std::string why;
        for (const auto &entry : found) {
            udp::socket socket(io_);
            error_code error;
            socket.open(entry.endpoint().protocol(), error);
            if (!error) {
                bindToThePort(io_, socket, entry.endpoint());
                // Success here does not show that a converter is listening, as nothing has been
                // sent. The first address that can be opened and connected is taken.
                socket.connect(entry.endpoint(), error);
            }
            if (error) {
                why = error.message();
                continue;
            }
            auto link = std::make_shared<UdpLink>(std::move(socket), text_);
            link->beginReading();
            finish(link, "");
            return;
        }
        finish(nullptr, "cannot connect to " + text_ + ": " + why);
    }

    void stop() {
        // Makes a timer handler that is already queued belong to a past phase, which cancel() on
        // the timer alone cannot do.
        ++phase_;
        error_code ignored;
        timer_.cancel();
        tcpResolver_.cancel();
        udpResolver_.cancel();
        socket_.close(ignored);
    }

    void finish(std::shared_ptr<Link> link, const std::string &failure) {
        if (done_) return;
        done_ = true;
        stop();
        // On a failed negotiation nobody else will get the link, so it is closed here, without the
        // lingering of a graceful close.
        if (!link && link_) link_->close(false);
        // Taken out before the call, with done_ already set: the callback can call cancel() on
        // this opening, which then does nothing. link is passed by value, so resetting link_ does
        // not drop the one handed over.
        Opened opened = std::move(opened_);
        opened_ = {};
        link_.reset();
        if (opened) opened(std::move(link), failure);
    }

    asio::io_context &io_;
    LineName name_;
    std::string text_;
    LineSettings settings_;
    int timeoutMs_;
    asio::steady_timer timer_;
    tcp::resolver tcpResolver_;
    udp::resolver udpResolver_;
    tcp::socket socket_;
    std::vector<tcp::resolver::results_type::value_type> found_;
    std::string why_;
    std::shared_ptr<TcpLink> link_;
    Opened opened_;
    unsigned phase_ = 0;
    bool done_ = false;
};

// A device opens at once; its result still comes on the loop.
class DeviceOpening final : public Opening {
public:
    void cancel() override { *cancelled_ = true; }
    // Shared with the posted handler, which may run after this object is gone. Letting go of the
    // opening without cancel() does not stop the result from coming.
    std::shared_ptr<bool> cancelled_ = std::make_shared<bool>(false);
};

}  // namespace

std::shared_ptr<Opening> openConnection(asio::io_context &io, const LineOptions &options, Opened opened) {
    // Outside the try block below, so what this throws reaches the caller directly, while a device
    // that fails to open is told through opened.
    const LineName name = parseLineName(options.name);
    if (name.kind != LineKind::kDevice) {
        auto opening = std::make_shared<NetOpening>(io, options, name, std::move(opened));
        opening->start();
        return opening;
    }
    auto opening = std::make_shared<DeviceOpening>();
    std::shared_ptr<Link> link;
    std::string failure;
    try {
        link = openDevice(io, options, name);
        link->beginReading();
    } catch (const std::exception &e) {
        link.reset();
        failure = e.what();
    }
    // Posted for success and failure alike, so opened does not run before openConnection has
    // returned, just as with a network line.
    asio::post(io, [cancelled = opening->cancelled_, link, failure, opened = std::move(opened)] {
        if (*cancelled) {
            // The device is already open and its pending read holds the link, so dropping this
            // pointer would not release it; it has to be closed.
            if (link) link->close(false);
            return;
        }
        opened(link, failure);
    });
    return opening;
}

}  // namespace jvc::ptzhost::serve
