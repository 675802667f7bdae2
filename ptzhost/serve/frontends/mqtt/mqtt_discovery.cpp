/*
 * Builds the JSON documents from which Home Assistant makes its entities, with no state kept
 * between calls. discoveryDocuments() walks the cameras and, for each, passes the fields
 * particular to an entity to a local helper, which adds the shared ones and the topic. The command
 * payloads in them come back later on the camera's command topic, so they must stay in the form
 * that readMessage() takes.
 */
#include "mqtt_discovery.h"

#include <nlohmann/json.hpp>

#include "mqtt_messages.h"

namespace jvc::ptzhost::serve::mqtt {

namespace {

using Json = nlohmann::ordered_json;

std::string dumped(const Json &document) {
    // Compact output on one line. The replace handler puts U+FFFD for invalid UTF-8, where the
    // default would throw on a camera or preset name with a bad byte.
    return document.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// With the prefix "homeassistant" this is "homeassistant/status". The front-end builds the same
// topic for its subscription, so the two must change together.
std::string discoveryBirthTopic(const Discovery &discovery) { return discovery.prefix + "/status"; }

std::string objectId(std::string_view text) {
    std::string id;
    for (char c : text) {
        // Plain ranges keep the result free of the locale. It works by byte: "Küche 1" in UTF-8
        // becomes "K__che_1", with two underscores for the ü.
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '_' || c == '-';
        id += fits ? c : '_';
    }
    return id;
}

std::vector<DiscoveryDocument> discoveryDocuments(const Discovery &discovery, std::string_view prefix,
                                                  const std::vector<CameraConfig> &cameras) {
    std::vector<DiscoveryDocument> documents;
    const std::string node = objectId(discovery.boxId);
    for (const CameraConfig &camera : cameras) {
        const std::string cam = objectId(camera.name);
        Json device;
        // Home Assistant groups entities with the same identifiers into one device, so this value
        // must be the same in all of a camera's documents.
        device["identifiers"] = Json::array({node + "_" + cam});
        device["name"] = camera.name;
        device["manufacturer"] = "JVC";
        device["model"] = "TK-C676";
        device["via_device"] = node;
        const std::string cmd = commandTopic(prefix, camera.name);

        // Completes and stores one document. For box "box", camera "cam1" and object "stop",
        // unique_id is "box_cam1_stop" and the topic ends in "/button/box/cam1_stop/config".
        // Changing these parts makes Home Assistant see new entities.
        const auto add = [&](const std::string &component, const std::string &object, const std::string &name,
                             Json document) {
            Json whole;
            whole["name"] = name;
            whole["unique_id"] = node + "_" + cam + "_" + object;
            // The status topic carries "online" after a connect and the last will when the box
            // drops away, which greys out the entities.
            whole["availability_topic"] = statusTopic(prefix);
            whole["payload_available"] = kOnline;
            whole["payload_not_available"] = kOffline;
            // Copied after the shared fields, so an entity's own value would win over one of the
            // same name; device comes last and cannot be replaced.
            for (auto item = document.begin(); item != document.end(); ++item)
                whole[item.key()] = item.value();
            whole["device"] = device;
            documents.push_back(
                {discovery.prefix + "/" + component + "/" + node + "/" + cam + "_" + object + "/config",
                 dumped(whole)});
        };

        Json state;
        state["state_topic"] = stateTopic(prefix, camera.name);
        state["value_template"] = "{{ value_json.line }}";
        // The same document feeds the value and the attributes: the sensor shows its "line" field,
        // and the other fields appear as attributes.
        state["json_attributes_topic"] = stateTopic(prefix, camera.name);
        add("sensor", "state", "line", state);

        Json stop;
        stop["command_topic"] = cmd;
        stop["payload_press"] = dumped(Json{{"op", "stop"}});
        add("button", "stop", "stop", stop);

        for (const auto &[name, number] : camera.presets) {
            Json recall;
            recall["command_topic"] = cmd;
            // A preset "door" with number 5 gives the payload {"op":"preset.recall","preset":5}
            // and the object "preset_door".
            recall["payload_press"] = dumped(Json{{"op", "preset.recall"}, {"preset", number}});
            add("button", "preset_" + objectId(name), "preset " + name, recall);
        }
        for (const auto &[id, label] : discovery.buttons) {
            // A button of Home Assistant is one press: a tap of the panel's
            // button, held for the default ttl.
            Json press;
            press["command_topic"] = cmd;
            press["payload_press"] = dumped(Json{{"op", "press"}, {"button", id}});
            add("button", "panel_" + objectId(id), label.empty() ? id : label, press);
        }
        for (const char *which : {"A", "B"}) {
            Json toggle;
            toggle["command_topic"] = cmd;
            toggle["payload_on"] = dumped(Json{{"op", "switch"}, {"switch", which}, {"on", true}});
            toggle["payload_off"] = dumped(Json{{"op", "switch"}, {"switch", which}, {"on", false}});
            // No state topic is given for the switch, so Home Assistant shows the position it last
            // sent.
            toggle["optimistic"] = true;
            add("switch", std::string("switch_") + (which[0] == 'A' ? "a" : "b"),
                std::string("switch ") + which, toggle);
        }
    }
    return documents;
}

}  // namespace jvc::ptzhost::serve::mqtt
