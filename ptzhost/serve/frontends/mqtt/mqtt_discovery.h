// Home Assistant's MQTT discovery (--mqtt-discovery PREFIX): for each
// camera a device with a sensor for its state, buttons for its named
// presets, a stop and the panel's buttons, and switches A and B, all of
// them commands on the camera's cmd topic. Published retained when the box
// connects and again when Home Assistant's birth message ("online" on
// PREFIX/status) arrives. No input or output here.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_DISCOVERY_H
#define JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_DISCOVERY_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "serve_config.h"

namespace jvc::ptzhost::serve::mqtt {

struct Discovery {
    std::string prefix;  // Home Assistant's discovery prefix, "homeassistant"
    std::string boxId;   // the box's MQTT client id
    std::vector<std::pair<std::string, std::string>> buttons;  // the panel's: id, label ("" when none)
};

struct DiscoveryDocument {
    std::string topic;
    std::string payload;
};

// Where Home Assistant says it has (re)started.
std::string discoveryBirthTopic(const Discovery &discovery);

// A text as a discovery object id: letters, digits, '_' and '-'; every
// other byte becomes '_'.
std::string objectId(std::string_view text);

// The documents of every camera, under discovery.prefix; prefix is the
// box's topic prefix.
std::vector<DiscoveryDocument> discoveryDocuments(const Discovery &discovery, std::string_view prefix,
                                                  const std::vector<CameraConfig> &cameras);

}  // namespace jvc::ptzhost::serve::mqtt

#endif
