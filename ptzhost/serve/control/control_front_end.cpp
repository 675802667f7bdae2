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
#include "keep_alive.h"
#include "output_queue.h"

namespace jvc::ptzhost::serve {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr auto kLinger = std::chrono::seconds(5);  // for the last replies of a client that ends

class ControlFrontEnd;

// One connection of the control protocol.
class ControlClient : public std::enable_shared_from_this<ControlClient> {
public:
    ControlClient(tcp::socket socket, ControlFrontEnd &frontEnd);

    // Counted by the gate as id from now on.
    void start(GateId id);
    void refuse(const std::string &why) {
        send("error: " + why);
        endAfterReplies("was refused: " + why);
    }
    // Closed by the gate (its deadline, or room made for another): it is
    // told why.
    void shutOut(const std::string &why);
    void send(const std::string &line) {
        if (closed_) return;
        if (!output_.push(line + "\n")) {
            close(kCutOffReason);
            return;
        }
        write();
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
        if (reading_ || closed_ || ending_ || endOfInput_) return;
        reading_ = true;
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(buffer_), [self](boost::system::error_code error,
                                                              std::size_t n) { self->onRead(error, n); });
    }
    void onRead(boost::system::error_code error, std::size_t n);
    // The lines read and not yet carried out, while few replies wait; then
    // more input is read, or at the end of it the connection ends.
    void handlePieces();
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
    GateId gateId_ = 0;
    std::string name_;
    boost::asio::ip::address peer_;
    std::string peerText_;
    asio::steady_timer lease_;
    asio::steady_timer linger_;
    std::int32_t leaseMs_ = 0;
    std::array<char, 2048> buffer_{};
    LineSplitter lines_;
    std::deque<LineSplitter::Piece> pieces_;
    bool authenticated_ = false;
    bool reading_ = false;
    bool endOfInput_ = false;
    bool subscribed_ = false;
    bool closed_ = false;
    bool left_ = false;
    bool ending_ = false;
    bool inCommand_ = false;
    OutputQueue output_;
    std::vector<std::string> deferred_;
};

class ControlFrontEnd final : public FrontEnd {
public:
    ControlFrontEnd(FrontEndContext &context, ClientGuards guards)
        : context_(context),
          guards_(guards),
          core_(context.core),
          buttons_(context.capabilities.buttonIds()) {}

    // Needs options.listen to be set, which makeControlFrontEnd checks before it builds this
    // object.
    void start() override {
        acceptor_ = listenOn(context_.io, *context_.options.listen, "control protocol");
        context_.log << "serve: control on " << endpointText(acceptor_->local_endpoint()) << std::endl;
        listener_ = core_.listen([this](const FleetEvent &event) { onEvent(event); });
        accept();
    }

    void stop() override {
        boost::system::error_code ignored;
        // Closing the acceptor completes the pending accept with an error, and that ends the
        // accept loop.
        if (acceptor_) acceptor_->close(ignored);
        // A copy, because endAfterReplies may close a client at once, and forget would then erase
        // it from clients_ during the walk.
        std::vector<std::shared_ptr<ControlClient>> clients;
        for (auto &[pointer, client] : clients_) clients.push_back(client);
        for (auto &client : clients) client->endAfterReplies("closed: the server is stopping");
        // Done last, so that events raised while clients leave can still reach the subscribers
        // whose turn has not come.
        core_.unlisten(listener_);
    }

    CameraCore &core() { return core_; }
    std::ostream &log() { return context_.log; }
    ClientGuards &guards() { return guards_; }
    const std::string &token() const { return context_.options.token; }
    const std::vector<std::string> &buttons() const { return buttons_; }
    // The line's state, the cameras and what moves: status's lines.
    std::vector<std::string> statusLines(ClientId asking) const;
    void forget(ControlClient *client, GateId id) {
        clients_.erase(client);
        guards_.gate.release(id);
    }

private:
    void accept() {
        acceptor_->async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error || core_.stopping()) return;
            keepAlive(socket);
            auto client = std::make_shared<ControlClient>(std::move(socket), *this);
            clients_[client.get()] = client;
            std::weak_ptr<ControlClient> weak = client;
            const GateId id = guards_.gate.admit(token().empty(), [weak](const std::string &why) {
                if (auto shut = weak.lock()) shut->shutOut(why);
            });
            if (id == 0) {
                client->refuse(tooManyClients());
            } else {
                client->start(id);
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
    ClientGuards guards_;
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
    boost::system::error_code error;
    const tcp::endpoint remote = socket_.remote_endpoint(error);
    if (!error) {
        peer_ = remote.address();
        peerText_ = endpointText(remote);
    } else {
        peerText_ = "an address not known";
    }
}

void ControlClient::start(GateId id) {
    gateId_ = id;
    if (!authenticated())
        frontEnd_.guards().gate.deadline(id, kAuthDeadline,
                                         "no token within " + std::to_string(kAuthDeadline.count()) + " s");
    read();
}

void ControlClient::shutOut(const std::string &why) {
    gateId_ = 0;
    frontEnd_.log() << "serve: " << name_ << " (" << peerText_ << ") was closed: " << why << std::endl;
    send("error: " + why);
    endAfterReplies("was closed: " + why);
}

void ControlClient::close(const std::string &why) {
    if (closed_) return;
    closed_ = true;
    lease_.cancel();
    linger_.cancel();
    shutSocket();
    if (!left_) frontEnd_.core().leave(id_, name_ + " " + why);
    left_ = true;
    frontEnd_.forget(this, gateId_);
    gateId_ = 0;
}

// The overloads that take an error code do not throw, so a peer that is already gone does not cut
// close short.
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
    if (output_.idle()) {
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
    reading_ = false;
    if (closed_ || ending_) return;
    if (error) {
        if (error == asio::error::eof) {
            // The client shut its sending side: what it sent is answered.
            endOfInput_ = true;
            for (LineSplitter::Piece &piece : lines_.finish()) pieces_.push_back(std::move(piece));
            handlePieces();
        } else {
            close("lost: " + error.message());
        }
        return;
    }
    for (LineSplitter::Piece &piece : lines_.feed(std::string_view(buffer_.data(), n)))
        pieces_.push_back(std::move(piece));
    handlePieces();
}

void ControlClient::handlePieces() {
    while (!pieces_.empty() && !output_.full()) {
        if (closed_ || ending_) return;
        const LineSplitter::Piece piece = std::move(pieces_.front());
        pieces_.pop_front();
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
    if (closed_ || ending_ || !pieces_.empty()) return;
    if (endOfInput_) {
        endAfterReplies("disconnected");
    } else {
        read();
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
        AuthFailures &failures = frontEnd_.guards().failures;
        if (failures.wait(peer_).count() > 0) {
            send("error: " + failures.refusal(peer_));
            endAfterReplies("was refused: " + failures.refusal(peer_));
            return;
        }
        if (!sameToken(request.token, frontEnd_.token())) {
            frontEnd_.log() << failures.failed(peer_, name_ + " (" + peerText_ + ")") << std::endl;
            send("error: wrong token");
            endAfterReplies("gave a wrong token");
            return;
        }
        failures.succeeded(peer_);
        frontEnd_.guards().gate.authenticated(gateId_);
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

// The cancel comes before the test so that "lease 0" disarms a running timer; a cancelled wait
// ends with an error and stops nothing. When the lease lapses the connection stays open, and the
// next valid command starts it again.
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

// Everything that waits goes out in one write.
void ControlClient::write() {
    if (closed_ || output_.writing()) return;
    const std::string &text = output_.takeAll();
    if (text.empty()) return;
    auto self = shared_from_this();
    asio::async_write(socket_, asio::buffer(text), [self](boost::system::error_code error, std::size_t) {
        self->output_.written();
        if (self->closed_) return;
        if (error) {
            self->close("lost: " + error.message());
            return;
        }
        if (!self->output_.idle()) {
            self->write();
        } else if (self->ending_) {
            self->close("has had its replies");
            return;
        }
        // Room again: the lines left over are carried out.
        if (!self->ending_ && !self->output_.full() && !self->reading_) self->handlePieces();
    });
}

}  // namespace

std::unique_ptr<FrontEnd> makeControlFrontEnd(FrontEndContext &context, ClientGuards guards) {
    if (!context.options.listen) return nullptr;
    return std::make_unique<ControlFrontEnd>(context, guards);
}

}  // namespace jvc::ptzhost::serve
