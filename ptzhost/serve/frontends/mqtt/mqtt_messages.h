// The MQTT front-end's topics and payloads: which topic a message came on,
// what its JSON payload asks of which camera, and the documents the box
// publishes (its status, each camera's state, replies). No input or output
// here; the front-end (mqtt_front_end.cpp) moves the bytes.
//
// The topic contract (docs/mqtt.md):
//   PREFIX/status                 online | offline, retained (offline: the last will)
//   PREFIX/<cam>/state            retained JSON, on every change
//   PREFIX/<cam>/drive            {"pan":P,"tilt":T,"zoom":Z,"ttl_ms":N,"client":"ID"}
//   PREFIX/<cam>/cmd              {"op":"...", ..., "id":"...", "client":"ID"}
//   PREFIX/<cam>/reply            replies, unless the command named a response topic
//   PREFIX/ctl/<client>/status    a controller's online | offline (its last will)
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_MESSAGES_H
#define JVC_PTZHOST_SERVE_FRONTENDS_MQTT_MQTT_MESSAGES_H

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "intent.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve::mqtt {

constexpr std::chrono::milliseconds kDefaultTtl{500};
constexpr std::chrono::milliseconds kMaxTtl{10000};
// The longest payload read; a longer one is refused unread.
constexpr std::size_t kMaxPayload = 4096;
// A controller's id is one level of a topic (PREFIX/ctl/<client>/status).
constexpr std::size_t kMaxClientId = 64;
constexpr std::size_t kMaxCommandId = 128;
constexpr std::size_t kMaxButton = 64;

constexpr const char *kOnline = "online";
constexpr const char *kOffline = "offline";

// ---- topics ---------------------------------------------------------------

std::string statusTopic(std::string_view prefix);
std::string stateTopic(std::string_view prefix, std::string_view camera);
std::string replyTopic(std::string_view prefix, std::string_view camera);
std::string driveTopic(std::string_view prefix, std::string_view camera);
std::string commandTopic(std::string_view prefix, std::string_view camera);
std::string controllerStatusTopic(std::string_view prefix, std::string_view client);

// The filters the box subscribes to: drives, commands, controllers.
std::vector<std::string> subscriptions(std::string_view prefix);

enum class TopicKind {
    kOther,             // not one of ours
    kDrive,             // PREFIX/<cam>/drive
    kCommand,           // PREFIX/<cam>/cmd
    kControllerStatus,  // PREFIX/ctl/<client>/status
};

struct Route {
    TopicKind kind = TopicKind::kOther;
    std::string name;  // the camera (kDrive, kCommand) or the controller (kControllerStatus)
};

Route routeTopic(std::string_view prefix, std::string_view topic);

// Whether a text is fit as a topic prefix: levels of at least one byte
// split by '/', no wildcard, no NUL, at most 256 bytes. An empty result is
// fine; otherwise it says why not.
std::string prefixProblem(std::string_view prefix);

// Whether a text is fit as a controller's id: 1 to kMaxClientId letters,
// digits, '-', '_', '.' or ':'.
bool isClientId(std::string_view text);

// ---- what a message asks ----------------------------------------------------

enum class InboundKind {
    kIgnore,             // nothing to do (note says why, when worth a line)
    kAct,                // intent for camera on behalf of client
    kError,              // an error reply (and a line on standard error)
    kControllerOnline,   // client
    kControllerOffline,  // client: stop what it owns, now
};

struct Inbound {
    InboundKind kind = InboundKind::kIgnore;
    std::string cameraName;  // as the topic gave it
    std::size_t camera = 0;  // kAct: index into the cameras
    std::string client;      // the controller; empty: it gave none
    std::string op;          // "drive", "preset.recall", ...; empty when unknown
    std::string id;          // a command's id; empty: none given
    Intent intent;           // kAct
    std::string error;       // kError: the reply's words
    std::string note;        // kIgnore: why, for standard error; empty: say nothing
};

// Reads one message: where it came, what it holds, and whether the broker
// kept it (retained). Unknown cameras, ops and keys, malformed payloads and
// values out of range are kError; nothing of them reaches a camera.
// Retained drives and commands are ignored with a note: they would replay
// on every reconnect.
Inbound readMessage(std::string_view prefix, const std::vector<CameraConfig> &cameras, std::string_view topic,
                    std::string_view payload, bool retained);

// ---- what the box publishes -------------------------------------------------

enum class Moving { kAtRest, kOurs, kOther };

// One camera's retained state document.
struct CameraState {
    bool lineUp = true;
    // Per motion: at rest, or the owner: an MQTT controller (its id, or
    // "" when it gave none) or a client of another front-end.
    struct Motion {
        bool moving = false;
        std::optional<std::string> controller;  // set: ours, by this id
    };
    Motion panTiltZoom, lensA, lensB;
    int lastPreset = 0;  // 0: none recalled since start
};

// {"line":"up","moving":["pan_tilt_zoom"],"owner":{"pan_tilt_zoom":"desk-1"},"last_preset":5}
// owner names an MQTT controller by its id, "mqtt" for one that gave
// none, "other" for a client of another front-end.
std::string renderState(const CameraState &state);

struct Reply {
    std::string camera;
    std::string op;  // empty: not known
    std::string id;  // empty: none given
    bool ok = true;
    std::string error;
};

// {"camera":"lobby","op":"preset.recall","id":"r1","ok":true}
// {"camera":"lobby","op":"drive","ok":false,"error":"..."}
std::string renderReply(const Reply &reply);

// ---- commands acted on once per id ---------------------------------------------

// The ids seen lately, with the reply each got, so that a command the
// broker delivers twice (QoS 1) is acted on once and its duplicate gets the
// same reply. Holds at most capacity ids; the oldest is forgotten first.
class RecentIds {
public:
    explicit RecentIds(std::size_t capacity = 4096) : capacity_(capacity == 0 ? 1 : capacity) {}

    // The key of an id: the camera and the controller with it, so that two
    // controllers that both count from 1 do not collide.
    static std::string key(std::string_view camera, std::string_view client, std::string_view id);

    // True when key was seen already (and is remembered no longer than
    // capacity allows); else remembers it, with no reply yet.
    bool seen(const std::string &key);
    // The reply a remembered id got; empty while none was sent, or when
    // the id is not remembered.
    std::string reply(const std::string &key) const;
    void setReply(const std::string &key, std::string reply);
    std::size_t size() const { return order_.size(); }

private:
    std::size_t capacity_;
    std::deque<std::string> order_;
    std::unordered_map<std::string, std::string> replies_;
};

}  // namespace jvc::ptzhost::serve::mqtt

#endif
