// What the MQTT front-end is told: the broker's URL, the topic prefix, the
// box's client id, a user with a password from a file, a CA for TLS. Read
// from serve's front-end options (--mqtt ... or mqtt = "..." in [serve]);
// no input or output here but reading the password file.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_SETTINGS_H
#define JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>

#include "serve_config.h"

namespace jvc::ptzhost::serve::mqtt {

struct BrokerUrl {
    bool tls = false;  // mqtts://
    std::string host;  // a name or an address, without brackets
    std::uint16_t port = 1883;
    std::string text() const;  // "mqtt://127.0.0.1:1883", "mqtts://[::1]:8883"
};

// "mqtt://HOST[:PORT]" (1883) or "mqtts://HOST[:PORT]" (8883); an IPv6
// address in brackets. Throws UsageError led by "--mqtt".
BrokerUrl parseBrokerUrl(const std::string &text);

struct MqttSettings {
    BrokerUrl broker;
    std::string prefix;    // "ptz/<hostname>" unless given
    std::string clientId;  // "ptzhost-<hostname>" unless given
    std::string user;      // empty: none
    std::string passwordFile;
    std::string password;         // read from passwordFile; never printed
    std::string caFile;           // empty: the system's CAs (mqtts:// only)
    std::string discoveryPrefix;  // Home Assistant's ("homeassistant"); empty: no discovery
};

// The settings when --mqtt was given, else nothing. hostname makes the
// defaults. Checks every option, and reads the password file when
// readPassword (its first line, without the line end). Throws UsageError
// led by the option at fault; a message never holds the password.
std::optional<MqttSettings> mqttSettings(const ServeOptions &options, const std::string &hostname,
                                         bool readPassword = true);

}  // namespace jvc::ptzhost::serve::mqtt

#endif
