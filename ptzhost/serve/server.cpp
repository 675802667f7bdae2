// One io_context for everything: the listeners, every client, the lease
// timers, the pacing timer and the signals. No thread, no lock; each driver
// instance is called from this loop only, so calls never overlap.
#include "server.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "control_protocol.h"
#include "errors.h"
#include "frame_decoder.h"
#include "line_scheduler.h"
#include "web_assets.h"

namespace jvc::ptzhost::serve {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::size_t kMaxClients = 64;
constexpr std::size_t kMaxPendingOutput = 1 << 20;  // a subscriber this far behind is dropped
constexpr std::size_t kMaxHttpBody = 16384;
constexpr std::size_t kFrameLogSize = 256;
constexpr std::size_t kMaxPanelClients = 256;
constexpr auto kPanelLease = std::chrono::milliseconds(600);  // the page renews every 200 ms
constexpr auto kHttpIdle = std::chrono::seconds(30);
constexpr const char *kSessionCookie = "ptzhost_session";

using ClientId = std::uint64_t;

std::string jsonText(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

std::string randomSecret() {
    std::random_device device;
    std::string secret;
    static const char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) secret += kDigits[device() & 0x0F];
    return secret;
}

std::string endpointText(const tcp::endpoint &endpoint) {
    const asio::ip::address address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

bool isArrow(const std::string &id) { return id == "NORTH" || id == "SOUTH" || id == "EAST" || id == "WEST"; }

class Server;

// One camera: its driver instance and who set each of its motions going.
struct CameraRuntime {
    CameraConfig config;
    Server *server = nullptr;
    std::size_t index = 0;
    DriverInstance *instance = nullptr;
    ClientId panTiltOwner = 0;  // pan, tilt and zoom: morldll_movePtz and the arrows
    ClientId lensAOwner = 0;
    ClientId lensBOwner = 0;
    // Per motion axis, while the line is lost: whether a frame of it was
    // dropped, and the stop that was dropped last when a stop was the last
    // (the driver then thinks the camera stopped, and would send nothing).
    bool owed[kMotionAxes] = {};
    std::optional<std::vector<std::uint8_t>> owedStop[kMotionAxes];
};

class ControlClient;
class HttpSession;

// A page of the web panel, known by the id it sends; its motions are held
// by a lease that every request renews.
struct PanelClient {
    ClientId id = 0;
    std::unique_ptr<asio::steady_timer> lease;
};

class Server {
public:
    Server(asio::io_context &io, const ServeOptions &options, const DriverApi &api,
           const Capabilities &capabilities, ServeLine &line, std::ostream &log)
        : io_(io),
          options_(options),
          api_(api),
          capabilities_(capabilities),
          line_(line),
          log_(log),
          scheduler_(announcedLineSettings(capabilities), options.cameras.size()),
          pacer_(io),
          signals_(io, SIGINT, SIGTERM),
          buttons_(capabilities.buttonIds()),
          session_(randomSecret()) {}

    ~Server() {
        line_.unwatch();
        releaseInstances();
    }

    void start();
    int exitCode() const { return exitCode_; }

    // A handler failed in a way nobody expected: stop what moves, then end
    // with status 1.
    void failed(const std::string &why);

    // For the clients.
    ClientId newClientId() { return ++lastClientId_; }
    bool acceptsClients() const { return !stopping_; }
    const std::string &token() const { return options_.token; }
    const std::string &sessionSecret() const { return session_; }
    std::string handleCommand(ClientId client, const Request &request, ControlClient &from);
    void clientEnded(ClientId client, const std::string &why);
    void stopOwnedBy(ClientId client, const std::string &why);
    void forget(ControlClient *client) { controlClients_.erase(client); }
    void forgetHttp(HttpSession *session) { httpSessions_.erase(session); }
    std::size_t clientCount() const { return controlClients_.size() + httpSessions_.size(); }

    // The web panel: fills the response; false when the connection is to
    // be closed without an answer (a wrong token).
    bool handleHttp(const http::request<http::string_body> &request,
                    http::response<http::string_body> &response);

private:
    static std::int32_t MORLDLL_CALL transmit(void *context, const std::uint8_t *bytes, std::int32_t length);
    std::size_t findCamera(const std::string &name) const;
    void perform(ClientId client, std::size_t camera, const Action &action);
    void releaseLater(ClientId client, std::size_t camera, const std::string &id, std::int32_t ms);
    void stopCamera(CameraRuntime &camera, bool panTilt, bool lensA, bool lensB);
    void pump();
    void writeFrame(const ScheduledFrame &frame);
    void beginStop(const std::string &why);
    void onLineEvent(LineEvent event, const std::string &why);
    void dropped(const ScheduledFrame &frame);
    void refuseWhileLost() const;
    void finishWhenDrained();
    void releaseInstances();
    void acceptControl();
    void acceptHttp();
    std::string camerasJson() const;
    std::string framesJson(std::uint64_t after) const;
    PanelClient &panelClient(const std::string &key);
    std::string movingCameras() const;

    asio::io_context &io_;
    const ServeOptions &options_;
    const DriverApi &api_;
    const Capabilities &capabilities_;
    ServeLine &line_;
    std::ostream &log_;
    LineScheduler scheduler_;
    asio::steady_timer pacer_;
    bool pacerArmed_ = false;
    asio::signal_set signals_;
    std::vector<std::string> buttons_;
    std::string session_;
    std::vector<std::unique_ptr<CameraRuntime>> cameras_;
    std::unique_ptr<tcp::acceptor> control_;
    std::unique_ptr<tcp::acceptor> http_;
    tcp::endpoint httpLocal_;
    std::map<ControlClient *, std::shared_ptr<ControlClient>> controlClients_;
    std::set<HttpSession *> httpSessions_;
    std::map<std::string, PanelClient> panelClients_;
    std::deque<std::pair<std::uint64_t, std::string>> frameLog_;  // number, JSON object
    std::uint64_t framesWritten_ = 0;
    ClientId lastClientId_ = 0;
    bool stopping_ = false;
    bool released_ = false;
    bool lineLost_ = false;
    int exitCode_ = 0;
    int failures_ = 0;

    friend class ControlClient;
};

// One connection of the control protocol.
class ControlClient : public std::enable_shared_from_this<ControlClient> {
public:
    ControlClient(tcp::socket socket, Server &server)
        : socket_(std::move(socket)),
          server_(server),
          id_(server.newClientId()),
          lease_(socket_.get_executor()) {}

    void start() { read(); }
    void refuse(const std::string &why) {
        send("error: " + why);
        refusing_ = true;
    }
    void send(const std::string &line) {
        if (closed_) return;
        if (pendingBytes_ > kMaxPendingOutput) {
            close("it fell too far behind reading");
            return;
        }
        output_.push_back(line + "\n");
        pendingBytes_ += line.size() + 1;
        if (!writing_) write();
    }
    bool subscribed() const { return subscribed_; }
    void subscribe() { subscribed_ = true; }
    void setLease(std::int32_t ms) {
        leaseMs_ = ms;
        renewLease();
    }
    void close(const std::string &why) {
        if (closed_) return;
        closed_ = true;
        lease_.cancel();
        boost::system::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_both, ignored);
        socket_.close(ignored);
        server_.clientEnded(id_, "control client " + std::to_string(id_) + " " + why);
        server_.forget(this);
    }

private:
    void read() {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(buffer_), [self](boost::system::error_code error,
                                                              std::size_t n) { self->onRead(error, n); });
    }

    void onRead(boost::system::error_code error, std::size_t n) {
        if (closed_) return;
        if (error) {
            close(error == asio::error::eof ? "disconnected" : "lost: " + error.message());
            return;
        }
        for (std::size_t i = 0; i < n && !closed_; ++i) {
            const char c = buffer_[i];
            if (c == '\n') {
                if (discarding_) {
                    discarding_ = false;
                } else {
                    handleLine(line_);
                }
                line_.clear();
            } else if (!discarding_) {
                line_ += c;
                if (line_.size() > kMaxCommandLine + 1) {
                    line_.clear();
                    discarding_ = true;
                    if (!authenticated()) {
                        close("sent no token");
                        return;
                    }
                    send("error: line longer than " + std::to_string(kMaxCommandLine) + " bytes");
                }
            }
        }
        if (!closed_) read();
    }

    bool authenticated() const { return authenticated_ || server_.token().empty(); }

    void handleLine(const std::string &text) {
        Request request;
        try {
            request = parseRequest(text);
        } catch (const ProtocolError &e) {
            if (!authenticated()) {
                close("sent no token");
                return;
            }
            send(std::string("error: ") + e.what());
            return;
        }
        if (!authenticated()) {
            if (request.kind != RequestKind::kAuth || !sameToken(request.token, server_.token())) {
                close("gave a wrong token");
                return;
            }
            authenticated_ = true;
            send("ok");
            return;
        }
        renewLease();
        send(server_.handleCommand(id_, request, *this));
    }

    void renewLease() {
        lease_.cancel();
        if (leaseMs_ <= 0 || closed_) return;
        lease_.expires_after(std::chrono::milliseconds(leaseMs_));
        std::weak_ptr<ControlClient> weak = shared_from_this();
        lease_.async_wait([weak](boost::system::error_code error) {
            auto self = weak.lock();
            if (error || !self || self->closed_) return;
            self->server_.stopOwnedBy(self->id_,
                                      "the lease of control client " + std::to_string(self->id_) + " lapsed");
        });
    }

    void write() {
        writing_ = true;
        auto self = shared_from_this();
        asio::async_write(socket_, asio::buffer(output_.front()),
                          [self](boost::system::error_code error, std::size_t) {
                              self->writing_ = false;
                              if (self->closed_) return;
                              if (error) {
                                  self->close("lost: " + error.message());
                                  return;
                              }
                              self->pendingBytes_ -= self->output_.front().size();
                              self->output_.pop_front();
                              if (!self->output_.empty()) {
                                  self->write();
                              } else if (self->refusing_) {
                                  self->close("was refused");
                              }
                          });
    }

    tcp::socket socket_;
    Server &server_;
    ClientId id_;
    asio::steady_timer lease_;
    std::int32_t leaseMs_ = 0;
    std::array<char, 2048> buffer_{};
    std::string line_;
    bool discarding_ = false;
    bool authenticated_ = false;
    bool subscribed_ = false;
    bool closed_ = false;
    bool writing_ = false;
    bool refusing_ = false;
    std::deque<std::string> output_;
    std::size_t pendingBytes_ = 0;
};

// One HTTP connection of the web panel; requests one after the other.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    HttpSession(tcp::socket socket, Server &server) : stream_(std::move(socket)), server_(server) {}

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
    Server &server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    http::request<http::string_body> request_;
    http::response<http::string_body> response_;
    bool closed_ = false;

    friend class Server;
};

std::int32_t MORLDLL_CALL Server::transmit(void *context, const std::uint8_t *bytes, std::int32_t length) {
    auto *camera = static_cast<CameraRuntime *>(context);
    if (camera == nullptr || bytes == nullptr || length <= 0) return -1;
    try {
        camera->server->scheduler_.submit(camera->index, bytes, static_cast<std::size_t>(length));
        return 0;
    } catch (...) {
        return -1;
    }
}

void Server::start() {
    for (std::size_t i = 0; i < options_.cameras.size(); ++i) {
        auto camera = std::make_unique<CameraRuntime>();
        camera->config = options_.cameras[i];
        camera->server = this;
        camera->index = i;
        const std::string parameters =
            "<parameter name='address'>" + std::to_string(camera->config.address) + "</parameter>";
        camera->instance = api_.init(camera.get(), nullptr, parameters.c_str(), &Server::transmit, nullptr);
        if (camera->instance == nullptr)
            throw HostError("the driver created no instance for camera " + camera->config.name);
        cameras_.push_back(std::move(camera));
    }

    auto open = [this](const Endpoint &endpoint, const char *what) {
        boost::system::error_code error;
        const tcp::endpoint where(asio::ip::make_address(endpoint.host), endpoint.port);
        auto acceptor = std::make_unique<tcp::acceptor>(io_);
        acceptor->open(where.protocol(), error);
        if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
        if (!error) acceptor->bind(where, error);
        if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
        if (error)
            throw HostError(std::string("cannot listen for the ") + what + " on " + endpointText(where) +
                            ": " + error.message());
        return acceptor;
    };
    if (options_.listen) {
        control_ = open(*options_.listen, "control protocol");
        log_ << "serve: control on " << endpointText(control_->local_endpoint()) << std::endl;
        acceptControl();
    }
    if (options_.http) {
        http_ = open(*options_.http, "web panel");
        httpLocal_ = http_->local_endpoint();
        log_ << "serve: panel on http://" << endpointText(httpLocal_) << "/" << std::endl;
        acceptHttp();
    }
    line_.watch(io_, [this](LineEvent event, const std::string &why) { onLineEvent(event, why); });
    signals_.async_wait([this](boost::system::error_code error, int number) {
        if (!error) beginStop(number == SIGINT ? "SIGINT" : "SIGTERM");
    });
}

void Server::acceptControl() {
    control_->async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error || stopping_) return;
        auto client = std::make_shared<ControlClient>(std::move(socket), *this);
        controlClients_[client.get()] = client;
        if (clientCount() > kMaxClients) {
            client->refuse("too many clients (at most " + std::to_string(kMaxClients) + ")");
        } else {
            client->start();
        }
        acceptControl();
    });
}

void Server::acceptHttp() {
    http_->async_accept([this](boost::system::error_code error, tcp::socket socket) {
        if (error || stopping_) return;
        if (clientCount() >= kMaxClients) {
            boost::system::error_code ignored;
            socket.close(ignored);
        } else {
            auto session = std::make_shared<HttpSession>(std::move(socket), *this);
            httpSessions_.insert(session.get());
            session->start();
        }
        acceptHttp();
    });
}

std::size_t Server::findCamera(const std::string &name) const {
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        if (cameras_[i]->config.name == name) return i;
    }
    std::string known;
    for (const auto &camera : cameras_) known += (known.empty() ? "" : ", ") + camera->config.name;
    throw ProtocolError("no camera '" + name.substr(0, 64) + "' (" + known + ")");
}

std::string Server::handleCommand(ClientId client, const Request &request, ControlClient &from) {
    try {
        switch (request.kind) {
        case RequestKind::kAction: {
            if (stopping_) throw ProtocolError("the server is stopping");
            refuseWhileLost();
            const std::size_t camera = findCamera(request.camera);
            perform(client, camera, resolveAction(cameras_[camera]->config, request.words, buttons_));
            return "ok";
        }
        case RequestKind::kCameras:
            for (const auto &camera : cameras_)
                from.send(camera->config.name + " " + std::to_string(camera->config.address));
            return "ok";
        case RequestKind::kLease: from.setLease(request.milliseconds); return "ok";
        case RequestKind::kPing: return "ok";
        case RequestKind::kSubscribe: from.subscribe(); return "ok";
        case RequestKind::kAuth:
            throw ProtocolError(token().empty() ? "this server asks for no token" : "already authenticated");
        }
    } catch (const ProtocolError &e) {
        return std::string("error: ") + e.what();
    }
    return "error: unknown request";
}

// Every motion a client starts is written down as its own; whoever sets an
// axis back to rest clears it.
void Server::perform(ClientId client, std::size_t index, const Action &action) {
    CameraRuntime &camera = *cameras_[index];
    switch (action.kind) {
    case ActionKind::kMove:
        api_.movePtz(camera.instance, action.pan, action.tilt, action.zoom);
        camera.panTiltOwner = (action.pan != 0 || action.tilt != 0 || action.zoom != 0) ? client : 0;
        break;
    case ActionKind::kExecute: {
        const std::int32_t result = api_.execute(camera.instance, action.code, action.value);
        if (result != MORLDLL_OK) {
            pump();
            throw ProtocolError(action.text + ": the driver refused it: " + executeResultWords(result));
        }
        if (action.code == MORLDLL_CMD_LENS_A) camera.lensAOwner = action.value != 0 ? client : 0;
        if (action.code == MORLDLL_CMD_LENS_B) camera.lensBOwner = action.value != 0 ? client : 0;
        break;
    }
    case ActionKind::kPress:
        api_.handleEvent(camera.instance, action.id.c_str(), "press");
        if (isArrow(action.id)) camera.panTiltOwner = client;
        break;
    case ActionKind::kRelease:
        api_.handleEvent(camera.instance, action.id.c_str(), "release");
        if (isArrow(action.id)) camera.panTiltOwner = 0;
        break;
    case ActionKind::kTap:
        api_.handleEvent(camera.instance, action.id.c_str(), "press");
        if (isArrow(action.id)) camera.panTiltOwner = client;
        releaseLater(client, index, action.id, action.milliseconds);
        break;
    case ActionKind::kInfo:
    case ActionKind::kWait: throw ProtocolError("not an action for a camera");
    }
    pump();
}

void Server::releaseLater(ClientId client, std::size_t index, const std::string &id, std::int32_t ms) {
    auto timer = std::make_shared<asio::steady_timer>(io_, std::chrono::milliseconds(ms));
    timer->async_wait([this, timer, client, index, id](boost::system::error_code error) {
        if (error || stopping_) return;
        CameraRuntime &camera = *cameras_[index];
        // An arrow another client took over in the meantime is left to it.
        if (isArrow(id) && camera.panTiltOwner != client) return;
        api_.handleEvent(camera.instance, id.c_str(), "release");
        if (isArrow(id)) camera.panTiltOwner = 0;
        pump();
    });
}

void Server::stopCamera(CameraRuntime &camera, bool panTilt, bool lensA, bool lensB) {
    if (panTilt) {
        api_.movePtz(camera.instance, 0, 0, 0);
        camera.panTiltOwner = 0;
    }
    if (lensA) {
        api_.execute(camera.instance, MORLDLL_CMD_LENS_A, 0);
        camera.lensAOwner = 0;
    }
    if (lensB) {
        api_.execute(camera.instance, MORLDLL_CMD_LENS_B, 0);
        camera.lensBOwner = 0;
    }
}

void Server::stopOwnedBy(ClientId client, const std::string &why) {
    std::string stopped;
    for (auto &camera : cameras_) {
        const bool panTilt = camera->panTiltOwner == client;
        const bool lensA = camera->lensAOwner == client;
        const bool lensB = camera->lensBOwner == client;
        if (!panTilt && !lensA && !lensB) continue;
        stopCamera(*camera, panTilt, lensA, lensB);
        stopped += (stopped.empty() ? "" : ", ") + camera->config.name;
    }
    if (stopped.empty()) return;
    log_ << "serve: " << why << ": stopping " << stopped << std::endl;
    pump();
}

void Server::clientEnded(ClientId client, const std::string &why) { stopOwnedBy(client, why); }

std::string Server::movingCameras() const {
    std::string moving;
    for (const auto &camera : cameras_) {
        if (camera->panTiltOwner || camera->lensAOwner || camera->lensBOwner)
            moving += (moving.empty() ? "" : ", ") + camera->config.name;
    }
    return moving;
}

void Server::pump() {
    if (released_) return;
    const SchedulerTime now = SchedulerClock::now();
    if (auto frame = scheduler_.next(now)) writeFrame(*frame);
    if (released_) return;
    if (scheduler_.pending()) {
        if (!pacerArmed_) {
            pacerArmed_ = true;
            pacer_.expires_at(scheduler_.freeAt());
            pacer_.async_wait([this](boost::system::error_code error) {
                pacerArmed_ = false;
                if (!error) pump();
            });
        }
    } else if (stopping_) {
        finishWhenDrained();
    }
}

void Server::writeFrame(const ScheduledFrame &frame) {
    try {
        if (!line_.write(frame.bytes.data(), frame.bytes.size())) {
            dropped(frame);
            return;
        }
    } catch (const std::exception &e) {
        const std::string moving = movingCameras();
        log_ << "ptzhost: serve: " << e.what() << "; no stop could be sent"
             << (moving.empty() ? std::string() : ", these cameras may still be moving: " + moving)
             << std::endl;
        exitCode_ = 1;
        releaseInstances();
        io_.stop();
        return;
    }
    const std::string &name = cameras_[frame.camera]->config.name;
    const std::string hex = hexBytes(frame.bytes.data(), frame.bytes.size());
    const std::string words = decodeFrame(frame.bytes.data(), frame.bytes.size()).words;
    ++framesWritten_;
    frameLog_.emplace_back(framesWritten_, "{\"n\":" + std::to_string(framesWritten_) +
                                               ",\"camera\":" + jsonText(name) + ",\"hex\":" + jsonText(hex) +
                                               ",\"words\":" + jsonText(words) + "}");
    if (frameLog_.size() > kFrameLogSize) frameLog_.pop_front();
    const std::string line = "frame " + name + " " + hex + "  " + words;
    std::vector<std::shared_ptr<ControlClient>> subscribers;
    for (auto &[pointer, client] : controlClients_) {
        if (client->subscribed()) subscribers.push_back(client);
    }
    for (auto &client : subscribers) client->send(line);
}

// SIGINT or SIGTERM: no new work, the stops for every camera left moving
// go out first, then the instances are released and the loop ends.
void Server::beginStop(const std::string &name) {
    if (stopping_) return;
    stopping_ = true;
    signals_.cancel();
    const std::string moving = movingCameras();
    for (auto &camera : cameras_) stopCamera(*camera, true, camera->lensAOwner != 0, camera->lensBOwner != 0);
    log_ << "serve: " << name << ": "
         << (moving.empty() ? std::string("no camera was moving") : "stopping " + moving) << std::endl;
    boost::system::error_code ignored;
    if (control_) control_->close(ignored);
    if (http_) http_->close(ignored);
    std::vector<std::shared_ptr<ControlClient>> clients;
    for (auto &[pointer, client] : controlClients_) clients.push_back(client);
    for (auto &client : clients) client->close("closed: the server is stopping");
    for (auto &[key, panel] : panelClients_) panel.lease->cancel();
    pump();
}

void Server::refuseWhileLost() const {
    if (lineLost_) throw ProtocolError("the line is lost");
}

// A frame the line did not take never reaches the camera, neither now nor
// later: what it owes the camera is written down for when the line is back.
void Server::dropped(const ScheduledFrame &frame) {
    lineLost_ = true;
    scheduler_.notWritten(frame);
    const FrameKind kind = classifyFrame(frame.bytes.data(), frame.bytes.size());
    if (kind.axis == FrameAxis::kDiscrete) return;
    CameraRuntime &camera = *cameras_[frame.camera];
    const auto axis = static_cast<std::size_t>(kind.axis);
    camera.owed[axis] = true;
    if (kind.stop) {
        camera.owedStop[axis] = frame.bytes;
    } else {
        // The driver thinks it moves, and stopping it sends its own stop.
        camera.owedStop[axis].reset();
    }
}

// The camera may have missed stops while the line was gone: every motion
// still owned is stopped (its owner has to start it again), and so is
// every axis a frame was dropped for, the stop first of all.
void Server::onLineEvent(LineEvent event, const std::string &why) {
    if (event == LineEvent::kLost) {
        lineLost_ = true;
        return;
    }
    if (event == LineEvent::kGone) {
        if (released_) return;
        lineLost_ = true;
        const std::string moving = movingCameras();
        // The stops are handed to the line all the same, in case; it takes
        // none of them.
        for (auto &camera : cameras_)
            stopCamera(*camera, camera->panTiltOwner != 0, camera->lensAOwner != 0, camera->lensBOwner != 0);
        while (scheduler_.pending()) {
            const auto frame = scheduler_.next(std::max(SchedulerClock::now(), scheduler_.freeAt()));
            if (!frame) break;
            try {
                line_.write(frame->bytes.data(), frame->bytes.size());
            } catch (const std::exception &) {
                // Gone as well.
            }
        }
        log_ << "ptzhost: serve: line lost: " << why
             << (moving.empty()
                     ? std::string("; no camera was moving")
                     : "; the stops could not be sent, these cameras may still be moving: " + moving)
             << std::endl;
        exitCode_ = 1;
        releaseInstances();
        io_.stop();
        return;
    }
    lineLost_ = false;
    std::string stopping;
    for (auto &camera : cameras_) {
        const bool owesPanTilt = camera->owed[static_cast<std::size_t>(FrameAxis::kPanTilt)] ||
                                 camera->owed[static_cast<std::size_t>(FrameAxis::kZoom)];
        const bool owesLensA = camera->owed[static_cast<std::size_t>(FrameAxis::kLensA)];
        const bool owesLensB = camera->owed[static_cast<std::size_t>(FrameAxis::kLensB)];
        const bool panTilt = camera->panTiltOwner != 0 || owesPanTilt;
        const bool lensA = camera->lensAOwner != 0 || owesLensA;
        const bool lensB = camera->lensBOwner != 0 || owesLensB;
        if (!panTilt && !lensA && !lensB) continue;
        stopping += (stopping.empty() ? "" : ", ") + camera->config.name;
        stopCamera(*camera, panTilt, lensA, lensB);
        for (std::size_t axis = 0; axis < kMotionAxes; ++axis) {
            if (camera->owedStop[axis])
                scheduler_.submit(camera->index, camera->owedStop[axis]->data(),
                                  camera->owedStop[axis]->size());
            camera->owedStop[axis].reset();
            camera->owed[axis] = false;
        }
    }
    log_ << "serve: line back: "
         << (stopping.empty() ? std::string("no camera was moving") : "stopping " + stopping) << std::endl;
    pump();
}

void Server::failed(const std::string &why) {
    log_ << "ptzhost: serve: " << why << std::endl;
    exitCode_ = 1;
    // Failures that keep coming leave nothing to trust: the run ends.
    constexpr int kMaxFailures = 3;
    if (++failures_ >= kMaxFailures) {
        const std::string moving = movingCameras();
        log_ << "ptzhost: serve: giving up"
             << (moving.empty() ? std::string() : "; these cameras may still be moving: " + moving)
             << std::endl;
        releaseInstances();
        io_.stop();
        return;
    }
    beginStop("after that failure");
}

void Server::finishWhenDrained() {
    const SchedulerTime now = SchedulerClock::now();
    if (now < scheduler_.freeAt()) {
        if (pacerArmed_) return;
        pacerArmed_ = true;
        pacer_.expires_at(scheduler_.freeAt());
        pacer_.async_wait([this](boost::system::error_code) {
            pacerArmed_ = false;
            finishWhenDrained();
        });
        return;
    }
    releaseInstances();
    if (lineLost_) {
        log_ << "ptzhost: serve: the line is lost: the stops could not be sent; every camera released"
             << std::endl;
        exitCode_ = 1;
    } else {
        log_ << "serve: stops on the wire; every camera released" << std::endl;
    }
    io_.stop();
}

void Server::releaseInstances() {
    if (released_) return;
    released_ = true;
    for (auto &camera : cameras_) {
        if (camera->instance != nullptr) api_.release(camera->instance);
        camera->instance = nullptr;
    }
}

// --- the web panel -----------------------------------------------------

namespace {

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
    answerJson(response, status, "{\"error\":" + jsonText(why) + "}");
}

}  // namespace

std::string Server::camerasJson() const {
    std::string out = "{\"cameras\":[";
    for (std::size_t i = 0; i < cameras_.size(); ++i) {
        const CameraConfig &config = cameras_[i]->config;
        out += (i ? "," : "") + std::string("{\"name\":") + jsonText(config.name) +
               ",\"address\":" + std::to_string(config.address) + ",\"presets\":[";
        for (std::size_t p = 0; p < config.presets.size(); ++p)
            out += (p ? "," : "") + std::string("{\"name\":") + jsonText(config.presets[p].first) +
                   ",\"number\":" + std::to_string(config.presets[p].second) + "}";
        out += "]}";
    }
    out += "],\"panel\":[";
    bool first = true;
    for (const PanelElement &element : capabilities_.elements) {
        if (element.type != "button" || !element.position) continue;
        out += (first ? "" : ",") + std::string("{\"id\":") + jsonText(element.id) +
               ",\"label\":" + jsonText(element.label) + ",\"icon\":" + jsonText(element.icon) +
               ",\"x\":" + std::to_string(element.position->first) +
               ",\"y\":" + std::to_string(element.position->second) + "}";
        first = false;
    }
    out += "],\"presetRange\":" + jsonText(capabilities_.presetRange) + "}";
    return out;
}

std::string Server::framesJson(std::uint64_t after) const {
    std::string out = "{\"next\":" + std::to_string(framesWritten_) + ",\"frames\":[";
    bool first = true;
    for (const auto &[number, json] : frameLog_) {
        if (number <= after) continue;
        out += (first ? "" : ",") + json;
        first = false;
    }
    return out + "]}";
}

PanelClient &Server::panelClient(const std::string &key) {
    auto found = panelClients_.find(key);
    if (found != panelClients_.end()) return found->second;
    if (panelClients_.size() >= kMaxPanelClients) {
        // Pages that hold nothing are forgotten first; their next request
        // makes them new.
        for (auto it = panelClients_.begin(); it != panelClients_.end();) {
            const ClientId id = it->second.id;
            bool holds = false;
            for (const auto &camera : cameras_)
                holds = holds || camera->panTiltOwner == id || camera->lensAOwner == id ||
                        camera->lensBOwner == id;
            it = holds ? std::next(it) : panelClients_.erase(it);
        }
        if (panelClients_.size() >= kMaxPanelClients) throw ProtocolError("too many pages");
    }
    PanelClient &client = panelClients_[key];
    client.id = newClientId();
    client.lease = std::make_unique<asio::steady_timer>(io_);
    return client;
}

bool Server::handleHttp(const http::request<http::string_body> &request,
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
        const bool knownHost = !options_.token.empty() || host == local || host == "localhost:" + port ||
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
        if (options_.token.empty()) {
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
        if (!sameToken(given, options_.token)) return false;
        answerJson(response, http::status::ok, "{\"ok\":true}");
        response.set(http::field::set_cookie,
                     std::string(kSessionCookie) + "=" + session_ + "; HttpOnly; SameSite=Strict; Path=/");
        return true;
    }

    if (path.rfind("/api/", 0) != 0) {
        answerError(response, http::status::not_found, "no such page");
        return true;
    }

    if (!options_.token.empty()) {
        const std::string authorization = headerValue(request, http::field::authorization);
        const std::string cookie = cookieValue(headerValue(request, http::field::cookie), kSessionCookie);
        if (!authorization.empty()) {
            if (authorization.rfind("Bearer ", 0) != 0 || !sameToken(authorization.substr(7), options_.token))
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
                try {
                    after = std::stoull(target.substr(at + 6));
                } catch (const std::exception &) {
                    throw ProtocolError("after must be a number");
                }
            }
            answerJson(response, http::status::ok, framesJson(after));
            return true;
        }
        if (!isPost || (path != "/api/action" && path != "/api/renew" && path != "/api/stop")) {
            answerError(response, http::status::not_found, "no such request");
            return true;
        }
        if (stopping_) throw ProtocolError("the server is stopping");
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
            if (!error) stopOwnedBy(id, "the page's hold lapsed");
        });
        if (path == "/api/stop") {
            stopOwnedBy(id, "the page let go");
        } else if (path == "/api/action") {
            refuseWhileLost();
            const std::size_t camera = findCamera(tree.get<std::string>("camera", ""));
            const std::string text = tree.get<std::string>("action", "");
            if (text.size() > kMaxCommandLine) throw ProtocolError("action too long");
            Request words = parseRequest("@x " + text);
            perform(id, camera, resolveAction(cameras_[camera]->config, words.words, buttons_));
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

int runServer(const ServeOptions &options, const DriverApi &api, const Capabilities &capabilities,
              ServeLine &line, std::ostream &log) {
    asio::io_context io;
    Server server(io, options, api, capabilities, line, log);
    server.start();
    for (;;) {
        try {
            io.run();
            break;
        } catch (const std::exception &e) {
            server.failed(e.what());
        } catch (...) {
            server.failed("stopped by an unexpected failure");
        }
    }
    return server.exitCode();
}

}  // namespace jvc::ptzhost::serve
