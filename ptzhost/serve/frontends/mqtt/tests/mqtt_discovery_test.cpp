/*
 * Compares the Home Assistant discovery documents for one camera text by text: topics, order and
 * whole payloads. The expected payloads are pieced together from the availability and device parts
 * that all of them share, so a change to either shows in each document. A second test covers how
 * ids are made fit for a topic and where the birth message is awaited.
 */
#include "mqtt_discovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jvc::ptzhost::serve::mqtt {
namespace {

std::vector<CameraConfig> oneCamera() {
    CameraConfig lobby;
    lobby.name = "lobby";
    lobby.address = 3;
    lobby.presets = {{"door", 5}};
    return {lobby};
}

// The box id "box:1" appears as "box_1", and via_device ties the camera to the box. The camera's
// address, 3, is not part of the document.
const char *const kDevice =
    R"j("device":{"identifiers":["box_1_lobby"],"name":"lobby","manufacturer":"JVC","model":"TK-C676","via_device":"box_1"})j";
const char *const kAvailability =
    R"j("availability_topic":"ptz/box/status","payload_available":"online","payload_not_available":"offline")j";

TEST(Discovery, EveryCameraIsADeviceWithItsSensorButtonsAndSwitches) {
    // The first button has a label, which becomes its name; the second has an empty one and falls
    // back to the button's own name, OPEN_MENU.
    const Discovery discovery{"homeassistant", "box:1", {{"NORTH", "Up"}, {"OPEN_MENU", ""}}};
    const std::vector<DiscoveryDocument> documents = discoveryDocuments(discovery, "ptz/box", oneCamera());
    const std::string common = std::string(kAvailability) + ",";
    // In order: the line sensor, stop, one button per preset, one per panel button, then switches
    // A and B. The \" inside the raw strings are real backslashes, because a command is JSON
    // carried as text within JSON. The preset button sends the number 5, not the name "door".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"homeassistant/sensor/box_1/lobby_state/config",
         R"j({"name":"line","unique_id":"box_1_lobby_state",)j" + common +
             R"j("state_topic":"ptz/box/lobby/state","value_template":"{{ value_json.line }}",)j"
             R"j("json_attributes_topic":"ptz/box/lobby/state",)j" +
             kDevice + "}"},
        {"homeassistant/button/box_1/lobby_stop/config",
         R"j({"name":"stop","unique_id":"box_1_lobby_stop",)j" + common +
             R"j("command_topic":"ptz/box/lobby/cmd","payload_press":"{\"op\":\"stop\"}",)j" + kDevice + "}"},
        {"homeassistant/button/box_1/lobby_preset_door/config",
         R"j({"name":"preset door","unique_id":"box_1_lobby_preset_door",)j" + common +
             R"j("command_topic":"ptz/box/lobby/cmd","payload_press":"{\"op\":\"preset.recall\",\"preset\":5}",)j" +
             kDevice + "}"},
        {"homeassistant/button/box_1/lobby_panel_NORTH/config",
         R"j({"name":"Up","unique_id":"box_1_lobby_panel_NORTH",)j" + common +
             R"j("command_topic":"ptz/box/lobby/cmd","payload_press":"{\"op\":\"press\",\"button\":\"NORTH\"}",)j" +
             kDevice + "}"},
        {"homeassistant/button/box_1/lobby_panel_OPEN_MENU/config",
         R"j({"name":"OPEN_MENU","unique_id":"box_1_lobby_panel_OPEN_MENU",)j" + common +
             R"j("command_topic":"ptz/box/lobby/cmd",)j"
             R"j("payload_press":"{\"op\":\"press\",\"button\":\"OPEN_MENU\"}",)j" +
             kDevice + "}"},
        {"homeassistant/switch/box_1/lobby_switch_a/config",
         R"j({"name":"switch A","unique_id":"box_1_lobby_switch_a",)j" + common +
             R"j("command_topic":"ptz/box/lobby/cmd",)j"
             R"j("payload_on":"{\"op\":\"switch\",\"switch\":\"A\",\"on\":true}",)j"
             R"j("payload_off":"{\"op\":\"switch\",\"switch\":\"A\",\"on\":false}","optimistic":true,)j" +
             kDevice + "}"},
        {"homeassistant/switch/box_1/lobby_switch_b/config",
         R"j({"name":"switch B","unique_id":"box_1_lobby_switch_b",)j" + common +
             R"j("command_topic":"ptz/box/lobby/cmd",)j"
             R"j("payload_on":"{\"op\":\"switch\",\"switch\":\"B\",\"on\":true}",)j"
             R"j("payload_off":"{\"op\":\"switch\",\"switch\":\"B\",\"on\":false}","optimistic":true,)j" +
             kDevice + "}"},
    };
    // Must end the test on a mismatch, or the loop could index past the end of documents.
    ASSERT_EQ(documents.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(documents[i].topic, expected[i].first);
        EXPECT_EQ(documents[i].payload, expected[i].second) << documents[i].topic;
    }
}

TEST(Discovery, ObjectIdsKeepOnlyWhatHomeAssistantTakes) {
    EXPECT_EQ(objectId("lobby-2_a"), "lobby-2_a");
    // Each unfit character becomes one underscore, so the '.' and the ':' are both replaced and
    // the length stays.
    EXPECT_EQ(objectId("box.site:1"), "box_site_1");
    EXPECT_EQ(discoveryBirthTopic(Discovery{"ha", "x", {}}), "ha/status");
}

}  // namespace
}  // namespace jvc::ptzhost::serve::mqtt
