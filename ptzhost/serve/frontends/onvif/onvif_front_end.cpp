#include "onvif_front_end.h"

#include <map>
#include <memory>
#include <optional>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "endpoint_text.h"
#include "errors.h"
#include "onvif_service.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using onvif::OnvifService;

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
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::response<http::string_body> response_;
    bool closed_ = false;
};

class OnvifFrontEnd final : public FrontEnd {
public:
    OnvifFrontEnd(FrontEndContext &context, Endpoint endpoint, onvif::OnvifSettings settings)
        : context_(context),
          endpoint_(std::move(endpoint)),
          service_(context.core, std::move(settings), [] { return onvif::WallClock::now(); }) {}

    void start() override {
        acceptor_ = listenOn(context_.io, endpoint_, "ONVIF service");
        local_ = acceptor_->local_endpoint();
        context_.log << "serve: onvif on http://" << endpointText(local_) << "/onvif/device_service" << std::endl;
        accept();
    }

    void stop() override {
        boost::system::error_code ignored;
        if (acceptor_) acceptor_->close(ignored);
        auto sessions = sessions_;
        for (auto &[key, session] : sessions) session->close();
        service_.leaveAll("serve is ending");
    }

    void answer(const http::request<http::string_body> &request, const std::string &peer,
                http::response<http::string_body> &response) {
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
                sessions_[session.get()] = session;
                ++context_.connections;
                session->start();
            }
            accept();
        });
    }

    FrontEndContext &context_;
    Endpoint endpoint_;
    OnvifService service_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    tcp::endpoint local_;
    std::map<OnvifSession *, std::shared_ptr<OnvifSession>> sessions_;
};

OnvifSession::OnvifSession(tcp::socket socket, OnvifFrontEnd &server) : stream_(std::move(socket)), server_(server) {
    boost::system::error_code error;
    const tcp::endpoint remote = stream_.socket().remote_endpoint(error);
    peer_ = error ? "unknown" : remote.address().to_string();
}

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
        if (error == http::error::body_limit || error == http::error::header_limit ||
            (error != http::error::end_of_stream && error != beast::error::timeout && error != asio::error::eof &&
             error != asio::error::operation_aborted && error != asio::error::connection_reset)) {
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
    if (address == nullptr) {
        if (users != nullptr) throw UsageError("serve: --onvif-users needs --onvif HOST:PORT");
        return;
    }
    const Endpoint endpoint = parseEndpoint("--onvif", *address);
    if (users == nullptr) {
        if (!isLoopback(endpoint))
            throw UsageError("serve: --onvif on " + endpoint.host + " beyond loopback needs --onvif-users FILE");
        return;
    }
    onvif::readUsersFile(*users);
}

std::unique_ptr<FrontEnd> makeOnvif(FrontEndContext &context) {
    const std::string *address = onlyText(context.options, "onvif");
    if (address == nullptr) return nullptr;
    onvif::OnvifSettings settings;
    if (const std::string *users = onlyText(context.options, "onvif-users"))
        settings.users = onvif::readUsersFile(*users);
    settings.model = modelOf(context.capabilities);
    settings.firmware = PTZHOST_ONVIF_VERSION;
    return std::make_unique<OnvifFrontEnd>(context, parseEndpoint("--onvif", *address), std::move(settings));
}

}  // namespace

FrontEndRow onvifFrontEndRow() {
    return {"onvif",
            {{"onvif", "onvif", "HOST:PORT", "answer ONVIF (SOAP over HTTP) on HOST:PORT, /onvif/device_service"},
             {"onvif-users", "onvif_users", "FILE",
              "user:password lines for ONVIF's UsernameToken; without it ONVIF answers on loopback only"}},
            {"stream", "snapshot"},
            checkOnvif,
            makeOnvif};
}

}  // namespace jvc::ptzhost::serve
