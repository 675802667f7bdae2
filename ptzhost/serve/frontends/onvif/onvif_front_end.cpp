/*
 * Puts the ONVIF service on the network: a TCP listener for SOAP over HTTP and, if asked for, a
 * UDP socket for WS-Discovery, both driven by the context's io. A session reads one request, has
 * the front-end's answer() fill the reply through the service, writes it, then reads again or
 * closes. The listener must be bound before discovery starts, as the announced address carries its
 * port. The context's connection count rises on accept and falls when a session leaves the table.
 * The registry row ties the options to their check and to the factory.
 */
#include "onvif_front_end.h"

#include <array>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <optional>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "endpoint_text.h"
#include "errors.h"
#include "onvif_discovery.h"
#include "onvif_service.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using onvif::OnvifService;

// The deadline covers the whole read of a request, and anew the whole write of a reply, so a slow
// peer is dropped as well as a silent one.
constexpr auto kHttpIdle = std::chrono::seconds(30);

const std::string *onlyText(const ServeOptions &options, const char *name) {
    const auto found = options.frontEndOptions.find(name);
    if (found == options.frontEndOptions.end() || found->second.empty()) return nullptr;
    return &found->second.back();
}

// The model GetDeviceInformation names: the capability document's, when
// it gives one, else the camera this driver serves.
std::string modelOf(const Capabilities &capabilities) {
    for (const auto &[key, value] : capabilities.supports) {
        if (key == "model" && !value.empty()) return value;
    }
    return "JVC TK-C676";
}

class OnvifFrontEnd;

// One connection, one request at a time: the next read starts only after the reply is written, so
// the parser and the response serve one operation each. Each pending handler holds a shared
// pointer, which keeps the session alive after the front-end's table has let it go.
class OnvifSession : public std::enable_shared_from_this<OnvifSession> {
public:
    OnvifSession(tcp::socket socket, OnvifFrontEnd &server);
    void start() { read(); }
    void close();

private:
    void read();
    void onRead(boost::system::error_code error);
    void write(bool last);

    beast::tcp_stream stream_;
    OnvifFrontEnd &server_;
    std::string peer_;
    // Kept from request to request, as a read may bring in the first bytes of the next one.
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    bool closed_ = false;
};

class OnvifFrontEnd final : public FrontEnd {
public:
    OnvifFrontEnd(FrontEndContext &context, Endpoint endpoint, onvif::OnvifSettings settings,
                  std::string discovery)
        : context_(context),
          endpoint_(std::move(endpoint)),
          model_(settings.model),
          service_(context.core, std::move(settings), [] { return onvif::WallClock::now(); }),
          discoveryAddress_(std::move(discovery)) {}

    void start() override {
        acceptor_ = listenOn(context_.io, endpoint_, "ONVIF service");
        local_ = acceptor_->local_endpoint();
        context_.log << "serve: onvif on http://" << endpointText(local_) << "/onvif/device_service"
                     << std::endl;
        accept();
        if (!discoveryAddress_.empty()) startDiscovery();
    }

    // The order matters: no new connections, then Bye while its socket is still open, then the
    // sessions, and last the service's clients. Socket errors are ignored so that one failed step
    // does not hold up the rest.
    void stop() override {
        boost::system::error_code ignored;
        if (acceptor_) acceptor_->close(ignored);
        if (discovery_) {
            discovery_->send_to(asio::buffer(onvif::byeMessage(identity_, messageId(), ++messageNumber_)),
                                group_, 0, ignored);
            discovery_->close(ignored);
            discovery_.reset();
        }
        // A copy, because close() calls forget(), which erases from sessions_ and would spoil the
        // iterator of a loop over it.
        auto sessions = sessions_;
        for (auto &[key, session] : sessions) session->close();
        service_.leaveAll("serve is ending");
    }

    void answer(const http::request<http::string_body> &request, const std::string &peer,
                http::response<http::string_body> &response) {
        // Set before keep_alive(), which picks the Connection field by version: HTTP/1.1 stays
        // open by default, HTTP/1.0 closes.
        response.version(request.version());
        response.keep_alive(request.keep_alive());
        const std::string target(request.target());
        onvif::SoapRequest soap;
        soap.path = target.substr(0, target.find('?'));
        const auto host = request.find(http::field::host);
        soap.host = host == request.end() ? endpointText(local_) : std::string(host->value());
        soap.peer = peer;
        soap.body = request.body();
        soap.method = std::string(request.method_string());
        const auto authorization = request.find(http::field::authorization);
        if (authorization != request.end()) soap.authorization = std::string(authorization->value());
        if (!OnvifService::isServicePath(soap.path)) {
            plain(response, http::status::not_found, "no ONVIF service at " + soap.path.substr(0, 64) + "\n");
            return;
        }
        if (request.method() != http::verb::post) {
            plain(response, http::status::method_not_allowed, "send SOAP requests with POST\n");
            response.set(http::field::allow, "POST");
            return;
        }
        const onvif::SoapReply reply = service_.handle(soap);
        response.result(static_cast<http::status>(reply.status));
        response.set(http::field::content_type, "application/soap+xml; charset=utf-8");
        if (!reply.challenge.empty()) response.set(http::field::www_authenticate, reply.challenge);
        response.body() = reply.body;
        response.prepare_payload();
    }

    void forget(OnvifSession *session) {
        if (sessions_.erase(session) > 0) --context_.connections;
    }

private:
    // Shapes 32 random hex digits as a version 4 UUID: digits 12 and 16, counted from 0, give way
    // to a fixed 4 for the version and a fixed a for the variant.
    static std::string messageId() {
        const std::string hex = onvif::randomHex(16);
        return "urn:uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-4" + hex.substr(13, 3) + "-a" +
               hex.substr(17, 3) + "-" + hex.substr(20, 12);
    }

    void startDiscovery() {
        try {
            const asio::ip::address_v4 address = asio::ip::make_address_v4(discoveryAddress_);
            group_ = udp::endpoint(asio::ip::make_address_v4(onvif::kDiscoveryGroup), onvif::kDiscoveryPort);
            discovery_ = std::make_unique<udp::socket>(context_.io);
            discovery_->open(udp::v4());
            // Must come before bind(), so that other discovery programs on this host that set it
            // too can share the port.
            discovery_->set_option(asio::socket_base::reuse_address(true));
            // Bound to any address because on Linux a socket bound to the interface's own address
            // does not receive datagrams sent to the group.
            discovery_->bind(udp::endpoint(asio::ip::address_v4::any(), onvif::kDiscoveryPort));
            discovery_->set_option(asio::ip::multicast::join_group(group_.address().to_v4(), address));
            // Joining picks the interface for what comes in; this picks it for Hello and Bye,
            // which routing would otherwise decide.
            discovery_->set_option(asio::ip::multicast::outbound_interface(address));
        } catch (const boost::system::system_error &e) {
            discovery_.reset();
            throw HostError("cannot listen for WS-Discovery on " + discoveryAddress_ + ": " +
                            e.code().message());
        }
        identity_.endpoint = onvif::endpointFor(discoveryAddress_, local_.port());
        identity_.scopes = onvif::scopesOf(context_.core.cameras(), model_);
        identity_.xaddr =
            "http://" + discoveryAddress_ + ":" + std::to_string(local_.port()) + "/onvif/device_service";
        // Message numbers start again at 1 in each run; a later start time here marks them as
        // newer than the last run's.
        identity_.instance = static_cast<std::uint64_t>(std::time(nullptr));
        context_.log << "serve: onvif discovery on udp " << onvif::kDiscoveryGroup << ":"
                     << onvif::kDiscoveryPort << " via " << discoveryAddress_ << ", " << identity_.endpoint
                     << std::endl;
        boost::system::error_code ignored;
        discovery_->send_to(asio::buffer(onvif::helloMessage(identity_, messageId(), ++messageNumber_)),
                            group_, 0, ignored);
        receiveProbe();
    }

    // One receive is pending at a time, and the next starts after the answer is sent, so probe_
    // and prober_ are not overwritten while in use. Errors other than a cancelled receive skip the
    // answer and the loop goes on.
    void receiveProbe() {
        if (!discovery_) return;
        discovery_->async_receive_from(
            asio::buffer(probe_), prober_, [this](boost::system::error_code error, std::size_t size) {
                if (error == asio::error::operation_aborted || !discovery_) return;
                if (!error && size <= onvif::kMaxProbe) {
                    const auto now = std::chrono::steady_clock::now();
                    // The first datagram at least a second after the window opened starts a new
                    // one. Within a window the twenty-first matching probe gets no answer.
                    if (now - windowStart_ >= std::chrono::seconds(1)) {
                        windowStart_ = now;
                        answered_ = 0;
                    }
                    // The next number is only lent here and taken when the answer is sent, so
                    // probes passed over leave no gap in the sequence.
                    const std::optional<std::string> answer = onvif::probeMatches(
                        std::string(probe_.data(), size), identity_, messageId(), messageNumber_ + 1);
                    if (answer && answered_ < onvif::kMaxProbeMatchesPerSecond) {
                        ++answered_;
                        ++messageNumber_;
                        boost::system::error_code ignored;
                        discovery_->send_to(asio::buffer(*answer), prober_, 0, ignored);
                    }
                }
                receiveProbe();
            });
    }

    static void plain(http::response<http::string_body> &response, http::status status, std::string text) {
        response.result(status);
        response.set(http::field::content_type, "text/plain; charset=utf-8");
        response.body() = std::move(text);
        response.prepare_payload();
    }

    void accept() {
        acceptor_->async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error || context_.core.stopping()) return;
            if (context_.connections >= kMaxConnections) {
                boost::system::error_code ignored;
                socket.close(ignored);
            } else {
                auto session = std::make_shared<OnvifSession>(std::move(socket), *this);
                // Entered and counted before start(), so that whenever the session closes,
                // forget() finds it and takes the count back.
                sessions_[session.get()] = session;
                ++context_.connections;
                session->start();
            }
            accept();
        });
    }

    FrontEndContext &context_;
    Endpoint endpoint_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    tcp::endpoint local_;
    std::map<OnvifSession *, std::shared_ptr<OnvifSession>> sessions_;
    // Must stay declared before service_: members are initialised in this order, and the
    // constructor copies settings.model before it moves settings into the service.
    std::string model_;
    OnvifService service_;
    std::string discoveryAddress_;
    std::unique_ptr<udp::socket> discovery_;
    udp::endpoint group_;
    udp::endpoint prober_;
    // One byte over the limit: a longer datagram is cut to 8193 bytes, which the size test
    // refuses, instead of passing as a whole one of 8192.
    std::array<char, onvif::kMaxProbe + 1> probe_{};
    onvif::DiscoveryIdentity identity_;
    std::uint64_t messageNumber_ = 0;
    std::chrono::steady_clock::time_point windowStart_{};
    int answered_ = 0;
};

OnvifSession::OnvifSession(tcp::socket socket, OnvifFrontEnd &server)
    : stream_(std::move(socket)), server_(server) {
    boost::system::error_code error;
    const tcp::endpoint remote = stream_.socket().remote_endpoint(error);
    peer_ = error ? "unknown" : remote.address().to_string();
}

// Comes from a failed read or write, after a last reply, or from stop(); closed_ makes the later
// calls return. Closing the stream cancels what is pending, and those handlers still hold the
// session.
void OnvifSession::close() {
    if (closed_) return;
    closed_ = true;
    boost::system::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    server_.forget(this);
}

void OnvifSession::read() {
    parser_.emplace();
    parser_->body_limit(onvif::kMaxSoapBody);
    parser_->header_limit(8192);
    stream_.expires_after(kHttpIdle);
    auto self = shared_from_this();
    http::async_read(stream_, buffer_, *parser_,
                     [self](boost::system::error_code error, std::size_t) { self->onRead(error); });
}

void OnvifSession::onRead(boost::system::error_code error) {
    if (closed_) return;
    if (error) {
        // A connection that ended, timed out, was cancelled or reset is closed without a reply.
        // The rest, such as malformed HTTP, gets a text answer and then the close, as the start of
        // the next request is no longer known. A body over the limit gives 413, a header over 8192
        // bytes 400.
        if (error == http::error::body_limit || error == http::error::header_limit ||
            (error != http::error::end_of_stream && error != beast::error::timeout &&
             error != asio::error::eof && error != asio::error::operation_aborted &&
             error != asio::error::connection_reset)) {
            response_ = {};
            response_.result(error == http::error::body_limit ? http::status::payload_too_large
                                                              : http::status::bad_request);
            response_.set(http::field::content_type, "text/plain; charset=utf-8");
            response_.body() = "error: " + error.message() + "\n";
            response_.keep_alive(false);
            response_.prepare_payload();
            write(true);
            return;
        }
        close();
        return;
    }
    const http::request<http::string_body> request = parser_->release();
    response_ = {};
    server_.answer(request, peer_, response_);
    write(!request.keep_alive());
}

void OnvifSession::write(bool last) {
    auto self = shared_from_this();
    stream_.expires_after(kHttpIdle);
    http::async_write(stream_, response_, [self, last](boost::system::error_code error, std::size_t) {
        if (error || last) {
            self->close();
            return;
        }
        self->read();
    });
}

void checkOnvif(const ServeOptions &options) {
    const std::string *address = onlyText(options, "onvif");
    const std::string *users = onlyText(options, "onvif-users");
    const std::string *discovery = onlyText(options, "onvif-discovery");
    if (address == nullptr) {
        if (users != nullptr) throw UsageError("serve: --onvif-users needs --onvif HOST:PORT");
        if (discovery != nullptr) throw UsageError("serve: --onvif-discovery needs --onvif HOST:PORT");
        return;
    }
    const Endpoint endpoint = parseEndpoint("--onvif", *address);
    if (discovery != nullptr) {
        boost::system::error_code error;
        const asio::ip::address_v4 interfaceAddress = asio::ip::make_address_v4(*discovery, error);
        if (error || interfaceAddress.is_unspecified() || interfaceAddress.is_multicast())
            throw UsageError("serve: --onvif-discovery: '" + discovery->substr(0, 64) +
                             "' is not the IPv4 address of an interface");
        // The announced address must be one the service listens on: the same text as the --onvif
        // host, or any when that is 0.0.0.0.
        if (endpoint.host != *discovery && endpoint.host != "0.0.0.0")
            throw UsageError("serve: --onvif-discovery " + *discovery +
                             " announces an address that --onvif " + endpoint.host +
                             " does not listen on; give --onvif " + *discovery + ":PORT or 0.0.0.0:PORT");
    }
    if (users == nullptr) {
        if (!isLoopback(endpoint))
            throw UsageError("serve: --onvif on " + endpoint.host +
                             " beyond loopback needs --onvif-users FILE");
        return;
    }
    // Read for its errors only; makeOnvif() reads the file again to use it.
    onvif::readUsersFile(*users);
}

// Null means the front-end was not asked for. The rules between options are not tested here again,
// so checkOnvif() has to run first.
std::unique_ptr<FrontEnd> makeOnvif(FrontEndContext &context) {
    const std::string *address = onlyText(context.options, "onvif");
    if (address == nullptr) return nullptr;
    onvif::OnvifSettings settings;
    if (const std::string *users = onlyText(context.options, "onvif-users"))
        settings.users = onvif::readUsersFile(*users);
    settings.model = modelOf(context.capabilities);
    settings.firmware = PTZHOST_ONVIF_VERSION;
    const std::string *discovery = onlyText(context.options, "onvif-discovery");
    return std::make_unique<OnvifFrontEnd>(context, parseEndpoint("--onvif", *address), std::move(settings),
                                           discovery == nullptr ? std::string() : *discovery);
}

}  // namespace

// The first text of each option is the key onlyText() looks up, so a new name must go into
// checkOnvif() and makeOnvif() too.
FrontEndRow onvifFrontEndRow() {
    return {
        "onvif",
        {{"onvif", "onvif", "HOST:PORT", "answer ONVIF (SOAP over HTTP) on HOST:PORT, /onvif/device_service"},
         {"onvif-users", "onvif_users", "FILE",
          "user:password lines for ONVIF's UsernameToken; without it ONVIF answers on loopback only"},
         {"onvif-discovery", "onvif_discovery", "ADDRESS",
          "answer WS-Discovery probes (UDP 3702) on the interface with this IPv4 address, say Hello and "
          "Bye"}},
        {"stream", "snapshot"},
        checkOnvif,
        makeOnvif};
}

}  // namespace jvc::ptzhost::serve
