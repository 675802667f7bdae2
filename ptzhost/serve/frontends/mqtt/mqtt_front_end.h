// serve's MQTT front-end: one connection out to a broker through
// libmosquitto, run on serve's event loop (the library's socket waited on
// with Asio, its read, write and housekeeping called from there; no thread
// of its own). The topics and payloads are in mqtt_messages.h, what they do
// in mqtt_bridge.h; docs/mqtt.md is the contract.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_FRONT_END_H
#define JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_FRONT_END_H

#include "front_end_registry.h"

namespace jvc::ptzhost::serve::mqtt {

// The registry's row: --mqtt URL, --mqtt-prefix, --mqtt-id, --mqtt-user,
// --mqtt-password-file, --mqtt-ca; in the file, the same keys in [serve]
// (mqtt = "mqtt://...", mqtt_prefix = ...).
FrontEndRow frontEndRow();

}  // namespace jvc::ptzhost::serve::mqtt

#endif
