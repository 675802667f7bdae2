#include "mqtt_front_end.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/host_name.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <mosquitto.h>
#include <mqtt_protocol.h>

#include "errors.h"
#include "mqtt_bridge.h"
#include "mqtt_messages.h"
#include "mqtt_settings.h"
#include "user_text.h"

namespace jvc::ptzhost::serve::mqtt {

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// The broker hears from the box at least this often (PINGREQ); it sends
// the box's last will when it has not for one and a half times as long.
constexpr int kKeepaliveSeconds = 10;
// Housekeeping of the library (keepalive, retries of QoS 1).
constexpr auto kMiscPeriod = 250ms;
// A connection the broker has not accepted by then is given up and tried again.
constexpr auto kConnectTimeout = 10s;
// How long a clean exit waits for "offline" to leave.
constexpr auto kFlushLimit = 1000ms;

std::string hostName() {
    boost::system::error_code error;
    std::string name = asio::ip::host_name(error);
    return error ? std::string() : name;
}

// mosquitto_lib_init once for the process; cleaned up at exit.
void initLibrary() {
    static const bool done = [] {
        mosquitto_lib_init();
        std::atexit([] { mosquitto_lib_cleanup(); });
        return true;
    }();
    (void)done;
}

std::string errorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return std::strerror(errno);
    return mosquitto_strerror(rc);
}

class MqttFrontEnd : public FrontEnd {
public:
    MqttFrontEnd(FrontEndContext &context, MqttSettings settings)
        : io_(context.io),
          core_(context.core),
          capabilities_(context.capabilities),
          log_(context.log),
          settings_(std::move(settings)),
          socket_(io_),
          misc_(io_),
          retry_(io_),
          deadline_(io_),
          resolver_(io_) {}

    ~MqttFrontEnd() override {
        stop();
        if (mosq_ != nullptr) mosquitto_destroy(mosq_);
    }

    void start() override {
        initLibrary();
        mosq_ = mosquitto_new(settings_.clientId.c_str(), true, this);
        if (mosq_ == nullptr)
            throw HostError("mqtt: cannot make a client: " + std::string(std::strerror(errno)));
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        // Replies and states leave at once, not when Nagle's algorithm lets them.
        mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
        const std::string status = statusTopic(settings_.prefix);
        int rc = mosquitto_will_set_v5(mosq_, status.c_str(), static_cast<int>(std::strlen(kOffline)),
                                       kOffline, 1, true, nullptr);
        if (rc == MOSQ_ERR_SUCCESS && !settings_.user.empty())
            rc = mosquitto_username_pw_set(mosq_, settings_.user.c_str(),
                                           settings_.password.empty() ? nullptr : settings_.password.c_str());
        if (rc == MOSQ_ERR_SUCCESS && settings_.broker.tls) {
            if (settings_.caFile.empty())
                rc = mosquitto_int_option(mosq_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
            else
                rc = mosquitto_tls_set(mosq_, settings_.caFile.c_str(), nullptr, nullptr, nullptr, nullptr);
        }
        if (rc != MOSQ_ERR_SUCCESS)
            throw HostError("mqtt: " + settings_.broker.text() + ": " + errorText(rc));
        mosquitto_connect_v5_callback_set(
            mosq_, [](mosquitto *, void *self, int reason, int, const mosquitto_property *) {
                static_cast<MqttFrontEnd *>(self)->onConnect(reason);
            });
        mosquitto_disconnect_v5_callback_set(
            mosq_, [](mosquitto *, void *self, int reason, const mosquitto_property *) {
                static_cast<MqttFrontEnd *>(self)->onDisconnect(reason);
            });
        mosquitto_message_v5_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *message,
                                                    const mosquitto_property *properties) {
            static_cast<MqttFrontEnd *>(self)->onMessage(*message, properties);
        });

        bridge_ = std::make_unique<MqttBridge>(core_, settings_.prefix, log_,
                                               [this](const Outbound &message) { publish(message); });
        if (!settings_.discoveryPrefix.empty()) {
            Discovery discovery{settings_.discoveryPrefix, settings_.clientId, {}};
            for (const PanelElement &element : capabilities_.elements)
                if (element.type == "button") discovery.buttons.emplace_back(element.id, element.label);
            bridge_->discover(std::move(discovery));
        }
        log_ << "serve: mqtt to " << settings_.broker.text() << " as " << settings_.clientId
             << ", topics under " << settings_.prefix << '\n';
        housekeeping();
        connect();
    }

    void stop() override {
        if (stopped_ || mosq_ == nullptr) return;
        stopped_ = true;
        if (bridge_) bridge_->close("serve is ending");
        if (state_ == State::kConnected) {
            publishRaw(statusTopic(settings_.prefix), kOffline, true, {});
            mosquitto_disconnect_v5(mosq_, MQTT_RC_NORMAL_DISCONNECTION, nullptr);
            flush();
        }
        state_ = State::kStopped;
        detach();
        misc_.cancel();
        retry_.cancel();
        deadline_.cancel();
        resolver_.cancel();
        bridge_.reset();
    }

private:
    enum class State { kIdle, kResolving, kConnecting, kConnected, kWaiting, kStopped };

    // ---- the connection ---------------------------------------------------------

    void connect() {
        if (stopped_) return;
        state_ = State::kResolving;
        // Resolved off the loop by Asio; the library then connects to the
        // address without a lookup of its own. With TLS it gets the name,
        // which the broker's certificate is checked against.
        resolver_.async_resolve(settings_.broker.host, std::to_string(settings_.broker.port),
                                [this](const boost::system::error_code &error,
                                       const asio::ip::tcp::resolver::results_type &results) {
                                    if (stopped_ || error == asio::error::operation_aborted) return;
                                    if (error || results.empty()) {
                                        lost(settings_.broker.host + ": " + error.message());
                                        return;
                                    }
                                    const std::string address =
                                        results.begin()->endpoint().address().to_string();
                                    connectTo(settings_.broker.tls ? settings_.broker.host : address);
                                });
    }

    void connectTo(const std::string &host) {
        state_ = State::kConnecting;
        const int rc = mosquitto_connect_bind_async(mosq_, host.c_str(), settings_.broker.port,
                                                    kKeepaliveSeconds, nullptr);
        if (rc != MOSQ_ERR_SUCCESS) {
            lost(errorText(rc));
            return;
        }
        deadline_.expires_after(kConnectTimeout);
        deadline_.async_wait([this](const boost::system::error_code &error) {
            // The library's socket is closed when the next try starts.
            if (error || state_ != State::kConnecting) return;
            lost("the broker did not answer within " + std::to_string(kConnectTimeout.count()) + " s");
        });
        pump();
    }

    void onConnect(int reason) {
        if (reason != 0) {
            // The library closes the connection after this.
            refused_ = mosquitto_reason_string(reason);
            return;
        }
        deadline_.cancel();
        state_ = State::kConnected;
        failures_ = 0;
        if (lostSaid_) log_ << "serve: mqtt back\n";
        if (!everConnected_) log_ << "serve: mqtt on " << settings_.broker.text() << '\n';
        everConnected_ = true;
        lostSaid_ = false;
        // Nothing calls into the library from inside its callbacks: what
        // follows runs from the loop once the callback has returned.
        asio::post(io_, [this, epoch = epoch_] {
            if (!stopped_ && state_ == State::kConnected && epoch == epoch_) subscribeAndAnnounce();
        });
    }

    void subscribeAndAnnounce() {
        std::vector<std::string> filters = subscriptions(settings_.prefix);
        if (!settings_.discoveryPrefix.empty()) filters.push_back(settings_.discoveryPrefix + "/status");
        std::vector<char *> pointers;
        for (const std::string &filter : filters) pointers.push_back(const_cast<char *>(filter.c_str()));
        // Retained as published: a retained drive or command arrives marked
        // as such even while the box is subscribed, and is ignored.
        mosquitto_subscribe_multiple(mosq_, nullptr, static_cast<int>(pointers.size()), pointers.data(), 1,
                                     MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        bridge_->connected();
        pump();
    }

    void onDisconnect(int reason) {
        // Called from inside the library as the socket closes: let go of it
        // before its number can be used again.
        detach();
        if (stopped_) return;
        std::string why = refused_.empty() ? errorText(reason) : "the broker refused: " + refused_;
        if (reason == MOSQ_ERR_KEEPALIVE)
            why = "the broker did not answer for " + std::to_string(kKeepaliveSeconds) + " s";
        refused_.clear();
        lost(why);
    }

    // The broker is away: said once, then tried again after 1 s, backing
    // off by a second each time to every 5 s, as a lost line is. Motions
    // stop by their ttl meanwhile.
    void lost(const std::string &why) {
        if (stopped_ || state_ == State::kWaiting) return;
        detach();
        deadline_.cancel();
        state_ = State::kWaiting;
        if (!lostSaid_) {
            log_ << "serve: mqtt lost: " << settings_.broker.text() << ": " << oneLine(why) << '\n';
            lostSaid_ = true;
        }
        failures_ = std::min(failures_ + 1, 5);
        retry_.expires_after(std::chrono::seconds(failures_));
        retry_.async_wait([this](const boost::system::error_code &error) {
            if (!error && !stopped_) connect();
        });
    }

    // ---- the library's socket on the event loop ------------------------------------

    void attach() {
        const int fd = mosquitto_socket(mosq_);
        if (fd == fd_) return;
        detach();
        if (fd < 0) return;
        boost::system::error_code error;
        socket_.assign(fd, error);
        if (error) return;
        fd_ = fd;
    }

    void detach() {
        if (fd_ < 0) return;
        ++epoch_;
        reading_ = writing_ = false;
        boost::system::error_code ignored;
        socket_.cancel(ignored);
        socket_.release();
        fd_ = -1;
    }

    // After every call into the library: the socket it has now, a wait for
    // input, and one for output while it has bytes to send.
    void pump() {
        if (stopped_) return;
        attach();
        if (fd_ < 0) return;
        if (!reading_) {
            reading_ = true;
            socket_.async_wait(asio::posix::stream_descriptor::wait_read,
                               [this, epoch = epoch_](const boost::system::error_code &error) {
                                   if (epoch != epoch_) return;
                                   reading_ = false;
                                   if (error) return;
                                   step(mosquitto_loop_read(mosq_, 1));
                               });
        }
        if (!writing_ && mosquitto_want_write(mosq_)) {
            writing_ = true;
            socket_.async_wait(asio::posix::stream_descriptor::wait_write,
                               [this, epoch = epoch_](const boost::system::error_code &error) {
                                   if (epoch != epoch_) return;
                                   writing_ = false;
                                   if (error) return;
                                   step(mosquitto_loop_write(mosq_, 1));
                               });
        }
    }

    void step(int rc) {
        if (stopped_) return;
        if (rc != MOSQ_ERR_SUCCESS && state_ != State::kWaiting) {
            // The library has said so through onDisconnect when it closed
            // the socket; this covers what it returns without closing.
            const std::string why = refused_.empty() ? errorText(rc) : "the broker refused: " + refused_;
            refused_.clear();
            lost(why);
            return;
        }
        pump();
    }

    void housekeeping() {
        misc_.expires_after(kMiscPeriod);
        misc_.async_wait([this](const boost::system::error_code &error) {
            if (error || stopped_) return;
            if (state_ == State::kConnecting || state_ == State::kConnected) {
                mosquitto_loop_misc(mosq_);
                if (mosquitto_socket(mosq_) < 0 && state_ == State::kConnected)
                    lost("the broker did not answer for " + std::to_string(kKeepaliveSeconds) + " s");
                else if (mosquitto_socket(mosq_) < 0 && state_ == State::kConnecting)
                    lost("the connection closed before the broker accepted it");
                else
                    pump();
            }
            housekeeping();
        });
    }

    // ---- messages -------------------------------------------------------------------

    void onMessage(const mosquitto_message &message, const mosquitto_property *properties) {
        if (!bridge_ || message.topic == nullptr) return;
        std::string responseTopic;
        std::string correlation;
        char *text = nullptr;
        if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &text, false) != nullptr &&
            text != nullptr) {
            responseTopic = text;
        }
        std::free(text);
        void *data = nullptr;
        std::uint16_t length = 0;
        if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length, false) !=
                nullptr &&
            data != nullptr) {
            correlation.assign(static_cast<const char *>(data), length);
        }
        std::free(data);
        std::string payload;
        if (message.payload != nullptr && message.payloadlen > 0)
            payload.assign(static_cast<const char *>(message.payload),
                           static_cast<std::size_t>(message.payloadlen));
        // Carried out from the loop, in the order they came, once the
        // library's callback has returned: the replies and states it
        // publishes do not call into the library from inside it.
        asio::post(io_, [this, topic = std::string(message.topic), payload = std::move(payload),
                         retained = message.retain, responseTopic = std::move(responseTopic),
                         correlation = std::move(correlation)] {
            if (!stopped_ && bridge_) bridge_->message(topic, payload, retained, responseTopic, correlation);
        });
    }

    void publish(const Outbound &message) {
        // While the broker is away nothing is kept: the states go out again
        // when it is back, and a command's reply is owed to nobody there.
        if (state_ != State::kConnected || stopped_) return;
        publishRaw(message.topic, message.payload, message.retain, message.correlation);
        pump();
    }

    void publishRaw(const std::string &topic, const std::string &payload, bool retain,
                    const std::string &correlation) {
        mosquitto_property *properties = nullptr;
        if (!correlation.empty())
            mosquitto_property_add_binary(
                &properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                static_cast<std::uint16_t>(std::min<std::size_t>(correlation.size(), 65535)));
        const int rc = mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()),
                                            payload.data(), 1, retain, properties);
        mosquitto_property_free_all(&properties);
        if (rc != MOSQ_ERR_SUCCESS)
            log_ << "serve: mqtt: cannot publish on " << escaped(topic) << ": " << errorText(rc) << '\n';
    }

    // A clean exit: what is still queued (the "offline", the DISCONNECT)
    // goes out, waiting at most kFlushLimit.
    void flush() {
        const auto until = std::chrono::steady_clock::now() + kFlushLimit;
        while (mosquitto_socket(mosq_) >= 0 && mosquitto_want_write(mosq_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd out{mosquitto_socket(mosq_), POLLOUT, 0};
            if (::poll(&out, 1, static_cast<int>(left.count())) <= 0) break;
            if (mosquitto_loop_write(mosq_, 1) != MOSQ_ERR_SUCCESS) break;
        }
    }

    asio::io_context &io_;
    CameraCore &core_;
    const Capabilities &capabilities_;
    std::ostream &log_;
    MqttSettings settings_;
    mosquitto *mosq_ = nullptr;
    std::unique_ptr<MqttBridge> bridge_;
    asio::posix::stream_descriptor socket_;
    asio::steady_timer misc_, retry_, deadline_;
    asio::ip::tcp::resolver resolver_;
    State state_ = State::kIdle;
    int fd_ = -1;
    std::uint64_t epoch_ = 0;
    bool reading_ = false, writing_ = false;
    bool stopped_ = false, everConnected_ = false, lostSaid_ = false;
    int failures_ = 0;
    std::string refused_;
};

void check(const ServeOptions &options) { mqttSettings(options, hostName()); }

std::unique_ptr<FrontEnd> make(FrontEndContext &context) {
    std::optional<MqttSettings> settings = mqttSettings(context.options, hostName());
    if (!settings) return nullptr;
    return std::make_unique<MqttFrontEnd>(context, std::move(*settings));
}

}  // namespace

FrontEndRow frontEndRow() {
    return FrontEndRow{
        "mqtt",
        {
            {"mqtt", "mqtt", "URL",
             "an MQTT broker to take drives and commands from: mqtt://HOST[:PORT] or "
             "mqtts://HOST[:PORT] (docs/mqtt.md)"},
            {"mqtt-prefix", "mqtt_prefix", "PREFIX", "the topics' prefix (ptz/<hostname>)"},
            {"mqtt-id", "mqtt_id", "ID", "the box's MQTT client id (ptzhost-<hostname>)"},
            {"mqtt-user", "mqtt_user", "USER", "the user on the broker"},
            {"mqtt-password-file", "mqtt_password_file", "FILE",
             "the user's password: the file's first line"},
            {"mqtt-discovery", "mqtt_discovery", "PREFIX",
             "Home Assistant discovery documents under PREFIX (its default: homeassistant)"},
            {"mqtt-ca", "mqtt_ca", "FILE",
             "the CA that signed the broker's certificate (mqtts://; else the "
             "system's)"},
        },
        {},
        check,
        make,
    };
}

}  // namespace jvc::ptzhost::serve::mqtt
