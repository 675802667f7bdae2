#include "control_front_end.h"

#include <array>
#include <deque>
#include <map>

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

class ControlFrontEnd;

// One connection of the control protocol.
class ControlClient : public std::enable_shared_from_this<ControlClient> {
public:
    ControlClient(tcp::socket socket, ControlFrontEnd &frontEnd);

    void start() { read(); }
    void refuse(const std::string &why) {
        send("error: " + why);
        refusing_ = true;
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
    void close(const std::string &why);
    bool subscribed() const { return subscribed_; }

private:
    void read() {
        auto self = shared_from_this();
        socket_.async_read_some(asio::buffer(buffer_), [self](boost::system::error_code error,
                                                              std::size_t n) { self->onRead(error, n); });
    }
    void onRead(boost::system::error_code error, std::size_t n);
    bool authenticated() const;
    void handleLine(const std::string &text);
    std::string handleCommand(const Request &request);
    void setLease(std::int32_t ms) {
        leaseMs_ = ms;
        renewLease();
    }
    void renewLease();
    void write();

    tcp::socket socket_;
    ControlFrontEnd &frontEnd_;
    ClientId id_ = 0;
    std::string name_;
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
        for (auto &client : clients) client->close("closed: the server is stopping");
        core_.unlisten(listener_);
    }

    CameraCore &core() { return core_; }
    const std::string &token() const { return context_.options.token; }
    const std::vector<std::string> &buttons() const { return buttons_; }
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
        if (event.kind != FleetEventKind::kFrame) return;
        const std::string line = "frame " + core_.cameras()[event.camera].name + " " +
                                 hexBytes(event.bytes.data(), event.bytes.size()) + "  " + event.words;
        std::vector<std::shared_ptr<ControlClient>> subscribers;
        for (auto &[pointer, client] : clients_) {
            if (client->subscribed()) subscribers.push_back(client);
        }
        for (auto &client : subscribers) client->send(line);
    }

    FrontEndContext &context_;
    CameraCore &core_;
    std::vector<std::string> buttons_;
    std::unique_ptr<tcp::acceptor> acceptor_;
    std::map<ControlClient *, std::shared_ptr<ControlClient>> clients_;
    std::size_t listener_ = 0;
};

ControlClient::ControlClient(tcp::socket socket, ControlFrontEnd &frontEnd)
    : socket_(std::move(socket)), frontEnd_(frontEnd), lease_(socket_.get_executor()) {
    id_ = frontEnd_.core().join("control client");
    name_ = "control client " + std::to_string(id_);
}

void ControlClient::close(const std::string &why) {
    if (closed_) return;
    closed_ = true;
    lease_.cancel();
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    frontEnd_.core().leave(id_, name_ + " " + why);
    frontEnd_.forget(this);
}

void ControlClient::onRead(boost::system::error_code error, std::size_t n) {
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

bool ControlClient::authenticated() const { return authenticated_ || frontEnd_.token().empty(); }

void ControlClient::handleLine(const std::string &text) {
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
        if (request.kind != RequestKind::kAuth || !sameToken(request.token, frontEnd_.token())) {
            close("gave a wrong token");
            return;
        }
        authenticated_ = true;
        send("ok");
        return;
    }
    renewLease();
    send(handleCommand(request));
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
                for (const CameraConfig &config : core.cameras()) known += (known.empty() ? "" : ", ") + config.name;
                throw ProtocolError("no camera '" + request.camera.substr(0, 64) + "' (" + known + ")");
            }
            const Action action = resolveAction(core.cameras()[*camera], request.words, frontEnd_.buttons());
            const Outcome outcome = core.act(id_, *camera, intentOf(action));
            if (!outcome) {
                if (outcome.refusal == Refusal::kDriverRefused) throw ProtocolError(action.text + ": " + outcome.error);
                throw ProtocolError(outcome.error);
            }
            return "ok";
        }
        case RequestKind::kCameras:
            for (const CameraConfig &config : core.cameras())
                send(config.name + " " + std::to_string(config.address));
            return "ok";
        case RequestKind::kLease: setLease(request.milliseconds); return "ok";
        case RequestKind::kPing: return "ok";
        case RequestKind::kSubscribe: subscribed_ = true; return "ok";
        case RequestKind::kAuth:
            throw ProtocolError(frontEnd_.token().empty() ? "this server asks for no token" : "already authenticated");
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
    asio::async_write(socket_, asio::buffer(output_.front()), [self](boost::system::error_code error, std::size_t) {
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

}  // namespace

std::unique_ptr<FrontEnd> makeControlFrontEnd(FrontEndContext &context) {
    if (!context.options.listen) return nullptr;
    return std::make_unique<ControlFrontEnd>(context);
}

}  // namespace jvc::ptzhost::serve
