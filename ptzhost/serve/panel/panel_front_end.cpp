#include "panel_front_end.h"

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
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "camera/frame_catalogue.h"
#include "control_protocol.h"
#include "endpoint_text.h"
#include "errors.h"
#include "frame_decoder.h"
#include "json_writer.h"
#include "user_text.h"
#include "web_assets.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr std::size_t kMaxHttpBody = 16384;
constexpr std::size_t kFrameLogSize = 256;
constexpr std::size_t kMaxPanelClients = 256;
constexpr auto kPanelLease = std::chrono::milliseconds(600);  // the page renews every 200 ms
constexpr auto kHttpIdle = std::chrono::seconds(30);
constexpr const char *kSessionCookie = "ptzhost_session";

std::string randomSecret() {
    std::random_device device;
    std::string secret;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) secret += kDigits[device() & 0x0F];
    return secret;
}

// A page of the web panel, known by the id it sends; its motions are held
// by a lease that every request renews.
struct PanelClient {
    ClientId id = 0;
    std::unique_ptr<asio::steady_timer> lease;
};

class PanelFrontEnd;
class HttpSession;

class PanelFrontEnd final : public FrontEnd {
public:
    explicit PanelFrontEnd(FrontEndContext &context)
        : context_(context),
          core_(context.core),
          buttons_(context.capabilities.buttonIds()),
          session_(randomSecret()) {}

    void start() override {
        acceptor_ = listenOn(context_.io, *context_.options.http, "web panel");
        httpLocal_ = acceptor_->local_endpoint();
        context_.log << "serve: panel on http://" << endpointText(httpLocal_) << "/" << std::endl;
        listener_ = core_.listen([this](const FleetEvent &event) { onEvent(event); });
        accept();
    }

    void stop() override;

    // Fills the response; false when the connection is to be closed
    // without an answer (a wrong token).
    bool handleHttp(const http::request<http::string_body> &request, http::response<http::string_body> &response);
    void forgetHttp(HttpSession *session) {
        if (sessions_.erase(session) > 0) --context_.connections;
    }

private:
    void accept();
    void onEvent(const FleetEvent &event);
    std::string camerasJson() const;
    std::string framesJson(std::uint64_t after) const;
    PanelClient &panelClient(const std::string &key);
    std::string noCamera(const std::string &name) const {
        std::string known;
        for (const CameraConfig &config : core_.cameras()) known += (known.empty() ? "" : ", ") + config.name;
        return "no camera '" + name.substr(0, 64) + "' (" + known + ")";
    }

    FrontEndContext &context_;
    CameraCore &core_;
    std::vector<std::string> buttons_;
    std::string session_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    tcp::endpoint httpLocal_;
    std::map<HttpSession *, std::shared_ptr<HttpSession>> sessions_;
    std::map<std::string, PanelClient> panelClients_;
    std::deque<std::pair<std::uint64_t, std::string>> frameLog_;  // number, JSON object
    std::uint64_t framesWritten_ = 0;
    std::size_t listener_ = 0;
};


// One HTTP connection of the web panel; requests one after the other.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, PanelFrontEnd &server) : stream_(std::move(socket)), server_(server) {}

    void start() { read(); }
    void close() {
        if (closed_) return;
        closed_ = true;
        boost::system::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
        server_.forgetHttp(this);
    }

private:
    void read() {
        parser_.emplace();
        parser_->body_limit(kMaxHttpBody);
        parser_->header_limit(8192);
        stream_.expires_after(kHttpIdle);
        auto self = shared_from_this();
        http::async_read(stream_, buffer_, *parser_,
                         [self](boost::system::error_code error, std::size_t) { self->onRead(error); });
    }

    void onRead(boost::system::error_code error) {
        if (closed_) return;
        if (error) {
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
        if (!server_.handleHttp(request_, response_)) {
            close();
            return;
        }
        write(!request_.keep_alive());
    }

    void write(bool last) {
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

    beast::tcp_stream stream_;
    PanelFrontEnd &server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    bool closed_ = false;

};


void PanelFrontEnd::accept() {
    acceptor_->async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error || core_.stopping()) return;
        if (context_.connections >= kMaxConnections) {
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            auto session = std::make_shared<HttpSession>(std::move(socket), *this);
            sessions_[session.get()] = session;
            ++context_.connections;
            session->start();
        }
        accept();
    });
}

void PanelFrontEnd::stop() {
    boost::system::error_code ignored;
    if (acceptor_) acceptor_->close(ignored);
    for (auto &[key, panel] : panelClients_) panel.lease->cancel();
    core_.unlisten(listener_);
}

void PanelFrontEnd::onEvent(const FleetEvent &event) {
    if (event.kind != FleetEventKind::kFrame) return;
    const std::string &name = core_.cameras()[event.camera].name;
    const std::string hex = hexBytes(event.bytes.data(), event.bytes.size());
    ++framesWritten_;
    frameLog_.emplace_back(framesWritten_, "{\"n\":" + std::to_string(framesWritten_) +
                                               ",\"camera\":" + jsonString(name) + ",\"hex\":" + jsonString(hex) +
                                               ",\"words\":" + jsonString(event.words) + "}");
    if (frameLog_.size() > kFrameLogSize) frameLog_.pop_front();
}

std::string headerValue(const http::request<http::string_body> &request, http::field field) {
    const auto found = request.find(field);
    return found == request.end() ? std::string() : std::string(found->value());
}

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
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const CameraConfig &config = cameras[i];
        out += (i ? "," : "") + std::string("{\"name\":") + jsonString(config.name) +
               ",\"address\":" + std::to_string(config.address) + ",\"presets\":[";
        for (std::size_t p = 0; p < config.presets.size(); ++p)
            out += (p ? "," : "") + std::string("{\"name\":") + jsonString(config.presets[p].first) +
                   ",\"number\":" + std::to_string(config.presets[p].second) + "}";
        out += "]}";
    }
    out += "],\"panel\":[";
    bool first = true;
    for (const PanelElement &element : context_.capabilities.elements) {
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
    out += "],\"presetRange\":" + jsonString(context_.capabilities.presetRange) + "}";
    return out;
}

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

PanelClient &PanelFrontEnd::panelClient(const std::string &key) {
    auto found = panelClients_.find(key);
    if (found != panelClients_.end()) return found->second;
    if (panelClients_.size() >= kMaxPanelClients) {
        // Pages that hold nothing are forgotten first; their next request
        // makes them new.
        for (auto it = panelClients_.begin(); it != panelClients_.end();) {
            const ClientId id = it->second.id;
            bool holds = false;
            for (std::size_t camera = 0; camera < core_.cameras().size(); ++camera) {
                for (Motion motion : {Motion::kPanTiltZoom, Motion::kLensA, Motion::kLensB})
                    holds = holds || core_.owner(camera, motion) == id;
            }
            if (!holds) core_.leave(id, "a page forgotten");
            it = holds ? std::next(it) : panelClients_.erase(it);
        }
        if (panelClients_.size() >= kMaxPanelClients) throw ProtocolError("too many pages");
    }
    PanelClient &client = panelClients_[key];
    client.id = core_.join("a page of the panel");
    client.lease = std::make_unique<asio::steady_timer>(context_.io);
    return client;
}

bool PanelFrontEnd::handleHttp(const http::request<http::string_body> &request,
                        http::response<http::string_body> &response) {
    response.version(request.version());
    response.keep_alive(request.keep_alive());
    const std::string target(request.target());
    const std::string path = target.substr(0, target.find('?'));
    const bool isPost = request.method() == http::verb::post;

    // Another web site must not drive the cameras through an operator's
    // browser: state-changing requests come from this page's own origin,
    // addressed to this server by a name it knows.
    if (isPost) {
        const std::string host = headerValue(request, http::field::host);
        const std::string origin = headerValue(request, http::field::origin);
        const std::string local = endpointText(httpLocal_);
        const std::string port = std::to_string(httpLocal_.port());
        const bool knownHost = !context_.options.token.empty() || host == local || host == "localhost:" + port ||
                               host == "127.0.0.1:" + port || host == "[::1]:" + port;
        if (!knownHost) {
            answerError(response, http::status::forbidden, "unknown Host");
            return true;
        }
        if (!origin.empty() && origin != "http://" + host) {
            answerError(response, http::status::forbidden, "request from another origin");
            return true;
        }
        if (headerValue(request, http::field::content_type).rfind("application/json", 0) != 0) {
            answerError(response, http::status::unsupported_media_type, "send application/json");
            return true;
        }
    }

    if (request.method() == http::verb::get) {
        for (const WebAsset &asset : webAssets()) {
            if (path == asset.path) {
                answer(response, http::status::ok, asset.type, asset.content);
                return true;
            }
        }
    }

    if (path == "/api/login" && isPost) {
        if (context_.options.token.empty()) {
            answerJson(response, http::status::ok, "{\"ok\":true}");
            return true;
        }
        std::string given;
        try {
            boost::property_tree::ptree tree;
            std::istringstream body(request.body());
            boost::property_tree::read_json(body, tree);
            given = tree.get<std::string>("token", "");
        } catch (const std::exception &) {
            return false;
        }
        if (!sameToken(given, context_.options.token)) return false;
        answerJson(response, http::status::ok, "{\"ok\":true}");
        response.set(http::field::set_cookie,
                     std::string(kSessionCookie) + "=" + session_ + "; HttpOnly; SameSite=Strict; Path=/");
        return true;
    }

    if (path.rfind("/api/", 0) != 0) {
        answerError(response, http::status::not_found, "no such page");
        return true;
    }

    if (!context_.options.token.empty()) {
        const std::string authorization = headerValue(request, http::field::authorization);
        const std::string cookie = cookieValue(headerValue(request, http::field::cookie), kSessionCookie);
        if (!authorization.empty()) {
            if (authorization.rfind("Bearer ", 0) != 0 || !sameToken(authorization.substr(7), context_.options.token))
                return false;
        } else if (!cookie.empty()) {
            if (!sameToken(cookie, session_)) return false;
        } else {
            answerError(response, http::status::unauthorized, "log in first");
            response.set(http::field::www_authenticate, "Bearer");
            return true;
        }
    }

    try {
        if (path == "/api/cameras" && request.method() == http::verb::get) {
            answerJson(response, http::status::ok, camerasJson());
            return true;
        }
        if (path == "/api/frames" && request.method() == http::verb::get) {
            std::uint64_t after = 0;
            const std::size_t at = target.find("after=");
            if (at != std::string::npos) {
                const std::string_view text = std::string_view(target).substr(at + 6);
                const IntegerText read = readInteger(text.substr(0, text.find('&')), 0,
                                                     std::numeric_limits<std::int64_t>::max(), false);
                if (read.status != IntegerText::kOk) throw ProtocolError("after must be a number");
                after = static_cast<std::uint64_t>(read.value);
            }
            answerJson(response, http::status::ok, framesJson(after));
            return true;
        }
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
        const std::string key = tree.get<std::string>("client", "");
        if (key.empty() || key.size() > 64) throw ProtocolError("client: an id of 1 to 64 characters");
        PanelClient &client = panelClient(key);
        const ClientId id = client.id;
        client.lease->expires_after(kPanelLease);
        client.lease->async_wait([this, id](boost::system::error_code error) {
            if (!error) core_.stopOwnedBy(id, "the page's hold lapsed");
        });
        if (path == "/api/stop") {
            core_.stopOwnedBy(id, "the page let go");
        } else if (path == "/api/action") {
            if (!core_.lineUp()) throw ProtocolError("the line is lost");
            const std::string name = tree.get<std::string>("camera", "");
            const std::optional<std::size_t> camera = core_.findCamera(name);
            if (!camera) throw ProtocolError(noCamera(name));
            const std::string text = tree.get<std::string>("action", "");
            if (text.size() > kMaxCommandLine) throw ProtocolError("action too long");
            Request words = parseRequest("@x " + text);
            const Action action = resolveAction(core_.cameras()[*camera], words.words, buttons_);
            const Outcome outcome = core_.act(id, *camera, intentOf(action));
            if (!outcome)
                throw ProtocolError(outcome.refusal == Refusal::kDriverRefused ? action.text + ": " + outcome.error
                                                                                : outcome.error);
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

std::unique_ptr<FrontEnd> makePanelFrontEnd(FrontEndContext &context) {
    if (!context.options.http) return nullptr;
    return std::make_unique<PanelFrontEnd>(context);
}

}  // namespace jvc::ptzhost::serve
