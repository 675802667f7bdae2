#include "control_front_end.h"

#include <array>
#include <deque>
#include <map>
#include <string_view>

#include <boost/asio.hpp>

#include "control_protocol.h"
#include "endpoint_text.h"
#include "errors.h"
#include "frame_decoder.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t kMaxPendingOutput = 1 << 20;  // a subscriber this far behind is dropped
constexpr auto kLinger = std::chrono::seconds(5);   // for the last replies of a client that ends

class ControlFrontEnd;

// One connection of the control protocol.
class ControlClient : public std::enable_shared_from_this<ControlClient> {
public:
    ControlClient(tcp::socket socket, ControlFrontEnd &frontEnd);

    void start() { read(); }
    void refuse(const std::string &why) {
        send("error: " + why);
        endAfterReplies("was refused");
    }
    void send(const std::string &line) {
        if (closed_) return;
        if (pendingBytes_ > kMaxPendingOutput) {
            close("fell too far behind reading");
            return;
        }
        output_.push_back(line + "\n");
        pendingBytes_ += line.size() + 1;
        if (!writing_) write();
    }
    // An event line for a subscriber: after the reply of the command being
    // carried out, when it is what caused it.
    void event(const std::string &line) {
        if (!subscribed_ || ending_) return;
        if (inCommand_) {
            deferred_.push_back(line);
        } else {
            send(line);
        }
    }
    void close(const std::string &why);
    // No more input is read; what was read is answered, then the
    // connection closes. The client leaves the core at once.
    void endAfterReplies(const std::string &why);
    bool subscribed() const { return subscribed_ && !ending_; }
    ClientId id() const { return id_; }

private:
    void read() {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(buffer_), [self](boost::system::error_code error,
                                                              std::size_t n) { self->onRead(error, n); });
    }
    void onRead(boost::system::error_code error, std::size_t n);
    void handlePieces(const std::vector<LineSplitter::Piece> &pieces);
    bool authenticated() const;
    void handleLine(const std::string &text);
    std::string handleCommand(const Request &request);
    void setLease(std::int32_t ms) {
        leaseMs_ = ms;
        renewLease();
    }
    void renewLease();
    void write();
    void shutSocket();

    tcp::socket socket_;
    ControlFrontEnd &frontEnd_;
    ClientId id_ = 0;
    std::string name_;
    asio::steady_timer lease_;
    asio::steady_timer linger_;
    std::int32_t leaseMs_ = 0;
    std::array<char, 2048> buffer_{};
    LineSplitter lines_;
    bool authenticated_ = false;
    bool subscribed_ = false;
    bool closed_ = false;
    bool left_ = false;
    bool ending_ = false;
    bool writing_ = false;
    bool inCommand_ = false;
    std::deque<std::string> output_;
    std::vector<std::string> deferred_;
    std::size_t pendingBytes_ = 0;
};

class ControlFrontEnd final : public FrontEnd {
public:
    explicit ControlFrontEnd(FrontEndContext &context)
        : context_(context), core_(context.core), buttons_(context.capabilities.buttonIds()) {}

    void start() override {
        acceptor_ = listenOn(context_.io, *context_.options.listen, "control protocol");
        context_.log << "serve: control on " << endpointText(acceptor_->local_endpoint()) << std::endl;
        listener_ = core_.listen([this](const FleetEvent &event) { onEvent(event); });
        accept();
    }

    void stop() override {
        boost::system::error_code ignored;
        if (acceptor_) acceptor_->close(ignored);
        std::vector<std::shared_ptr<ControlClient>> clients;
        for (auto &[pointer, client] : clients_) clients.push_back(client);
        for (auto &client : clients) client->endAfterReplies("closed: the server is stopping");
        core_.unlisten(listener_);
    }

    CameraCore &core() { return core_; }
    const std::string &token() const { return context_.options.token; }
    const std::vector<std::string> &buttons() const { return buttons_; }
    // The line's state, the cameras and what moves: status's lines.
    std::vector<std::string> statusLines(ClientId asking) const;
    void forget(ControlClient *client) {
        if (clients_.erase(client) > 0) --context_.connections;
    }

private:
    void accept() {
        acceptor_->async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error || core_.stopping()) return;
            auto client = std::make_shared<ControlClient>(std::move(socket), *this);
            clients_[client.get()] = client;
            ++context_.connections;
            if (context_.connections > kMaxConnections) {
                client->refuse("too many clients (at most " + std::to_string(kMaxConnections) + ")");
            } else {
                client->start();
            }
            accept();
        });
    }

    void onEvent(const FleetEvent &event) {
        std::string line;
        ClientId only = 0;  // 0: every subscriber
        const std::string camera =
            event.camera < core_.cameras().size() ? core_.cameras()[event.camera].name : std::string("?");
        switch (event.kind) {
        case FleetEventKind::kFrame:
            line = "frame " + camera + " " + hexBytes(event.bytes.data(), event.bytes.size()) + "  " +
                   event.words;
            break;
        case FleetEventKind::kLineLost:
            lineLost_ = event.text;
            line = "line lost: " + event.text;
            break;
        case FleetEventKind::kLineBack:
            lineLost_.clear();
            line = "line back";
            break;
        case FleetEventKind::kTakenOver: {
            const ClientId by = core_.owner(event.camera, event.motion);
            line = "taken " + camera + " " + motionName(event.motion) +
                   (by != 0 ? " by client " + std::to_string(by) : std::string());
            only = event.client;
            break;
        }
        case FleetEventKind::kStopped:
            line = "stopped " + camera + " " + motionName(event.motion) + ": " + event.text;
            only = event.client;
            break;
        case FleetEventKind::kStopping: line = "stopping: " + event.text; break;
        case FleetEventKind::kCameras: line = "cameras changed: " + event.text; break;
        }
        std::vector<std::shared_ptr<ControlClient>> subscribers;
        for (auto &[pointer, client] : clients_) {
            if (client->subscribed() && (only == 0 || client->id() == only)) subscribers.push_back(client);
        }
        for (auto &client : subscribers) client->event(line);
    }

    FrontEndContext &context_;
    CameraCore &core_;
    std::vector<std::string> buttons_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    std::map<ControlClient *, std::shared_ptr<ControlClient>> clients_;
    std::size_t listener_ = 0;
    std::string lineLost_;  // why, while the line is lost
};

std::vector<std::string> ControlFrontEnd::statusLines(ClientId asking) const {
    std::vector<std::string> lines;
    if (core_.lineUp()) {
        lines.push_back("line up");
    } else {
        lines.push_back("line lost" + (lineLost_.empty() ? std::string() : ": " + lineLost_));
    }
    const std::vector<CameraConfig> &cameras = core_.cameras();
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        if (!core_.present(i)) continue;
        std::string moving;
        for (Motion motion : {Motion::kPanTiltZoom, Motion::kLensA, Motion::kLensB}) {
            const ClientId owner = core_.owner(i, motion);
            if (owner == 0) continue;
            moving += (moving.empty() ? "" : ", ") + std::string(motionName(motion)) + " by client " +
                      std::to_string(owner) + (owner == asking ? " (you)" : "");
        }
        lines.push_back("camera " + cameras[i].name + " " + std::to_string(cameras[i].address) + " " +
                        (moving.empty() ? std::string("at rest") : moving));
    }
    return lines;
}

ControlClient::ControlClient(tcp::socket socket, ControlFrontEnd &frontEnd)
    : socket_(std::move(socket)),
      frontEnd_(frontEnd),
      lease_(socket_.get_executor()),
      linger_(socket_.get_executor()) {
    id_ = frontEnd_.core().join("control client");
    name_ = "control client " + std::to_string(id_);
}

void ControlClient::close(const std::string &why) {
    if (closed_) return;
    closed_ = true;
    lease_.cancel();
    linger_.cancel();
    shutSocket();
    if (!left_) frontEnd_.core().leave(id_, name_ + " " + why);
    left_ = true;
    frontEnd_.forget(this);
}

void ControlClient::shutSocket() {
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
}

void ControlClient::endAfterReplies(const std::string &why) {
    if (closed_ || ending_) return;
    ending_ = true;
    lease_.cancel();
    // What it moves stops now; its replies still go out.
    if (!left_) frontEnd_.core().leave(id_, name_ + " " + why);
    left_ = true;
    if (!writing_ && output_.empty()) {
        close(why);
        return;
    }
    // A peer that reads nothing more is not waited for long.
    linger_.expires_after(kLinger);
    std::weak_ptr<ControlClient> weak = shared_from_this();
    linger_.async_wait([weak, why](boost::system::error_code error) {
        auto self = weak.lock();
        if (!error && self) self->close(why);
    });
}

void ControlClient::onRead(boost::system::error_code error, std::size_t n) {
    if (closed_ || ending_) return;
    if (error) {
        if (error == asio::error::eof) {
            // The client shut its sending side: what it sent is answered.
            handlePieces(lines_.finish());
            endAfterReplies("disconnected");
        } else {
            close("lost: " + error.message());
        }
        return;
    }
    handlePieces(lines_.feed(std::string_view(buffer_.data(), n)));
    if (!closed_ && !ending_) read();
}

void ControlClient::handlePieces(const std::vector<LineSplitter::Piece> &pieces) {
    for (const LineSplitter::Piece &piece : pieces) {
        if (closed_ || ending_) return;
        if (piece.tooLong) {
            if (!authenticated()) {
                send("error: auth first");
                endAfterReplies("sent no token");
                return;
            }
            send("error: line longer than " + std::to_string(kMaxCommandLine) + " bytes");
            continue;
        }
        handleLine(piece.text);
    }
}

bool ControlClient::authenticated() const { return authenticated_ || frontEnd_.token().empty(); }

void ControlClient::handleLine(const std::string &text) {
    Request request;
    try {
        request = parseRequest(text);
    } catch (const ProtocolError &e) {
        if (!authenticated()) {
            send("error: auth first");
            endAfterReplies("sent no token");
            return;
        }
        send(std::string("error: ") + e.what());
        return;
    }
    if (!authenticated()) {
        if (request.kind != RequestKind::kAuth) {
            send("error: auth first");
            endAfterReplies("sent no token");
            return;
        }
        if (!sameToken(request.token, frontEnd_.token())) {
            send("error: wrong token");
            endAfterReplies("gave a wrong token");
            return;
        }
        authenticated_ = true;
        send("ok");
        return;
    }
    renewLease();
    // Events the command causes follow its reply.
    inCommand_ = true;
    std::string reply = handleCommand(request);
    inCommand_ = false;
    send(reply);
    std::vector<std::string> deferred;
    deferred.swap(deferred_);
    for (const std::string &line : deferred) event(line);
}

std::string ControlClient::handleCommand(const Request &request) {
    CameraCore &core = frontEnd_.core();
    try {
        switch (request.kind) {
        case RequestKind::kAction: {
            if (core.stopping()) throw ProtocolError("the server is stopping");
            if (!core.lineUp()) throw ProtocolError("the line is lost");
            const std::optional<std::size_t> camera = core.findCamera(request.camera);
            if (!camera) {
                std::string known;
                for (std::size_t i = 0; i < core.cameras().size(); ++i)
                    if (core.present(i)) known += (known.empty() ? "" : ", ") + core.cameras()[i].name;
                throw ProtocolError("no camera '" + request.camera.substr(0, 64) + "' (" + known + ")");
            }
            const Action action = resolveAction(core.cameras()[*camera], request.words, frontEnd_.buttons());
            const Outcome outcome = core.act(id_, *camera, intentOf(action));
            if (!outcome) {
                if (outcome.refusal == Refusal::kDriverRefused)
                    throw ProtocolError(action.text + ": " + outcome.error);
                throw ProtocolError(outcome.error);
            }
            return "ok";
        }
        case RequestKind::kCameras:
            for (std::size_t i = 0; i < core.cameras().size(); ++i)
                if (core.present(i))
                    send(core.cameras()[i].name + " " + std::to_string(core.cameras()[i].address));
            return "ok";
        case RequestKind::kLease: setLease(request.milliseconds); return "ok";
        case RequestKind::kPing: return "ok";
        case RequestKind::kSubscribe: subscribed_ = true; return "ok";
        case RequestKind::kAuth:
            throw ProtocolError(frontEnd_.token().empty() ? "this server asks for no token"
                                                          : "already authenticated");
        case RequestKind::kHelp:
            for (const std::string &line : helpLines()) send(line);
            return "ok";
        case RequestKind::kVersion: send(std::string("ptzhost ") + PTZHOST_VERSION); return "ok";
        case RequestKind::kStatus:
            for (const std::string &line : frontEnd_.statusLines(id_)) send(line);
            return "ok";
        case RequestKind::kStop:
            if (core.stopping()) throw ProtocolError("the server is stopping");
            core.stopAll(0, name_ + " stopped every camera");
            return "ok";
        }
    } catch (const ProtocolError &e) {
        return std::string("error: ") + e.what();
    }
    return "error: unknown request";
}

void ControlClient::renewLease() {
    lease_.cancel();
    if (leaseMs_ <= 0 || closed_) return;
    lease_.expires_after(std::chrono::milliseconds(leaseMs_));
    std::weak_ptr<ControlClient> weak = shared_from_this();
    lease_.async_wait([weak](boost::system::error_code error) {
        auto self = weak.lock();
        if (error || !self || self->closed_) return;
        self->frontEnd_.core().stopOwnedBy(self->id_, "the lease of " + self->name_ + " lapsed");
    });
}

void ControlClient::write() {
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
                          } else if (self->ending_) {
                              self->close("has had its replies");
                          }
                      });
}

}  // namespace

std::unique_ptr<FrontEnd> makeControlFrontEnd(FrontEndContext &context) {
    if (!context.options.listen) return nullptr;
    return std::make_unique<ControlFrontEnd>(context);
}

}  // namespace jvc::ptzhost::serve
