/*
 * Serves VISCA controllers over UDP, TCP and a serial line, passing what arrives to a ViscaSession
 * and writing the session's replies back. ViscaFrontEnd starts one listener per configured
 * endpoint; a UDP listener keeps a session per sender address and port, while a TCP connection or
 * the serial line gets a StreamClient with its own session. A session acts for a client joined to
 * context_.core, and closing the session is paired with leaving the core. Pending asio handlers
 * hold shared pointers to their objects, which may therefore outlive stop(). Nothing here locks,
 * so handlers and stop() must not run at the same time.
 */
#include "visca_front_end.h"

#include <array>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/write.hpp>

#include "endpoint_text.h"
#include "errors.h"
#include "timers.h"
#include "visca_hold.h"
#include "visca_options.h"
#include "visca_session.h"

namespace jvc::ptzhost::serve::visca {

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

std::string describe(const udp::endpoint &endpoint) {
    return endpointText(tcp::endpoint(endpoint.address(), endpoint.port()));
}
std::string describe(const tcp::endpoint &endpoint) { return endpointText(endpoint); }

// Takes a literal address only: make_address does no name lookup and throws on text it cannot
// parse.
asio::ip::address hostAddress(const Endpoint &endpoint) { return asio::ip::make_address(endpoint.host); }

// Peers kept per UDP listener; beyond this the one heard from longest ago
// leaves.
constexpr std::size_t kMaxUdpPeers = 256;
// Peers outside the allow-list are named on standard error once each, up
// to this many.
constexpr std::size_t kMaxNamedRefusals = 64;
// Replies waiting to be written to one stream.
constexpr std::size_t kMaxWaitingReplies = 256;

// Bounds what refused peers can add to the log. The key is the address without the port, so a peer
// that keeps changing its source port is still named once per listener.
class Refusals {
public:
    // Whether to say so: the first time for this address.
    bool first(const asio::ip::address &address) {
        // Once 64 addresses are stored, new ones get false as well and are not added.
        if (named_.size() >= kMaxNamedRefusals) return false;
        return named_.insert(address).second;
    }

private:
    std::set<asio::ip::address> named_;
};

// One UDP port of one camera, both forms of VISCA over IP.
class UdpListener : public std::enable_shared_from_this<UdpListener> {
public:
    // holds_ is built from *timers_, so timers_ must stay declared before it: members are built in
    // declaration order and destroyed in reverse.
    UdpListener(FrontEndContext &context, std::shared_ptr<const ViscaOptions> options, ViscaListener listener)
        : context_(context),
          options_(std::move(options)),
          listener_(std::move(listener)),
          socket_(context.io),
          timers_(makeAsioTimers(context.io)),
          holds_(*timers_, options_->hold, [this](const udp::endpoint &peer) { lapsed(peer); }) {}

    void start() {
        const udp::endpoint at(hostAddress(listener_.endpoint), listener_.endpoint.port);
        boost::system::error_code error;
        socket_.open(at.protocol(), error);
        if (!error) socket_.bind(at, error);
        if (error)
            throw HostError("cannot listen for the VISCA of " + listener_.cameraName + " on udp://" +
                            describe(at) + ": " + error.message());
        context_.log << "serve: visca " << listener_.cameraName << " on udp://"
                     << describe(socket_.local_endpoint()) << std::endl;
        receive();
    }

    void stop() {
        boost::system::error_code ignored;
        // Closing comes first: send() then drops whatever a session still emits, and the pending
        // receive completes without starting another.
        socket_.close(ignored);
        for (auto &[endpoint, peer] : peers_) {
            holds_.forget(endpoint);
            peer.session->close();
            context_.core.leave(peer.session->client(),
                                "visca udp " + describe(endpoint) + ": serve is ending");
        }
        peers_.clear();
    }

private:
    struct Peer {
        std::shared_ptr<ViscaSession> session;
        std::uint64_t heard = 0;  // the datagram count when last heard from
    };

    // One receive is outstanding at a time, because they all use the same buffer_ and sender_. The
    // handler's shared pointer keeps the listener, and with it the buffer, alive until the receive
    // completes.
    void receive() {
        socket_.async_receive_from(
            asio::buffer(buffer_), sender_,
            [self = shared_from_this()](const boost::system::error_code &error, std::size_t size) {
                self->received(error, size);
            });
    }

    void received(const boost::system::error_code &error, std::size_t size) {
        // Other errors do not end the loop: on some systems a failed earlier send to one peer
        // shows up on the next receive, and the other peers must still be heard.
        if (error == asio::error::operation_aborted || !socket_.is_open()) return;
        if (!error) datagram(size);
        receive();
    }

    void datagram(std::size_t size) {
        // Refused datagrams count too; the number only orders peers by when they were heard, so
        // gaps do not matter.
        ++count_;
        if (!options_->allow.allows(sender_.address())) {
            if (refusals_.first(sender_.address()))
                context_.log << "serve: visca " << listener_.cameraName << ": ignoring " << describe(sender_)
                             << ", not in the allow-list" << std::endl;
            return;
        }
        auto found = peers_.find(sender_);
        if (found == peers_.end()) found = join(sender_);
        Peer &peer = found->second;
        peer.heard = count_;
        holds_.heard(sender_);
        peer.session->datagram(buffer_.data(), size);
    }

    // Makes room first, so the map does not pass 256 entries. The key includes the port: a
    // controller that comes back on another source port is a new peer with a new session.
    std::map<udp::endpoint, Peer>::iterator join(const udp::endpoint &sender) {
        if (peers_.size() >= kMaxUdpPeers) {
            auto oldest = peers_.begin();
            // Scans the whole map, but only when a new sender meets a full one. With heard values
            // 7, 3 and 9 the peer at 3 leaves; ties cannot occur, as a datagram raises count_ and
            // marks one peer.
            for (auto it = peers_.begin(); it != peers_.end(); ++it)
                if (it->second.heard < oldest->second.heard) oldest = it;
            holds_.forget(oldest->first);
            oldest->second.session->close();
            context_.core.leave(
                oldest->second.session->client(),
                "visca udp " + describe(oldest->first) + ": too many peers, heard from longest ago");
            peers_.erase(oldest);
        }
        const std::string who = "visca udp " + describe(sender);
        const ClientId client = context_.core.join(who);
        Peer peer;
        // The callback holds the listener weakly: the listener owns the peer and the peer owns the
        // session, so a shared pointer here could close a cycle that keeps all of them alive.
        peer.session = ViscaSession::make(context_.core, client, {ViscaCamera{listener_.camera, 1}},
                                          ViscaSession::Transport::kIp,
                                          [weak = weak_from_this(), sender](const Bytes &bytes) {
                                              if (const std::shared_ptr<UdpListener> self = weak.lock())
                                                  self->send(sender, bytes);
                                          });
        return peers_.emplace(sender, std::move(peer)).first;
    }

    void send(const udp::endpoint &to, const Bytes &bytes) {
        if (!socket_.is_open()) return;
        // asio does not copy the buffer, so the handler holds the bytes until the send is done. A
        // failed send is ignored.
        auto data = std::make_shared<Bytes>(bytes);
        socket_.async_send_to(asio::buffer(*data), to,
                              [data](const boost::system::error_code &, std::size_t) {});
    }

    // Keeps the peer and its session, so the next datagram from it carries on without a new join.
    // A peer that is no longer in peers_ is passed over.
    void lapsed(const udp::endpoint &sender) {
        const auto found = peers_.find(sender);
        if (found == peers_.end()) return;
        context_.core.stopOwnedBy(found->second.session->client(),
                                  "visca udp " + describe(sender) + ": no message for " +
                                      std::to_string(options_->hold.count()) + " ms");
    }

    FrontEndContext &context_;
    std::shared_ptr<const ViscaOptions> options_;
    ViscaListener listener_;
    udp::socket socket_;
    udp::endpoint sender_;
    std::array<std::uint8_t, 2048> buffer_{};
    std::map<udp::endpoint, Peer> peers_;
    std::unique_ptr<Timers> timers_;
    PeerHolds<udp::endpoint> holds_;
    std::uint64_t count_ = 0;
    Refusals refusals_;
};

// A byte stream to one session: a TCP connection or the serial chain.
// Stream is tcp::socket or asio::serial_port.
template <typename Stream>
class StreamClient : public std::enable_shared_from_this<StreamClient<Stream>> {
public:
    using Ended = std::function<void(StreamClient *)>;

    StreamClient(FrontEndContext &context, Stream stream, std::string who, std::vector<ViscaCamera> cameras,
                 ViscaSession::Transport transport, Ended ended)
        : context_(context),
          stream_(std::move(stream)),
          who_(std::move(who)),
          cameras_(std::move(cameras)),
          transport_(transport),
          ended_(std::move(ended)) {}

    // The session is made here and not in the constructor because weak_from_this() yields nothing
    // until a shared_ptr owns the object. end() uses session_ unchecked, so start() has to come
    // first.
    void start() {
        const ClientId client = context_.core.join(who_);
        session_ = ViscaSession::make(context_.core, client, cameras_, transport_,
                                      [weak = this->weak_from_this()](const Bytes &bytes) {
                                          if (const auto self = weak.lock()) self->write(bytes);
                                      });
        read();
    }

    // Closes the stream; the client leaves, "WHO WHY" on standard error.
    void end(const std::string &why) {
        // A read error, a write error and the owner's stop() can all lead here, and the first one
        // wins. Setting the flag before the calls below also makes a nested call return at once.
        if (ended) return;
        ended = true;
        session_->close();
        boost::system::error_code ignored;
        stream_.close(ignored);
        context_.core.leave(session_->client(), who_ + " " + why);
        // The owner's callback may drop its shared pointer to this object, so it comes last, and
        // whoever calls end() must hold a pointer of its own, as the handlers and
        // TcpListener::stop() do.
        if (ended_) ended_(this);
    }

    // Goes from false to true once, in end(). Handlers still in flight when the stream closes test
    // it first, so their aborted operation is not treated as a second ending.
    bool ended = false;

private:
    void read() {
        stream_.async_read_some(asio::buffer(buffer_), [self = this->shared_from_this()](
                                                           const boost::system::error_code &error,
                                                           std::size_t size) {
            if (self->ended) return;
            if (error) {
                self->end(error == asio::error::eof ? std::string("closed") : "ended: " + error.message());
                return;
            }
            self->session_->stream(self->buffer_.data(), size);
            if (!self->ended) self->read();
        });
    }

    void write(const Bytes &bytes) {
        if (ended) return;
        // A controller that does not read its replies (a pseudo-terminal
        // nobody drains) is not waited for: its replies beyond these are
        // dropped, and the commands still carried out.
        if (queue_.size() >= kMaxWaitingReplies) {
            // Logged once per spell of dropping: the flag is cleared when a reply finds room
            // again, so a later spell is logged anew.
            if (!dropping_)
                context_.log << "serve: " << who_ << ": does not read its replies; dropping them"
                             << std::endl;
            dropping_ = true;
            return;
        }
        dropping_ = false;
        queue_.push_back(bytes);
        // A size of 1 means the queue was empty and no write is running. Otherwise the running
        // write's handler gets to this reply in turn, which keeps writes from overlapping and
        // replies in order.
        if (queue_.size() == 1) pump();
    }

    // The front reply stays queued until its write is done, since asio reads from that memory
    // meanwhile. push_back on a deque leaves its elements in place, so write() may add replies
    // during the write.
    void pump() {
        asio::async_write(
            stream_, asio::buffer(queue_.front()),
            [self = this->shared_from_this()](const boost::system::error_code &error, std::size_t) {
                if (self->ended) return;
                if (error) {
                    self->end("ended: " + error.message());
                    return;
                }
                self->queue_.pop_front();
                if (!self->queue_.empty()) self->pump();
            });
    }

    FrontEndContext &context_;
    Stream stream_;
    std::string who_;
    std::vector<ViscaCamera> cameras_;
    ViscaSession::Transport transport_;
    Ended ended_;
    std::shared_ptr<ViscaSession> session_;
    std::array<std::uint8_t, 512> buffer_{};
    std::deque<Bytes> queue_;
    bool dropping_ = false;
};

class TcpListener : public std::enable_shared_from_this<TcpListener> {
public:
    TcpListener(FrontEndContext &context, std::shared_ptr<const ViscaOptions> options, ViscaListener listener)
        : context_(context), options_(std::move(options)), listener_(std::move(listener)) {}

    void start() {
        acceptor_ =
            listenOn(context_.io, listener_.endpoint, "VISCA of " + listener_.cameraName + " (tcp://)");
        context_.log << "serve: visca " << listener_.cameraName << " on tcp://"
                     << describe(acceptor_->local_endpoint()) << std::endl;
        accept();
    }

    void stop() {
        boost::system::error_code ignored;
        if (acceptor_) acceptor_->close(ignored);
        // Works on a copy because end() runs the callback made in accepted(), which erases from
        // clients_ and would invalidate the loop's iterators.
        const auto clients = clients_;
        for (const auto &client : clients) client->end("closed: serve is ending");
        clients_.clear();
    }

private:
    using Client = StreamClient<tcp::socket>;

    void accept() {
        acceptor_->async_accept(
            [self = shared_from_this()](const boost::system::error_code &error, tcp::socket socket) {
                if (error == asio::error::operation_aborted || !self->acceptor_->is_open()) return;
                if (!error) self->accepted(std::move(socket));
                self->accept();
            });
    }

    void accepted(tcp::socket socket) {
        boost::system::error_code error;
        const tcp::endpoint peer = socket.remote_endpoint(error);
        if (error) return;
        if (!options_->allow.allows(peer.address())) {
            if (refusals_.first(peer.address()))
                context_.log << "serve: visca " << listener_.cameraName << ": refusing " << describe(peer)
                             << ", not in the allow-list" << std::endl;
            socket.close(error);
            return;
        }
        // The count lives in the context, so the limit is shared by the TCP listeners using it and
        // is not per camera.
        if (context_.connections >= kMaxConnections) {
            context_.log << "serve: visca " << listener_.cameraName << ": refusing " << describe(peer) << ", "
                         << kMaxConnections << " connections are open already" << std::endl;
            socket.close(error);
            return;
        }
        socket.set_option(tcp::no_delay(true), error);
        // When the client ends, the callback undoes the two steps below. It refers to the count
        // directly, so the count drops even if the listener is gone, and the context must outlive
        // its clients.
        const auto client = std::make_shared<Client>(
            context_, std::move(socket), "visca tcp " + describe(peer),
            std::vector<ViscaCamera>{ViscaCamera{listener_.camera, 1}}, ViscaSession::Transport::kIp,
            [weak = weak_from_this(), &connections = context_.connections](Client *ended) {
                --connections;
                if (const auto self = weak.lock()) {
                    for (auto it = self->clients_.begin(); it != self->clients_.end(); ++it) {
                        if (it->get() == ended) {
                            self->clients_.erase(it);
                            break;
                        }
                    }
                }
            });
        // Counted and stored before start(), so the callback finds both to undo however soon the
        // client ends.
        ++context_.connections;
        clients_.push_back(client);
        client->start();
    }

    FrontEndContext &context_;
    std::shared_ptr<const ViscaOptions> options_;
    ViscaListener listener_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    std::vector<std::shared_ptr<Client>> clients_;
    Refusals refusals_;
};

class ViscaFrontEnd : public FrontEnd {
public:
    ViscaFrontEnd(FrontEndContext &context, ViscaOptions options)
        : context_(context), options_(std::make_shared<const ViscaOptions>(std::move(options))) {}
    ~ViscaFrontEnd() override { *alive_ = false; }

    void start() override {
        for (const ViscaListener &listener : options_->listeners) {
            if (listener.kind == ViscaListener::kUdp) {
                // Stored before it is started, so that stop() also reaches a listener whose
                // start() threw.
                udp_.push_back(std::make_shared<UdpListener>(context_, options_, listener));
                udp_.back()->start();
            } else {
                tcp_.push_back(std::make_shared<TcpListener>(context_, options_, listener));
                tcp_.back()->start();
            }
        }
        if (options_->line) openChain(*options_->line);
    }

    // alive_ is cleared first, so ending the chain here does not log that the chain ended. A chain
    // that ended earlier is still in chain_, and its second end() returns at once.
    void stop() override {
        *alive_ = false;
        for (const auto &listener : udp_) listener->stop();
        for (const auto &listener : tcp_) listener->stop();
        if (chain_) chain_->end("closed: serve is ending");
        udp_.clear();
        tcp_.clear();
        chain_.reset();
    }

private:
    using Chain = StreamClient<asio::serial_port>;

    // Sets 8 data bits, no parity, one stop bit and no flow control. A step runs only if those
    // before it worked, so the exception reports the first failure.
    void openChain(const ViscaChainLine &line) {
        asio::serial_port port(context_.io);
        boost::system::error_code error;
        port.open(line.device, error);
        if (!error) port.set_option(asio::serial_port::baud_rate(line.baud), error);
        if (!error) port.set_option(asio::serial_port::character_size(8), error);
        if (!error) port.set_option(asio::serial_port::parity(asio::serial_port::parity::none), error);
        if (!error) port.set_option(asio::serial_port::stop_bits(asio::serial_port::stop_bits::one), error);
        if (!error)
            port.set_option(asio::serial_port::flow_control(asio::serial_port::flow_control::none), error);
        if (error) throw HostError("--visca-line " + line.device + ": " + error.message());
        std::string who;
        for (const ViscaCamera &camera : line.cameras) {
            if (!who.empty()) who += ", ";
            who += context_.core.cameras()[camera.index].name + " at " + std::to_string(camera.address);
        }
        context_.log << "serve: visca chain on " << line.device << " (" << line.baud << " baud): " << who
                     << std::endl;
        const std::string device = line.device;
        // The cameras on the line share one session and are told apart by address, whereas a
        // session over IP has a single camera at address 1.
        chain_ = std::make_shared<Chain>(
            context_, std::move(port), "visca line " + device, line.cameras, ViscaSession::Transport::kChain,
            [alive = alive_, &log = context_.log, device](Chain *) {
                if (*alive) log << "serve: visca line " << device << ": the chain ended" << std::endl;
            });
        chain_->start();
    }

    FrontEndContext &context_;
    // Shared because listeners can outlive this object through their pending handlers and still
    // read the options.
    std::shared_ptr<const ViscaOptions> options_;
    // Shared with the chain's callback, which can run after this object is gone; false keeps it
    // from touching the log.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<std::shared_ptr<UdpListener>> udp_;
    std::vector<std::shared_ptr<TcpListener>> tcp_;
    std::shared_ptr<Chain> chain_;
};

}  // namespace

// Reading is the whole check: the result is thrown away, so a complaint has to come out of
// readViscaOptions itself.
void checkVisca(const ServeOptions &options) { (void)readViscaOptions(options); }

std::unique_ptr<FrontEnd> makeVisca(FrontEndContext &context) {
    ViscaOptions options = readViscaOptions(context.options);
    // The caller must be ready for null, which means there is nothing to serve.
    if (!options.any()) return nullptr;
    return std::make_unique<ViscaFrontEnd>(context, std::move(options));
}

// makeVisca reads the options afresh, so it does not depend on checkVisca having run before it.
FrontEndRow frontEndRow() {
    return FrontEndRow{
        "visca",
        {
            {"visca", nullptr, "NAME=udp://HOST:PORT|NAME=tcp://HOST:PORT",
             "camera NAME answers VISCA over IP (udp://, both forms) or raw VISCA over TCP (tcp://) there",
             true},
            {"visca-line", "visca_line", "DEVICE[,BAUD]",
             "a serial VISCA chain from a controller (9600 baud unless given); cameras at their "
             "visca_address"},
            {"visca-hold", "visca_hold_ms", "MS",
             "stop what a UDP peer set moving when nothing came from it for MS ms (0: hold until a stop)"},
        },
        {"visca", "visca_address"},
        &checkVisca,
        &makeVisca,
    };
}

}  // namespace jvc::ptzhost::serve::visca
