// Between the broker's messages and the camera core: each controller id a
// client of the core, each drive and command an intent, each change of a
// camera a retained state document, each command a reply. It publishes
// through a function and reads what the transport hands it, so that it
// runs against a fake core and no broker in the tests.
//
// Safety rests on the core: a drive holds for its ttl (Intent::holdFor)
// and stops by itself, whether or not the broker is still there; a
// controller's offline (its last will) makes it leave the core, which stops
// what it owns at once.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_BRIDGE_H
#define JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_BRIDGE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "fleet.h"
#include "mqtt_discovery.h"
#include "mqtt_messages.h"

namespace jvc::ptzhost::serve::mqtt {

struct Outbound {
    std::string topic;
    std::string payload;
    bool retain = false;
    std::string correlation;  // MQTT 5 correlation data of the command replied to
};

// The controllers the bridge keeps a client of the core for; past this,
// the one unheard of longest that owns nothing is let go.
constexpr std::size_t kMaxControllers = 256;

class MqttBridge {
public:
    using Publish = std::function<void(const Outbound &)>;

    MqttBridge(CameraCore &core, std::string prefix, std::ostream &log, Publish publish);
    ~MqttBridge();
    MqttBridge(const MqttBridge &) = delete;
    MqttBridge &operator=(const MqttBridge &) = delete;

    // The broker has the box's session (again): "online" and every
    // camera's state, retained.
    void connected();
    // One message from the broker. responseTopic and correlation: the MQTT
    // 5 properties of a command, empty when not given.
    void message(std::string_view topic, std::string_view payload, bool retained,
                 std::string_view responseTopic = {}, std::string_view correlation = {});
    // Home Assistant's discovery documents, on every connect and on its
    // birth message.
    void discover(Discovery discovery);
    // The front-end stops: every controller leaves the core.
    void close(const std::string &why);

    std::size_t controllers() const { return controllers_.size(); }

private:
    struct Controller {
        ClientId client = 0;
        std::uint64_t lastHeard = 0;
    };
    struct Camera {
        std::string published;  // the last state document sent; empty: none yet
        int lastPreset = 0;
        std::string driveError;  // the last refusal of a drive said on standard error
    };

    ClientId controller(const std::string &id);
    void letGo(const std::string &id, const std::string &why);
    bool ownsSomething(ClientId client) const;
    void act(const Inbound &inbound, const std::string &replyTo, const std::string &correlation);
    void reply(const std::string &topic, const std::string &correlation, const Reply &reply,
               const std::string &idKey = {});
    void onEvent(const FleetEvent &event);
    void refresh(std::size_t camera, bool force = false);
    // The cameras a reload has not removed, for the discovery documents.
    std::vector<CameraConfig> presentCameras() const;
    // Publishes the discovery documents of the cameras present, and clears
    // (an empty retained message) those announced before that are no more:
    // a camera or a preset a reload took away.
    void announce();
    std::string ownerName(ClientId client, bool &ours) const;

    CameraCore &core_;
    std::string prefix_;
    std::ostream &log_;
    Publish publish_;
    std::size_t listener_ = 0;
    bool listening_ = false;
    std::map<std::string, Controller> controllers_;  // by controller id; "" for none given
    std::uint64_t heard_ = 0;
    std::vector<Camera> cameras_;
    RecentIds ids_;
    std::optional<Discovery> discovery_;
    std::set<std::string> announced_;  // discovery topics published and not cleared
    // Checked by the callbacks the core calls later, after the bridge may
    // have gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace jvc::ptzhost::serve::mqtt

#endif
