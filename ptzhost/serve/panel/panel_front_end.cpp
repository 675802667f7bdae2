/*
 * Serves the web panel over HTTP and WebSocket and turns what pages and scripts ask for into
 * motions of the camera core. An accepted connection asks the gate for a place and becomes an
 * HttpSession, which hands its requests one by one to PanelFrontEnd; an upgrade on /api/socket
 * moves the connection into a SocketSession. Events of the core come back through onEvent, which
 * logs frames for polling and sends JSON to the open sockets. Motions are held by leases that
 * requests and messages renew. Nothing here takes a lock: the handlers share their state and must
 * run one at a time.
 */
#include "panel_front_end.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string_view>
#include <sstream>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "camera/frame_catalogue.h"
#include "camera/speed_table.h"
#include "control_protocol.h"
#include "endpoint_text.h"
#include "errors.h"
#include "frame_decoder.h"
#include "json_writer.h"
#include "keep_alive.h"
#include "known_host.h"
#include "output_queue.h"
#include "user_text.h"
#include "web_assets.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// In bytes. A longer body makes the parser fail, and the connection is answered 400 and closed.
constexpr std::size_t kMaxHttpBody = 16384;
// How many frames /api/frames can look back; a reader further behind misses the oldest.
constexpr std::size_t kFrameLogSize = 256;
// Counts the client ids of HTTP requests, not the open sockets, which join the core on their own.
constexpr std::size_t kMaxPanelClients = 256;
constexpr auto kPanelLease = std::chrono::milliseconds(600);  // the page renews every 200 ms
constexpr std::int64_t kMaxLeaseMs = 30000;                   // lease_ms of a script's holds, at most
constexpr int kSessionSeconds = 12 * 3600;                    // the login cookie's Max-Age
// In bytes; a longer message ends the socket through the read error in onRead, and the page's
// motions stop with it.
constexpr std::size_t kMaxSocketMessage = 16384;
// Set anew for each read and each write, so it bounds one request or one answer and not the whole
// connection.
constexpr auto kHttpIdle = std::chrono::seconds(30);
// A connection refused at the limit is read its request for this long, then
// answered 503; so many are answered at once at most (more are closed).
constexpr auto kRefusalRead = std::chrono::seconds(2);
constexpr std::size_t kMaxRefusing = 16;
constexpr const char *kSessionCookie = "ptzhost_session";

// Makes 32 hexadecimal digits, each from the low four bits of one draw, so the text needs no
// escaping inside a cookie.
std::string randomSecret() {
    std::random_device device;
    std::string secret;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) secret += kDigits[device() & 0x0F];
    return secret;
}

// Now as local ISO 8601 time to the millisecond, for the page's log.
std::string localTimeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The part below a second: 1700000000123 ms since the epoch leaves 123.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    std::tm utc{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
    gmtime_s(&utc, &seconds);
#else
    localtime_r(&seconds, &local);
    gmtime_r(&seconds, &utc);
#endif
    // The offset from UTC: the UTC fields read as local time, against now.
    utc.tm_isdst = local.tm_isdst;
    // At two hours ahead of UTC, 14:00 local is 12:00 UTC. mktime reads that 12:00 as local time
    // and gives an instant 7200 seconds before now, which makes 120 minutes, printed as +02:00.
    // The daylight saving flag copied above keeps mktime from counting that hour in a different
    // way.
    const long offset = static_cast<long>(std::difftime(seconds, std::mktime(&utc))) / 60;
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char out[96];
    // The sign is printed apart and the rest uses the absolute value: -210 minutes gives -03:30,
    // where a plain division would put a minus on both parts.
    std::snprintf(out, sizeof out, "%s.%03d%c%02ld:%02ld", text, static_cast<int>(millis),
                  offset < 0 ? '-' : '+', std::labs(offset) / 60, std::labs(offset) % 60);
    return out;
}

// Writes the magnitudes as a JSON array in the order of the table, so a position in the array is
// the index of the speed.
std::string speedsJson(const SpeedTable &table) {
    std::string out = "[";
    for (int i = 0; i < kSpeedCount; ++i) out += (i ? "," : "") + std::to_string(table.entries[i].magnitude);
    return out + "]";
}

// A page of the web panel, known by the id it sends; its motions are held
// by a lease that every request renews.
struct PanelClient {
    // 0 stands for nobody: the core reports it as the owner of a motion that no client holds.
    ClientId id = 0;
    // Held by pointer because a timer needs its io_context when it is made, while the map first
    // creates an empty PanelClient that panelClient then fills.
    std::unique_ptr<asio::steady_timer> lease;
};

class PanelFrontEnd;
class HttpSession;
class SocketSession;

// Declared ahead because the sessions below answer errors before the function is defined.
void answerError(http::response<http::string_body> &response, http::status status, const std::string &why);

// How a request proves it may drive the cameras.
enum class Access { kGranted, kMissing, kWrong, kStale, kWaiting };

// Who sends a request: the peer, and whether it has shown the token (or a
// session's cookie) on this connection.
struct Asker {
    // Wrong tokens are counted against this address, so connections from the same address share
    // one wait.
    asio::ip::address peer;
    std::string who;  // "the web panel's 127.0.0.1:40312", for the log
    // Set by checkToken and access when they grant; it stays set for the rest of the connection.
    // The idle deadline depends on it, but access still checks each request.
    bool authenticated = false;
};

// Owns the listening socket, the sessions and the clients that come by plain HTTP. The maps keep
// idle sessions alive, while a session with work pending is also held by its handlers. Sessions
// keep a plain reference to this object, so it has to outlive them and their handlers.
class PanelFrontEnd final : public FrontEnd {
public:
    PanelFrontEnd(FrontEndContext &context, ClientGuards guards)
        : context_(context),
          guards_(guards),
          core_(context.core),
          buttons_(context.capabilities.buttonIds()),
          session_(randomSecret()) {}

    void start() override {
        acceptor_ = listenOn(context_.io, *context_.options.http, "web panel");
        // Asked of the acceptor after binding, so it holds the port in use even if the system
        // chose it. knownHost compares each Host with this endpoint.
        httpLocal_ = acceptor_->local_endpoint();
        context_.log << "serve: panel on http://" << endpointText(httpLocal_) << "/" << std::endl;
        listener_ = core_.listen([this](const FleetEvent &event) { onEvent(event); });
        accept();
    }

    void stop() override;

    // Fills the response; every request gets one (a wrong token or an old
    // session's cookie: 401 with a JSON error). false would close the
    // connection without an answer.
    bool handleHttp(const http::request<http::string_body> &request,
                    http::response<http::string_body> &response, Asker &asker);
    // This can drop the last reference to the session. Its close still writes a member afterwards,
    // so the caller of close must hold a shared pointer. id is 0 when the gate itself shut the
    // connection.
    void forgetHttp(HttpSession *session, GateId id) {
        sessions_.erase(session);
        guards_.gate.release(id);
    }
    ConnectionGate &gate() { return guards_.gate; }
    bool tokenSet() const { return !context_.options.token.empty(); }
    // Called with false as a RefusedSession is made and with true as it is destroyed, which keeps
    // refusing_ equal to the number alive.
    void refused(bool ended) { ended ? --refusing_ : ++refusing_; }
    // An HTTP connection that asked for the page's WebSocket: checked like a
    // POST; an answer in response when refused (then false).
    bool mayUpgrade(const http::request<http::string_body> &request,
                    http::response<http::string_body> &response, Asker &asker);
    void upgrade(tcp::socket socket, http::request<http::string_body> request);
    void forgetSocket(SocketSession *session, GateId id) {
        sockets_.erase(session);
        guards_.gate.release(id);
    }
    CameraCore &core() { return core_; }
    asio::io_context &io() { return context_.io; }
    // One message of a page's socket; the reply is sent by the session.
    std::string handleSocketMessage(ClientId client, const std::string &text, asio::steady_timer &lease);
    // asking marks the motions that this client owns with "you"; 0 marks none, since motions
    // without an owner are left out.
    std::string statusJson(ClientId asking) const;
    std::string camerasJson() const;

private:
    void accept();
    void onEvent(const FleetEvent &event);
    bool checkOrigin(const http::request<http::string_body> &request,
                     http::response<http::string_body> &response);
    Access access(const http::request<http::string_body> &request, Asker &asker);
    // A token given (login, Bearer): wrong or in the wait after wrong ones.
    Access checkToken(const std::string &given, Asker &asker);
    void refuseAccess(Access access, http::response<http::string_body> &response, const Asker &asker);
    // Carries out one action or throws ProtocolError with words for the user. An empty Outcome is
    // also returned when a stop is passed over, so a return does not prove that the core was asked
    // to act.
    Outcome actFor(ClientId id, const std::string &name, const std::string &text);
    std::string framesJson(std::uint64_t after) const;
    PanelClient &panelClient(const std::string &key);
    // The name comes from the request, so it is cut to 64 characters before it goes into an
    // answer. The list holds just the cameras that are present.
    std::string noCamera(const std::string &name) const {
        std::string known;
        for (std::size_t i = 0; i < core_.cameras().size(); ++i)
            if (core_.present(i)) known += (known.empty() ? "" : ", ") + core_.cameras()[i].name;
        return "no camera '" + name.substr(0, 64) + "' (" + known + ")";
    }

    FrontEndContext &context_;
    ClientGuards guards_;
    CameraCore &core_;
    std::vector<std::string> buttons_;
    // Made anew with each front end, so a cookie from before a restart no longer matches and is
    // reported as an ended session.
    std::string session_;
    std::size_t refusing_ = 0;
    std::unique_ptr<tcp::acceptor> acceptor_;
    tcp::endpoint httpLocal_;
    // Keyed by the plain pointer so that a session can remove itself with this; the shared pointer
    // beside it keeps the session alive.
    std::map<HttpSession *, std::shared_ptr<HttpSession>> sessions_;
    std::map<SocketSession *, std::shared_ptr<SocketSession>> sockets_;
    std::string lineLost_;   // why, while the line is lost
    std::string lineSince_;  // when it was lost or came back
    // Keyed by the "client" text that a request carries. Different connections with the same text
    // are one client and share one lease.
    std::map<std::string, PanelClient> panelClients_;
    std::deque<std::pair<std::uint64_t, std::string>> frameLog_;  // number, JSON object
    // Also the number of the newest frame, as the first frame is 1. That is why after=0 gives
    // everything still in the log.
    std::uint64_t framesWritten_ = 0;
    std::size_t listener_ = 0;
};

// One HTTP connection of the web panel; requests one after the other.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    // If the peer has already gone there is no endpoint to read: peer keeps its default value and
    // the log says "client" in place of an address.
    HttpSession(tcp::socket socket, PanelFrontEnd &server) : stream_(std::move(socket)), server_(server) {
        boost::system::error_code error;
        const tcp::endpoint remote = stream_.socket().remote_endpoint(error);
        if (!error) asker_.peer = remote.address();
        asker_.who = "the web panel's " + (error ? std::string("client") : endpointText(remote));
    }

    // Counted by the gate as id from now on.
    void start(GateId id) {
        gateId_ = id;
        asker_.authenticated = !server_.tokenSet();
        idleUntilAuthenticated();
        read();
    }
    // May be called more than once; the first call does the work. forgetHttp comes after the
    // socket is closed because it can drop the map's reference to this session.
    void close() {
        if (closed_) return;
        closed_ = true;
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
        server_.forgetHttp(this, gateId_);
        gateId_ = 0;
    }
    // The connection, for another to answer it (this one counts for nothing).
    tcp::socket release() {
        // Used on a session that was never started, so there is no pending read to cancel and no
        // place to give back.
        closed_ = true;
        return stream_.release_socket();
    }
    // Closed by the gate: idle without the token, or room made for another.
    void shutOut() {
        // The gate has already let go of this id, so it is cleared before close could hand it back
        // a second time.
        gateId_ = 0;
        close();
    }

private:
    // Until it shows the token, a connection may not stay idle long.
    void idleUntilAuthenticated() {
        // Called at the start and after each answer. A connection that asks for public pages
        // without logging in therefore stays under the deadline.
        if (!asker_.authenticated) server_.gate().deadline(gateId_, kAuthDeadline, "idle without the token");
    }

    void read() {
        // A Beast parser reads one message, so each request needs a new one. buffer_ is kept,
        // because it may already hold the first bytes of the next request.
        parser_.emplace();
        parser_->body_limit(kMaxHttpBody);
        parser_->header_limit(8192);
        stream_.expires_after(kHttpIdle);
        // The handler's copy keeps the session alive while the read is pending, even if it is
        // removed from the map in the meantime.
        auto self = shared_from_this();
        http::async_read(stream_, buffer_, *parser_,
                         [self](boost::system::error_code error, std::size_t) { self->onRead(error); });
    }

    void onRead(boost::system::error_code error) {
        if (closed_) return;
        if (error) {
            // A peer that left, a timeout or a cancelled read needs no answer. What remains is
            // mostly a request that could not be parsed or is too long, and its sender is told why
            // before the connection closes.
            if (error != http::error::end_of_stream && error != beast::error::timeout &&
                error != asio::error::eof && error != asio::error::operation_aborted) {
                response_ = {};
                response_.result(http::status::bad_request);
                response_.set(http::field::content_type, "text/plain");
                response_.body() = "error: " + error.message() + "\n";
                response_.keep_alive(false);
                response_.prepare_payload();
                write(true);
                return;
            }
            close();
            return;
        }
        request_ = parser_->release();
        response_ = {};
        if (websocket::is_upgrade(request_)) {
            const std::string target(request_.target());
            if (target.substr(0, target.find('?')) == "/api/socket" &&
                server_.mayUpgrade(request_, response_, asker_)) {
                // The connection is the page's socket from now on.
                closed_ = true;
                // The place is given back before upgrade asks for one, so a page can change to its
                // socket while the gate is full. The read handler that is running still holds this
                // session, so removing it from the map does not destroy it here.
                server_.forgetHttp(this, gateId_);
                gateId_ = 0;
                server_.upgrade(stream_.release_socket(), std::move(request_));
                return;
            }
            // A new response starts as 200, and mayUpgrade sets an error status when it refuses. A
            // status still at 200 therefore means that the path was not the socket's.
            if (response_.result() == http::status::ok) {
                response_.version(request_.version());
                answerError(response_, http::status::not_found, "no such socket");
            }
            response_.keep_alive(false);
            write(true);
            return;
        }
        const bool before = asker_.authenticated;
        if (!server_.handleHttp(request_, response_, asker_)) {
            close();
            return;
        }
        // The gate is told just once, on the request that changes the state and not on those that
        // follow.
        if (asker_.authenticated && !before) server_.gate().authenticated(gateId_);
        write(!request_.keep_alive());
    }

    // The answer lies in response_ until the write has ended, and the next read starts in the
    // handler. Starting it sooner could replace response_ while it is still being sent.
    void write(bool last) {
        auto self = shared_from_this();
        stream_.expires_after(kHttpIdle);
        http::async_write(stream_, response_, [self, last](boost::system::error_code error, std::size_t) {
            if (error || last) {
                self->close();
                return;
            }
            self->idleUntilAuthenticated();
            self->read();
        });
    }

    beast::tcp_stream stream_;
    PanelFrontEnd &server_;
    beast::flat_buffer buffer_;
    // Optional so that read can build a fresh parser in place for each request.
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    Asker asker_;
    GateId gateId_ = 0;
    bool closed_ = false;
};

// A connection over the limit: its request is read (for a while), then
// answered 503 and the connection closed, so that a browser shows why
// rather than a reset.
class RefusedSession : public std::enable_shared_from_this<RefusedSession> {
public:
    // Holds no place at the gate and is in no map: its pending handlers alone keep it alive. The
    // count goes down in the destructor, so it covers each way the exchange can end.
    RefusedSession(tcp::socket socket, PanelFrontEnd &server) : stream_(std::move(socket)), server_(server) {
        server_.refused(false);
    }
    ~RefusedSession() { server_.refused(true); }

    void start() {
        parser_.body_limit(kMaxHttpBody);
        parser_.header_limit(8192);
        stream_.expires_after(kRefusalRead);
        auto self = shared_from_this();
        // The read's error is ignored on purpose, as the answer is the same whatever was asked.
        // The version is set to 11, HTTP/1.1, because there may be no parsed request to copy it
        // from.
        http::async_read(stream_, buffer_, parser_, [self](boost::system::error_code, std::size_t) {
            self->response_.version(11);
            answerError(self->response_, http::status::service_unavailable, tooManyClients());
            self->response_.set(http::field::retry_after, "5");
            self->response_.keep_alive(false);
            // The answer gets a time limit of its own, so a client that does not read it cannot
            // hold one of the few refusal places for long.
            self->stream_.expires_after(kRefusalRead);
            http::async_write(self->stream_, self->response_, [self](boost::system::error_code, std::size_t) {
                boost::system::error_code ignored;
                self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                self->stream_.close();
            });
        });
    }

private:
    beast::tcp_stream stream_;
    PanelFrontEnd &server_;
    beast::flat_buffer buffer_;
    http::request_parser<http::string_body> parser_;
    http::response<http::string_body> response_;
};

// The page's WebSocket: one client of the core for as long as it is open.
// The page sends its actions, renewals and stops as JSON; frames, the
// line's state and what happened to its motions come back the same way.
// Its motions stop as soon as the socket closes, and when its renewals
// stop (the network lost without a close) within the lease.
class SocketSession : public std::enable_shared_from_this<SocketSession> {
public:
    SocketSession(tcp::socket socket, PanelFrontEnd &server)
        : ws_(std::move(socket)), server_(server), lease_(server.io()) {}

    // The client joins the core before the handshake, so id_ is valid on the failure path too,
    // where close makes the core forget it again.
    void start(GateId gateId, http::request<http::string_body> request) {
        gateId_ = gateId;
        id_ = server_.core().join("a page of the panel");
        // The WebSocket layer does the timing from here on: the suggested server settings bound
        // the handshake and drop a peer that stays silent. The tcp_stream below is new and carries
        // no deadline from the HTTP session.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxSocketMessage);
        ws_.text(true);
        // The page's close frame ends its motions at once, before the
        // closing handshake has run its course.
        std::weak_ptr<SocketSession> weak = shared_from_this();
        // The callback is stored inside ws_, which this session owns. A shared pointer in it would
        // make the session keep itself alive, hence the weak one.
        ws_.control_callback([weak](websocket::frame_type kind, beast::string_view) {
            auto self = weak.lock();
            if (self && kind == websocket::frame_type::close) self->leave("closed its socket");
        });
        auto self = shared_from_this();
        ws_.async_accept(request, [self](boost::system::error_code error) {
            if (error) {
                self->close("its socket did not open: " + error.message());
                return;
            }
            // Set right before the hello, so that the hello is the first message. Events before it
            // are dropped, and nothing is lost by that because the hello carries the current
            // status.
            self->open_ = true;
            self->send("{\"type\":\"hello\",\"client\":" + std::to_string(self->id_) +
                       ",\"status\":" + self->server_.statusJson(self->id_) + "}");
            self->read();
        });
    }

    ClientId id() const { return id_; }

    // An event; held back while a message is carried out, so that its
    // reply comes first.
    void event(const std::string &json) {
        if (!open_ || closed_) return;
        if (inMessage_) {
            deferred_.push_back(json);
        } else {
            send(json);
        }
    }

    // The core forgets the page: what it moves stops.
    void leave(const std::string &why) {
        if (left_) return;
        left_ = true;
        lease_.cancel();
        server_.core().leave(id_, "a page of the panel " + why);
    }

    void close(const std::string &why) {
        if (closed_) return;
        closed_ = true;
        // The motions stop before the connection is taken down. After a close frame this has
        // happened already and does nothing here.
        leave(why);
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws_).close();
        server_.forgetSocket(this, gateId_);
        gateId_ = 0;
    }

    // serve is ending: the page is told, then the socket closes.
    void goodbye(const std::string &json) {
        if (!open_ || closed_) return;
        send(json);
        closing_ = true;
        // If a write is under way, its handler closes the socket once the queue is empty, so the
        // page still gets the message. closed_ is looked at again because send itself can cut the
        // page off.
        if (!closed_ && !output_.writing()) closeNicely();
    }

private:
    void read() {
        // A WebSocket stream allows one pending read. Both onRead and the write handler call this
        // function, and the flag turns the extra call into nothing.
        if (reading_ || closed_) return;
        reading_ = true;
        auto self = shared_from_this();
        ws_.async_read(buffer_,
                       [self](boost::system::error_code error, std::size_t) { self->onRead(error); });
    }

    void onRead(boost::system::error_code error) {
        reading_ = false;
        if (closed_) return;
        if (error) {
            close(error == websocket::error::closed ? "closed its socket"
                                                    : "lost its socket: " + error.message());
            return;
        }
        const std::string text = beast::buffers_to_string(buffer_.data());
        // The buffer keeps its content across reads, so the message is removed here, or the next
        // one would be appended to it.
        buffer_.consume(buffer_.size());
        // The client is gone from the core, so messages that still arrive are thrown away, but
        // reading goes on because it takes part in the closing handshake.
        if (left_) {
            read();  // until the closing handshake ends it
            return;
        }
        // The core may raise events while it carries out the message. With this flag set, event
        // puts them in deferred_, and they go out after the reply.
        inMessage_ = true;
        std::string reply;
        try {
            reply = server_.handleSocketMessage(id_, text, lease_);
        } catch (const std::exception &e) {
            reply = "{\"type\":\"reply\",\"error\":" + jsonString(e.what()) + "}";
        }
        inMessage_ = false;
        // A renewal has an empty reply and sends nothing back.
        if (!reply.empty()) send(reply);
        std::vector<std::string> deferred;
        // The flag is down by now, so event sends these directly. The swap leaves deferred_ empty
        // for the next message.
        deferred.swap(deferred_);
        for (const std::string &json : deferred) event(json);
        // While many replies wait, the next message is read once they are out.
        if (!closed_ && !output_.full()) read();
    }

    // When the queue takes no more, because the page reads too slowly, the page is cut off and its
    // motions stop. A caller must expect the session to be closed after this call.
    void send(const std::string &json) {
        if (closed_) return;
        if (!output_.push(json)) {
            close(kCutOffReason);
            return;
        }
        write();
    }

    // One message a write, as the socket frames them.
    void write() {
        if (closed_ || output_.writing()) return;
        // The write reads these bytes after this function has returned, so the string has to stay
        // in output_ until written() is called.
        const std::string &json = output_.takeOne();
        if (json.empty()) return;
        auto self = shared_from_this();
        ws_.async_write(asio::buffer(json), [self](boost::system::error_code error, std::size_t) {
            // Done before the other checks, so that writing() is false again by the time write is
            // called for the next message.
            self->output_.written();
            if (self->closed_) return;
            if (error) {
                self->close("lost its socket: " + error.message());
                return;
            }
            if (!self->output_.idle()) {
                self->write();
            } else if (self->closing_) {
                self->closeNicely();
                return;
            }
            // Picks up the reading that onRead left off while the queue was full. If a read is
            // pending already, read does nothing.
            if (self->open_ && !self->closing_ && !self->output_.full()) self->read();
        });
    }

    // Reached with an empty queue. The handler closes the session whether or not the peer finished
    // the handshake, so its place and its client are given back either way.
    void closeNicely() {
        auto self = shared_from_this();
        ws_.async_close(websocket::close_code::going_away, [self](boost::system::error_code) {
            self->close("was closed: the server is stopping");
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    PanelFrontEnd &server_;
    asio::steady_timer lease_;
    beast::flat_buffer buffer_;
    ClientId id_ = 0;
    GateId gateId_ = 0;
    // open_ is set after the handshake, left_ when the core has forgotten the client, closing_
    // when the goodbye is queued and closed_ when the connection is taken down. left_ can be set
    // while the socket still finishes its handshake, and close sets it along with closed_ if it
    // was not.
    bool open_ = false;
    bool left_ = false;
    bool closed_ = false;
    bool closing_ = false;
    bool reading_ = false;
    bool inMessage_ = false;
    OutputQueue output_;
    // Events that came up while a message was being carried out, in order; empty between messages.
    std::vector<std::string> deferred_;
};

void PanelFrontEnd::accept() {
    acceptor_->async_accept([this](boost::system::error_code error, tcp::socket socket) {
        // Returning here ends the chain of accepts. This is how it stops when stop closes the
        // acceptor, which ends the pending accept with an error.
        if (error || core_.stopping()) return;
        keepAlive(socket);
        auto session = std::make_shared<HttpSession>(std::move(socket), *this);
        // The gate keeps this callback, so it holds the session weakly; a shared pointer would
        // keep a finished connection alive.
        std::weak_ptr<HttpSession> weak = session;
        // The first argument is true where no token is needed, as it is for a socket whose request
        // has been checked. A result of 0 means there was no place.
        const GateId id = guards_.gate.admit(!tokenSet(), [weak](const std::string &) {
            if (auto shut = weak.lock()) shut->shutOut();
        });
        // With a place the session starts. Without one its socket goes to a RefusedSession, as
        // long as fewer than 16 are busy. Beyond that the session is freed at the end of this
        // handler, and the connection closes without an answer.
        if (id != 0) {
            sessions_[session.get()] = session;
            session->start(id);
        } else if (refusing_ < kMaxRefusing) {
            std::make_shared<RefusedSession>(session->release(), *this)->start();
        }
        accept();
    });
}

void PanelFrontEnd::stop() {
    boost::system::error_code ignored;
    if (acceptor_) acceptor_->close(ignored);
    // A cancelled lease calls its handler with an error, and the handler then leaves the core
    // alone.
    for (auto &[key, panel] : panelClients_) panel.lease->cancel();
    core_.unlisten(listener_);
}

void PanelFrontEnd::upgrade(tcp::socket socket, http::request<http::string_body> request) {
    auto session = std::make_shared<SocketSession>(std::move(socket), *this);
    // Its HTTP connection's place, freed just now, is taken by the socket.
    const GateId id = guards_.gate.admit(true, nullptr);
    // Without a place the session is freed on return, and its connection closes with it.
    if (id == 0) return;
    sockets_[session.get()] = session;
    session->start(id, std::move(request));
}

void PanelFrontEnd::onEvent(const FleetEvent &event) {
    // An event about the line or the whole server need not carry a valid camera index; the name is
    // then empty.
    const std::string name =
        event.camera < core_.cameras().size() ? core_.cameras()[event.camera].name : std::string();
    std::string json;
    ClientId only = 0;  // 0: every page
    switch (event.kind) {
    case FleetEventKind::kFrame: {
        const std::string hex = hexBytes(event.bytes.data(), event.bytes.size());
        ++framesWritten_;
        // The log and the sockets get the same fields with the same number, so a page can match
        // what it was pushed with what it fetches from /api/frames.
        const std::string fields = "\"n\":" + std::to_string(framesWritten_) +
                                   ",\"camera\":" + jsonString(name) + ",\"hex\":" + jsonString(hex) +
                                   ",\"words\":" + jsonString(event.words);
        frameLog_.emplace_back(framesWritten_, "{" + fields + "}");
        if (frameLog_.size() > kFrameLogSize) frameLog_.pop_front();
        json = "{\"type\":\"frame\"," + fields + "}";
        break;
    }
    case FleetEventKind::kLineLost:
        // An event without a reason still gets a word here, as statusJson gives this text as the
        // "why" of a lost line.
        lineLost_ = event.text.empty() ? "lost" : event.text;
        lineSince_ = localTimeText();
        json = "{\"type\":\"line\",\"up\":false,\"why\":" + jsonString(lineLost_) +
               ",\"at\":" + jsonString(lineSince_) + "}";
        break;
    case FleetEventKind::kLineBack:
        lineLost_.clear();
        lineSince_ = localTimeText();
        json = "{\"type\":\"line\",\"up\":true,\"at\":" + jsonString(lineSince_) + "}";
        break;
    case FleetEventKind::kTakenOver:
        json = "{\"type\":\"taken\",\"camera\":" + jsonString(name) +
               ",\"motion\":" + jsonString(motionName(event.motion)) + "}";
        // Tells the client named in the event and not the one that caused it. If that client has
        // no socket here, no page gets the message.
        only = event.client;
        break;
    case FleetEventKind::kStopped:
        json = "{\"type\":\"stopped\",\"camera\":" + jsonString(name) +
               ",\"motion\":" + jsonString(motionName(event.motion)) + ",\"why\":" + jsonString(event.text) +
               "}";
        only = event.client;
        break;
    case FleetEventKind::kStopping: {
        json = "{\"type\":\"stopping\",\"why\":" + jsonString(event.text) + "}";
        // Copied first because goodbye can close a session, which erases it from sockets_ and
        // would break a loop over the map. The shared pointers also keep each session alive
        // through its own call.
        std::vector<std::shared_ptr<SocketSession>> all;
        for (auto &[pointer, session] : sockets_) all.push_back(session);
        for (auto &session : all) session->goodbye(json);
        return;
    }
    case FleetEventKind::kCameras:
        // The page fetches /api/cameras again.
        json = "{\"type\":\"cameras\",\"what\":" + jsonString(event.text) + "}";
        break;
    }
    // A copy for the same reason: a page whose queue is full is closed, and so erased, inside
    // event.
    std::vector<std::shared_ptr<SocketSession>> told;
    for (auto &[pointer, session] : sockets_) {
        if (only == 0 || session->id() == only) told.push_back(session);
    }
    for (auto &session : told) session->event(json);
}

// A missing header and an empty one both give an empty string, and the callers treat them alike.
std::string headerValue(const http::request<http::string_body> &request, http::field field) {
    const auto found = request.find(field);
    return found == request.end() ? std::string() : std::string(found->value());
}

// In "a=1; ptzhost_session=ab" the first pair ends at index 3 and does not match; the second loses
// its leading space and gives "ab". The name has to stand at the start of the pair together with
// its "=", so a longer name that ends the same way does not match. The first match is taken.
std::string cookieValue(const std::string &cookies, const std::string &name) {
    std::size_t at = 0;
    while (at < cookies.size()) {
        std::size_t end = cookies.find(';', at);
        if (end == std::string::npos) end = cookies.size();
        std::string pair = cookies.substr(at, end - at);
        const std::size_t first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? std::string() : pair.substr(first);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

void answer(http::response<http::string_body> &response, http::status status, const char *type,
            std::string body) {
    response.result(status);
    response.set(http::field::content_type, type);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("Content-Security-Policy",
                 "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    response.body() = std::move(body);
    // Sets Content-Length from the body, so it has to follow the assignment. Callers may still add
    // headers afterwards, but must not change the body.
    response.prepare_payload();
}

void answerJson(http::response<http::string_body> &response, http::status status, std::string body) {
    answer(response, status, "application/json", std::move(body));
}

void answerError(http::response<http::string_body> &response, http::status status, const std::string &why) {
    answerJson(response, status, "{\"error\":" + jsonString(why) + "}");
}

std::string PanelFrontEnd::camerasJson() const {
    std::string out = "{\"cameras\":[";
    const std::vector<CameraConfig> &cameras = core_.cameras();
    // The comma is chosen by what has been written and not by the index, because the first cameras
    // in the list may be absent and skipped.
    std::string separator;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (!core_.present(i)) continue;
        const CameraConfig &config = cameras[i];
        out += separator + std::string("{\"name\":") + jsonString(config.name) +
               ",\"address\":" + std::to_string(config.address) + ",\"presets\":[";
        for (std::size_t p = 0; p < config.presets.size(); ++p)
            out += (p ? "," : "") + std::string("{\"name\":") + jsonString(config.presets[p].first) +
                   ",\"number\":" + std::to_string(config.presets[p].second) + "}";
        out += "]}";
        separator = ",";
    }
    out += "],\"panel\":[";
    bool first = true;
    for (const PanelElement &element : context_.capabilities.elements) {
        // Elements without a position have no place on the drawn panel, so they are left out along
        // with those that are not buttons.
        if (element.type != "button" || !element.position) continue;
        out += (first ? "" : ",") + std::string("{\"id\":") + jsonString(element.id) +
               ",\"label\":" + jsonString(element.label) + ",\"icon\":" + jsonString(element.icon) +
               ",\"x\":" + std::to_string(element.position->first) +
               ",\"y\":" + std::to_string(element.position->second) + "}";
        first = false;
    }
    out += "],\"commands\":[";
    first = true;
    for (const NamedCommand &command : kNamedCommands) {
        const char *argument = command.argument == NamedCommand::kNumber  ? "number"
                               : command.argument == NamedCommand::kOnOff ? "onoff"
                                                                          : "none";
        out += (first ? "" : ",") + std::string("{\"name\":") + jsonString(command.name) +
               ",\"argument\":" + jsonString(argument) + "}";
        first = false;
    }
    // The commands each camera recalls and stores its presets with.
    out += "],\"presetCommands\":{";
    // Used a second time for another list; without the reset that list would begin with a comma.
    separator.clear();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (!core_.present(i)) continue;
        // A camera without these settings falls back to preset1 for recall and preset2 for store.
        const auto recall = cameras[i].settings.find("recall");
        const auto store = cameras[i].settings.find("store");
        out +=
            separator + jsonString(cameras[i].name) +
            ":{\"recall\":" + jsonString(recall != cameras[i].settings.end() ? recall->second : "preset1") +
            ",\"store\":" + jsonString(store != cameras[i].settings.end() ? store->second : "preset2") + "}";
        separator = ",";
    }
    out += "},\"presetRange\":" + jsonString(context_.capabilities.presetRange);
    out += ",\"speeds\":{\"pan\":" + speedsJson(kPanTable) + ",\"tilt\":" + speedsJson(kTiltTable) +
           ",\"zoom\":" + speedsJson(kZoomTable) + "}";
    out += ",\"version\":" + jsonString(PTZHOST_VERSION) + "}";
    return out;
}

// Builds the "line" object in steps: "why" is there just while the line is lost, "since" once the
// line has changed at least once. Each present camera then lists the motions that have an owner.
std::string PanelFrontEnd::statusJson(ClientId asking) const {
    std::string out = "{\"version\":" + jsonString(PTZHOST_VERSION) +
                      ",\"line\":{\"up\":" + (core_.lineUp() ? "true" : "false");
    if (!core_.lineUp()) out += ",\"why\":" + jsonString(lineLost_);
    if (!lineSince_.empty()) out += ",\"since\":" + jsonString(lineSince_);
    out += std::string("},\"stopping\":") + (core_.stopping() ? "true" : "false") + ",\"cameras\":[";
    const std::vector<CameraConfig> &cameras = core_.cameras();
    std::string separator;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (!core_.present(i)) continue;
        out += separator + std::string("{\"name\":") + jsonString(cameras[i].name) +
               ",\"address\":" + std::to_string(cameras[i].address) + ",\"moving\":[";
        separator = ",";
        bool first = true;
        for (Motion motion : {Motion::kPanTiltZoom, Motion::kLensA, Motion::kLensB}) {
            const ClientId owner = core_.owner(i, motion);
            if (owner == 0) continue;
            out += (first ? "" : ",") + std::string("{\"motion\":") + jsonString(motionName(motion)) +
                   ",\"owner\":" + std::to_string(owner) + (owner == asking ? ",\"you\":true" : "") + "}";
            first = false;
        }
        out += "]}";
    }
    return out + "]}";
}

// "next" is the number to send as after in the following request. After 300 frames the log holds
// 45 to 300; after=10 then gives those 256 with next 300, and the jump from 10 to 45 shows the
// reader that frames are missing.
std::string PanelFrontEnd::framesJson(std::uint64_t after) const {
    std::string out = "{\"next\":" + std::to_string(framesWritten_) + ",\"frames\":[";
    bool first = true;
    for (const auto &[number, json] : frameLog_) {
        if (number <= after) continue;
        out += (first ? "" : ",") + json;
        first = false;
    }
    return out + "]}";
}

// Finds the client of this key or makes one. The reference stays valid while other clients are
// added, but a later call can erase the client, so callers should not keep it past the request.
PanelClient &PanelFrontEnd::panelClient(const std::string &key) {
    auto found = panelClients_.find(key);
    if (found != panelClients_.end()) return found->second;
    if (panelClients_.size() >= kMaxPanelClients) {
        // Pages that hold nothing are forgotten first; their next request
        // makes them new.
        for (auto it = panelClients_.begin(); it != panelClients_.end();) {
            const ClientId id = it->second.id;
            // A client that owns even one motion of one camera is kept, since forgetting it would
            // stop a camera that is in use.
            bool holds = false;
            for (std::size_t camera = 0; camera < core_.cameras().size(); ++camera) {
                for (Motion motion : {Motion::kPanTiltZoom, Motion::kLensA, Motion::kLensB})
                    holds = holds || core_.owner(camera, motion) == id;
            }
            if (!holds) core_.leave(id, "a page forgotten");
            // Erasing the entry destroys its timer too, which cancels the wait. erase returns the
            // next position, so the loop goes on correctly.
            it = holds ? std::next(it) : panelClients_.erase(it);
        }
        if (panelClients_.size() >= kMaxPanelClients) throw ProtocolError("too many pages");
    }
    PanelClient &client = panelClients_[key];
    client.id = core_.join("a page of the panel");
    client.lease = std::make_unique<asio::steady_timer>(context_.io);
    return client;
}

// Another web site must not drive the cameras through an operator's
// browser: state-changing requests and the socket come from this page's
// own origin, addressed to this server by a name it knows.
bool PanelFrontEnd::checkOrigin(const http::request<http::string_body> &request,
                                http::response<http::string_body> &response) {
    const std::string host = headerValue(request, http::field::host);
    const std::string origin = headerValue(request, http::field::origin);
    if (!knownHost(host, httpLocal_, tokenSet())) {
        answerError(response, http::status::forbidden, "unknown Host");
        return false;
    }
    if (!origin.empty() && origin != "http://" + host) {
        answerError(response, http::status::forbidden, "request from another origin");
        return false;
    }
    return true;
}

Access PanelFrontEnd::checkToken(const std::string &given, Asker &asker) {
    AuthFailures &failures = guards_.failures;
    // Looked at before the token is compared, so during the wait even the right token is turned
    // away and learns nothing about being right.
    if (failures.wait(asker.peer).count() > 0) return Access::kWaiting;
    if (!sameToken(given, context_.options.token)) {
        context_.log << failures.failed(asker.peer, asker.who) << std::endl;
        return Access::kWrong;
    }
    // Tells the failure count of this address that it has shown the right token.
    failures.succeeded(asker.peer);
    asker.authenticated = true;
    return Access::kGranted;
}

// The Authorization header decides alone when it is present: a wrong one is refused even beside a
// valid cookie. A cookie that does not match is stale and not counted as a wrong token, because
// browsers keep sending the old one after a restart.
Access PanelFrontEnd::access(const http::request<http::string_body> &request, Asker &asker) {
    if (context_.options.token.empty()) return Access::kGranted;
    const std::string authorization = headerValue(request, http::field::authorization);
    const std::string cookie = cookieValue(headerValue(request, http::field::cookie), kSessionCookie);
    if (!authorization.empty()) {
        // Any other scheme is a wrong token too, and counts as one.
        return checkToken(authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : std::string(),
                          asker);
    }
    if (!cookie.empty()) {
        if (!sameToken(cookie, session_)) return Access::kStale;
        asker.authenticated = true;
        return Access::kGranted;
    }
    return Access::kMissing;
}

void PanelFrontEnd::refuseAccess(Access access, http::response<http::string_body> &response,
                                 const Asker &asker) {
    if (access == Access::kWaiting) {
        const std::string why = guards_.failures.refusal(asker.peer);
        answerError(response, http::status::too_many_requests, why);
        // Rounded up, because the header takes whole seconds: with 1.2 seconds left it says 2, and
        // a client that obeys does not return too early.
        const auto wait = std::chrono::ceil<std::chrono::seconds>(guards_.failures.wait(asker.peer));
        response.set(http::field::retry_after, std::to_string(wait.count()));
        return;
    }
    const char *why = access == Access::kWrong   ? "wrong token"
                      : access == Access::kStale ? "the session has ended: log in again"
                                                 : "log in first";
    answerError(response, http::status::unauthorized, why);
    response.set(http::field::www_authenticate, "Bearer");
    // An old session's cookie (a restart's new secret) is dropped.
    if (access == Access::kStale)
        response.set(http::field::set_cookie,
                     std::string(kSessionCookie) + "=; HttpOnly; SameSite=Strict; Path=/; Max-Age=0");
}

// Checks Host and Origin first, then the token or cookie, then whether the server is stopping, so
// a caller without access does not learn the last. The response is filled in just when it returns
// false.
bool PanelFrontEnd::mayUpgrade(const http::request<http::string_body> &request,
                               http::response<http::string_body> &response, Asker &asker) {
    response.version(request.version());
    if (!checkOrigin(request, response)) return false;
    const Access granted = access(request, asker);
    if (granted != Access::kGranted) {
        refuseAccess(granted, response, asker);
        return false;
    }
    if (core_.stopping()) {
        answerError(response, http::status::service_unavailable, "the server is stopping");
        return false;
    }
    return true;
}

// One action for a named camera in the control protocol's words. A stop of
// a motion the page no longer owns (another operator took it over) leaves
// the new owner's motion alone.
Outcome PanelFrontEnd::actFor(ClientId id, const std::string &name, const std::string &text) {
    if (!core_.lineUp()) throw ProtocolError("the line is lost");
    const std::optional<std::size_t> camera = core_.findCamera(name);
    if (!camera) throw ProtocolError(noCamera(name));
    // Checked before parsing, so the length of the client's text is bounded by the control
    // protocol's own limit.
    if (text.size() > kMaxCommandLine) throw ProtocolError("action too long");
    // The parser expects a line that names a camera first. "@x " fills that place; the camera was
    // already found by name, and just the words after it are used.
    Request words = parseRequest("@x " + text);
    const Action action = resolveAction(core_.cameras()[*camera], words.words, buttons_);
    const Intent intent = intentOf(action);
    // True just when someone else holds the motion; one that nobody holds does not count, so a
    // stop for it still goes to the core.
    const auto ownedByAnother = [&](Motion motion) {
        const ClientId owner = core_.owner(*camera, motion);
        return owner != 0 && owner != id;
    };
    // A drive with all three speeds at zero is a stop. If another client has taken over since, it
    // must not halt that client's motion, so it returns without calling the core, and the page
    // sees a success.
    if (intent.kind == IntentKind::kDrive && intent.pan == 0 && intent.tilt == 0 && intent.zoom == 0 &&
        ownedByAnother(Motion::kPanTiltZoom))
        return {};
    // The same for the two lens motions, where the value 0 is the stop. Each code is checked
    // against the owner of its own motion.
    if (intent.kind == IntentKind::kExecute && intent.value == 0 &&
        ((intent.code == MORLDLL_CMD_LENS_A && ownedByAnother(Motion::kLensA)) ||
         (intent.code == MORLDLL_CMD_LENS_B && ownedByAnother(Motion::kLensB))))
        return {};
    const Outcome outcome = core_.act(id, *camera, intent);
    // When the driver refused, the action's text is put in front, so the user sees which action
    // the driver's words belong to.
    if (!outcome)
        throw ProtocolError(outcome.refusal == Refusal::kDriverRefused ? action.text + ": " + outcome.error
                                                                       : outcome.error);
    return outcome;
}

std::string PanelFrontEnd::handleSocketMessage(ClientId client, const std::string &text,
                                               asio::steady_timer &lease) {
    // Comes before the text is parsed, so each message renews the hold, even one that is then
    // refused. Moving the expiry cancels the earlier wait, whose handler gets an error and stops
    // nothing.
    lease.expires_after(kPanelLease);
    lease.async_wait([this, client](boost::system::error_code error) {
        if (!error) core_.stopOwnedBy(client, "the page's hold lapsed");
    });
    boost::property_tree::ptree tree;
    try {
        std::istringstream body(text);
        boost::property_tree::read_json(body, tree);
    } catch (const std::exception &) {
        return "{\"type\":\"reply\",\"error\":\"not a JSON object\"}";
    }
    const std::string type = tree.get<std::string>("type", "");
    const std::string id = tree.get<std::string>("id", "");
    std::string reply = "{\"type\":\"reply\"";
    if (!id.empty()) {
        // The id goes into the reply without quotes, so just digits are let through, 16 at most.
        // An id of 7 gives {"type":"reply","id":7,"ok":true} for an action that went well.
        if (id.size() > 16 || id.find_first_not_of("0123456789") != std::string::npos)
            return "{\"type\":\"reply\",\"error\":\"id: a number\"}";
        reply += ",\"id\":" + id;
    }
    try {
        // The lease was renewed above, so nothing is left to do. This stands before the stopping
        // check so that renewals do not bring an error reply while the server ends.
        if (type == "renew") return {};
        if (core_.stopping()) throw ProtocolError("the server is stopping");
        if (type == "act") {
            actFor(client, tree.get<std::string>("camera", ""), tree.get<std::string>("action", ""));
        } else if (type == "stop") {
            // The property tree keeps JSON values as text, so both true and "true" match here.
            if (tree.get<std::string>("all", "") == "true") {
                // 0 names no client as the one who stops, and motions of other clients stop too.
                // It does not look at lineUp, unlike actFor.
                core_.stopAll(0, "a page of the panel stopped every camera");
            } else {
                core_.stopOwnedBy(client, "the page let go");
            }
        } else if (type == "status") {
            return reply + ",\"status\":" + statusJson(client) + "}";
        } else {
            throw ProtocolError("unknown message type '" + type.substr(0, 32) +
                                "' (act, renew, stop, status)");
        }
    } catch (const ProtocolError &e) {
        return reply + ",\"error\":" + jsonString(e.what()) + "}";
    } catch (const boost::property_tree::ptree_error &) {
        return reply + ",\"error\":\"not a JSON object\"}";
    }
    return reply + ",\"ok\":true}";
}

// lease_ms of a script's request: how long its holds last without a renewal.
std::chrono::milliseconds leaseOf(const boost::property_tree::ptree &tree) {
    const auto given = tree.get_optional<std::string>("lease_ms");
    if (!given) return kPanelLease;
    const IntegerText read = readInteger(*given, 1, kMaxLeaseMs, false);
    if (read.status != IntegerText::kOk)
        throw ProtocolError("lease_ms: a number of milliseconds from 1 to " + std::to_string(kMaxLeaseMs));
    return std::chrono::milliseconds(read.value);
}

// The checks run in a fixed order: Host, then origin and content type for a POST, then what is
// open to everyone (assets, /healthz, login), then access, then the API itself. A new path that
// needs the token belongs below the call to access. Refusals thrown as ProtocolError in the API
// part become a 400.
bool PanelFrontEnd::handleHttp(const http::request<http::string_body> &request,
                               http::response<http::string_body> &response, Asker &asker) {
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    const std::string target(request.target());
    // Paths are compared without their query: /api/frames?after=5 is matched as /api/frames.
    const std::string path = target.substr(0, target.find('?'));
    const bool isPost = request.method() == http::verb::post;
    const bool isGet = request.method() == http::verb::get;

    // Every request, reads too, names this server (DNS rebinding).
    if (!knownHost(headerValue(request, http::field::host), httpLocal_, tokenSet())) {
        answerError(response, http::status::forbidden, "unknown Host");
        return true;
    }
    if (isPost) {
        if (!checkOrigin(request, response)) return true;
        // A plain HTML form cannot send this type, and a browser asks the server first before a
        // script of another site may. The prefix match lets "application/json; charset=utf-8"
        // through.
        if (headerValue(request, http::field::content_type).rfind("application/json", 0) != 0) {
            answerError(response, http::status::unsupported_media_type, "send application/json");
            return true;
        }
    }

    if (isGet) {
        // Given out before the access check, because a browser has to load the page before its
        // user can log in.
        for (const WebAsset &asset : webAssets()) {
            if (path == asset.path) {
                answer(response, http::status::ok, asset.type, asset.content);
                return true;
            }
        }
        // For monitoring: no token, nothing but the line's state.
        if (path == "/healthz") {
            const bool up = core_.lineUp() && !core_.stopping();
            answerJson(response, up ? http::status::ok : http::status::service_unavailable,
                       std::string("{\"line\":") +
                           (core_.stopping() ? "\"stopping\""
                            : up             ? "\"up\""
                                             : "\"lost\"") +
                           "}");
            return true;
        }
    }

    if (path == "/api/login" && isPost) {
        // Without a token there is nothing to check, so the login succeeds and sets no cookie.
        if (context_.options.token.empty()) {
            answerJson(response, http::status::ok, "{\"ok\":true}");
            return true;
        }
        std::string given;
        try {
            boost::property_tree::ptree tree;
            std::istringstream body(request.body());
            boost::property_tree::read_json(body, tree);
            // A body without the field gives an empty token, which goes through checkToken like
            // another wrong one.
            given = tree.get<std::string>("token", "");
        } catch (const std::exception &) {
            answerError(response, http::status::bad_request, "the body is not a JSON object");
            return true;
        }
        const Access checked = checkToken(given, asker);
        if (checked != Access::kGranted) {
            refuseAccess(checked, response, asker);
            return true;
        }
        answerJson(response, http::status::ok, "{\"ok\":true}");
        // The cookie holds the session secret and not the token, so the token is not stored in the
        // browser by it. HttpOnly keeps page scripts from reading it, and SameSite=Strict keeps it
        // off requests that start at other sites. All logins get the same value, which ends with
        // this front end.
        response.set(http::field::set_cookie,
                     std::string(kSessionCookie) + "=" + session_ +
                         "; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(kSessionSeconds));
        return true;
    }

    // Comes before the access check, so an unknown page is a 404 and not a request to log in.
    if (path.rfind("/api/", 0) != 0) {
        answerError(response, http::status::not_found, "no such page");
        return true;
    }

    const Access granted = access(request, asker);
    if (granted != Access::kGranted) {
        refuseAccess(granted, response, asker);
        return true;
    }

    try {
        if (path == "/api/cameras" && isGet) {
            answerJson(response, http::status::ok, camerasJson());
            return true;
        }
        if (path == "/api/status" && isGet) {
            answerJson(response, http::status::ok, statusJson(0));
            return true;
        }
        if (path == "/api/frames" && isGet) {
            std::uint64_t after = 0;
            const std::size_t at = target.find("after=");
            if (at != std::string::npos) {
                // The number runs to the next "&": in /api/frames?after=12&x=1 the six characters
                // of "after=" are skipped and 12 is left. A sign or letters are refused rather
                // than read as 0.
                const std::string_view text = std::string_view(target).substr(at + 6);
                const IntegerText read = readInteger(text.substr(0, text.find('&')), 0,
                                                     std::numeric_limits<std::int64_t>::max(), false);
                if (read.status != IntegerText::kOk) throw ProtocolError("after must be a number");
                after = static_cast<std::uint64_t>(read.value);
            }
            answerJson(response, http::status::ok, framesJson(after));
            return true;
        }
        // From here on the path is one of the three POST requests, and the code below relies on
        // that.
        if (!isPost || (path != "/api/action" && path != "/api/renew" && path != "/api/stop")) {
            answerError(response, http::status::not_found, "no such request");
            return true;
        }
        if (core_.stopping()) throw ProtocolError("the server is stopping");
        boost::property_tree::ptree tree;
        try {
            std::istringstream body(request.body());
            boost::property_tree::read_json(body, tree);
        } catch (const std::exception &) {
            throw ProtocolError("the body is not a JSON object");
        }
        // Every camera, whoever moves it: an operator taking control.
        if (path == "/api/stop" && tree.get<std::string>("all", "") == "true") {
            core_.stopAll(0, "the web panel's stop-all");
            answerJson(response, http::status::ok, "{\"ok\":true}");
            return true;
        }
        const std::string key = tree.get<std::string>("client", "");
        // The key is stored in panelClients_, so its length is bounded before it gets there.
        if (key.empty() || key.size() > 64) throw ProtocolError("client: an id of 1 to 64 characters");
        // Read before panelClient, so a bad lease_ms is refused without creating a client.
        const std::chrono::milliseconds leaseFor = leaseOf(tree);
        PanelClient &client = panelClient(key);
        const ClientId id = client.id;
        client.lease->expires_after(leaseFor);
        // Takes the id by value, because the PanelClient can be erased from the map before the
        // handler runs. A renewal cancels this wait, and the error then keeps the motions going.
        client.lease->async_wait([this, id](boost::system::error_code error) {
            if (!error) core_.stopOwnedBy(id, "the page's hold lapsed");
        });
        // /api/renew matches neither branch: setting the lease above was all it asked for.
        if (path == "/api/stop") {
            core_.stopOwnedBy(id, "the page let go");
        } else if (path == "/api/action") {
            actFor(id, tree.get<std::string>("camera", ""), tree.get<std::string>("action", ""));
        }
        answerJson(response, http::status::ok, "{\"ok\":true}");
    } catch (const ProtocolError &e) {
        answerError(response, http::status::bad_request, e.what());
    } catch (const boost::property_tree::ptree_error &e) {
        answerError(response, http::status::bad_request, "the body is not a JSON object");
    }
    return true;
}

}  // namespace

// Gives nullptr when the options name no HTTP address, so the caller has to check. start relies on
// this, as it reads that address without a test.
std::unique_ptr<FrontEnd> makePanelFrontEnd(FrontEndContext &context, ClientGuards guards) {
    if (!context.options.http) return nullptr;
    return std::make_unique<PanelFrontEnd>(context, guards);
}

}  // namespace jvc::ptzhost::serve
