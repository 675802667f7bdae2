/*
 * Turns MQTT topics and JSON payloads into requests for a camera, and turns camera states and
 * replies back into JSON. readMessage is the way in: routeTopic sorts the topic, parseObject
 * checks the payload, and readDrive or readCommand fills one Inbound field by field through the
 * small typed readers. Those readers report a mistake by throwing PayloadError, which readMessage
 * catches and turns into the words of an error reply. Apart from RecentIds, which remembers
 * command keys and their replies, the functions keep no state between calls. A caller of RecentIds
 * asks seen first and stores the answer with setReply afterwards.
 */
#include "mqtt_messages.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "user_text.h"

namespace jvc::ptzhost::serve::mqtt {

namespace {

using nlohmann::json;

// A mistake in a payload; what() is the reply's words.
struct PayloadError {
    // Not derived from std::exception, so a handler for that type would let it pass. The readers
    // below throw it and readMessage catches it by name.
    std::string words;
};

std::string joined(std::string_view a, std::string_view b) {
    std::string topic(a);
    topic += '/';
    topic += b;
    return topic;
}

// The levels of a topic below the prefix, or nothing when it is not below.
std::optional<std::vector<std::string_view>> levelsBelow(std::string_view prefix, std::string_view topic) {
    // The byte after the prefix must be '/', so with prefix "site" the topic "site2/lobby/drive"
    // is not below it. The size test comes first, which keeps that index in range, and it also
    // refuses "site/" with nothing after the slash.
    if (topic.size() <= prefix.size() + 1 || topic.compare(0, prefix.size(), prefix) != 0 ||
        topic[prefix.size()] != '/')
        return std::nullopt;
    // The levels are views into the topic's bytes and are valid only as long as those are. Empty
    // levels are kept: "lobby//drive" gives "lobby", "" and "drive", so the count in routeTopic
    // does not match by accident.
    std::vector<std::string_view> levels;
    std::string_view rest = topic.substr(prefix.size() + 1);
    for (;;) {
        const std::size_t slash = rest.find('/');
        levels.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return levels;
}

// A value as it was written, short, for a message.
std::string shown(const json &value) {
    // The replace handler makes dump substitute invalid UTF-8 where the default would throw a json
    // exception, which the PayloadError handlers would not catch.
    return escaped(value.dump(-1, ' ', true, json::error_handler_t::replace), 40);
}

// An absent key gives fallback without a range check, so a caller must pass one that is
// acceptable. low and high have to lie within 32 bits, since the result is narrowed after the
// check. A number such as 5.0 is a float to the parser and is refused.
std::int32_t integerAt(const json &object, const char *key, std::int64_t low, std::int64_t high,
                       std::int64_t fallback) {
    const auto found = object.find(key);
    if (found == object.end()) return static_cast<std::int32_t>(fallback);
    const json &value = *found;
    std::int64_t number = 0;
    // The parser stores a negative integer as signed and the others as unsigned, so both forms
    // need a branch.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        number = value.get<std::int64_t>();
    } else if (value.is_number_unsigned()) {
        const std::uint64_t big = value.get<std::uint64_t>();
        // Values above the signed 64-bit maximum are clamped to it instead of wrapping.
        // 18446744073709551615 would otherwise become -1 and could pass the range check; clamped,
        // it is above any 32-bit high and is refused, with the number as written in the message.
        number = big > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                     ? std::numeric_limits<std::int64_t>::max()
                     : static_cast<std::int64_t>(big);
    } else {
        throw PayloadError{std::string(key) + ": " + shown(value) + " is not an integer"};
    }
    if (number < low || number > high)
        throw PayloadError{std::string(key) + ": " + shown(value) + " is out of range (" +
                           std::to_string(low) + " to " + std::to_string(high) + ")"};
    return static_cast<std::int32_t>(number);
}

// A missing key reads as 0. A caller that needs the key to be present has to check that first, as
// the lens command does.
std::int32_t demandAt(const json &object, const char *key) {
    return integerAt(object, key, std::numeric_limits<std::int32_t>::min(),
                     std::numeric_limits<std::int32_t>::max(), 0);
}

// Without ttl_ms the result is 500 ms. A given value must be 1 to 10000, so 0 is an error and not
// a way to ask for the default.
std::chrono::milliseconds ttlAt(const json &object) {
    return std::chrono::milliseconds(integerAt(object, "ttl_ms", 1, kMaxTtl.count(), kDefaultTtl.count()));
}

// An empty result means that an optional key was absent: a key that is present with an empty
// string is refused. longest counts bytes, not characters.
std::string stringAt(const json &object, const char *key, std::size_t longest, bool required) {
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required) throw PayloadError{std::string("\"") + key + "\" is missing"};
        return {};
    }
    if (!found->is_string()) throw PayloadError{std::string(key) + ": " + shown(*found) + " is not a string"};
    const std::string &text = found->get_ref<const std::string &>();
    if (text.empty() || text.size() > longest)
        throw PayloadError{std::string(key) + ": " + shown(*found) + " must be 1 to " +
                           std::to_string(longest) + " bytes long"};
    return text;
}

// Every key of the object must be one of allowed.
void onlyKeys(const json &object, std::initializer_list<const char *> allowed, std::string_view what) {
    // Stops at the first key that is not allowed and lists the allowed ones in the error. Without
    // this check a misspelt optional key would be passed over and its default used in silence.
    for (auto item = object.begin(); item != object.end(); ++item) {
        bool known = false;
        for (const char *key : allowed) known = known || item.key() == key;
        if (known) continue;
        std::string list;
        for (const char *key : allowed) list += (list.empty() ? "" : ", ") + std::string(key);
        throw PayloadError{"unknown key " + inQuotes(item.key()) + " in " + std::string(what) + " (" + list +
                           ")"};
    }
}

std::string namesOf(const std::vector<CameraConfig> &cameras) {
    std::string list;
    for (const CameraConfig &camera : cameras) list += (list.empty() ? "" : ", ") + camera.name;
    return list;
}

// A string is looked up among the camera's named presets and gives the number configured there;
// anything else must be an integer from kMinPreset to kMaxPreset. The string "5" is therefore a
// name, not preset 5.
int presetAt(const json &object, const CameraConfig &camera) {
    const auto found = object.find("preset");
    if (found == object.end()) throw PayloadError{"\"preset\" is missing"};
    if (found->is_string()) {
        const std::string &name = found->get_ref<const std::string &>();
        for (const auto &[presetName, number] : camera.presets)
            if (presetName == name) return number;
        std::string list;
        for (const auto &preset : camera.presets) list += (list.empty() ? "" : ", ") + preset.first;
        throw PayloadError{"preset: " + inQuotes(name) + " is not a preset of " + camera.name +
                           (list.empty() ? " (it has no named presets)" : " (" + list + ")")};
    }
    // The fallback of 0 is not reached, because a missing key has already thrown above.
    return integerAt(object, "preset", kMinPreset, kMaxPreset, 0);
}

// "A" or "B" (either case).
bool secondOf(const json &object, const char *key) {
    const std::string text = stringAt(object, key, 1, true);
    if (text == "A" || text == "a") return false;
    if (text == "B" || text == "b") return true;
    throw PayloadError{std::string(key) + ": " + inQuotes(text) + " is neither \"A\" nor \"B\""};
}

// Only JSON true and false pass; 1 and "true" are errors.
bool boolAt(const json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end()) throw PayloadError{std::string("\"") + key + "\" is missing"};
    if (!found->is_boolean())
        throw PayloadError{std::string(key) + ": " + shown(*found) + " is not true or false"};
    return found->get<bool>();
}

// Absent gives an empty id, while an empty string is refused by isClientId. The rule is the same
// one readMessage applies to the controller's status topic, so an id accepted here can also appear
// there.
std::string clientAt(const json &object) {
    const auto found = object.find("client");
    if (found == object.end()) return {};
    if (!found->is_string() || !isClientId(found->get_ref<const std::string &>()))
        throw PayloadError{"client: " + shown(*found) + " is not a controller id (1 to " +
                           std::to_string(kMaxClientId) + " letters, digits, '-', '_', '.', ':')"};
    return found->get<std::string>();
}

// The size is tested before parsing, so an oversized payload costs no parse; exactly 4096 bytes
// still pass. An empty payload fails in the parser, and arrays and bare values are refused after
// it.
json parseObject(std::string_view payload) {
    if (payload.size() > kMaxPayload)
        throw PayloadError{"the payload is " + std::to_string(payload.size()) + " bytes long, more than " +
                           std::to_string(kMaxPayload)};
    json document;
    try {
        document = json::parse(payload.begin(), payload.end());
    } catch (const json::parse_error &error) {
        throw PayloadError{"the payload is not JSON (at byte " + std::to_string(error.byte) + ")"};
    }
    if (!document.is_object()) throw PayloadError{"the payload is not a JSON object"};
    return document;
}

// Serves both to recognise an op and to list the choices in an error. A new op needs an entry here
// and its own branch in readCommand, whose last branch takes whatever remains as press or release.
constexpr const char *kOps[] = {"preset.recall", "preset.store", "switch", "lens",
                                "stop",          "press",        "release"};

// Unknown keys are refused before any axis is read, so "tlit" is an error and not a tilt of 0. An
// omitted axis is 0: {"pan":100} asks for pan 100, tilt 0, zoom 0 for 500 ms.
void readDrive(const json &object, Inbound &inbound) {
    onlyKeys(object, {"pan", "tilt", "zoom", "ttl_ms", "client"}, "a drive");
    inbound.client = clientAt(object);
    const std::int32_t pan = demandAt(object, "pan");
    const std::int32_t tilt = demandAt(object, "tilt");
    const std::int32_t zoom = demandAt(object, "zoom");
    inbound.intent = driveIntent(pan, tilt, zoom, ttlAt(object));
}

void readCommand(const json &object, const CameraConfig &camera, Inbound &inbound) {
    // The op, id and client first, so that a reply to a faulty command
    // still says which one it was.
    const auto op = object.find("op");
    if (op == object.end()) throw PayloadError{"\"op\" is missing"};
    if (!op->is_string()) throw PayloadError{"op: " + shown(*op) + " is not a string"};
    const std::string &name = op->get_ref<const std::string &>();
    bool known = false;
    for (const char *each : kOps) known = known || name == each;
    // Only a listed op is copied, so a reply does not echo an unknown one in its op field.
    if (known) inbound.op = name;
    const auto id = object.find("id");
    // A usable id is stored at once, and the stringAt call below then throws for an unusable one.
    // Its result is dropped because the id is already in place. A later mistake, in client or in
    // the op's own keys, thus still gets a reply that carries the id.
    if (id != object.end() && id->is_string() && !id->get_ref<const std::string &>().empty() &&
        id->get_ref<const std::string &>().size() <= kMaxCommandId)
        inbound.id = id->get<std::string>();
    stringAt(object, "id", kMaxCommandId, false);
    inbound.client = clientAt(object);
    // Thrown only now, after id and client were read, so the reply to an unknown op can be matched
    // by its id.
    if (!known) {
        std::string list;
        for (const char *each : kOps) list += (list.empty() ? "" : ", ") + std::string(each);
        throw PayloadError{"unknown op " + inQuotes(name) + " (" + list + ")"};
    }

    if (name == "preset.recall" || name == "preset.store") {
        // Each op names its own keys, so one that belongs to another op, such as "on" in a preset
        // command, is an error.
        onlyKeys(object, {"op", "id", "client", "preset"}, name);
        inbound.intent =
            presetIntent(name == "preset.recall" ? IntentKind::kPresetRecall : IntentKind::kPresetStore,
                         presetAt(object, camera));
    } else if (name == "switch") {
        onlyKeys(object, {"op", "id", "client", "switch", "on"}, name);
        const bool second = secondOf(object, "switch");
        inbound.intent = switchIntent(second ? Switch::kB : Switch::kA, boolAt(object, "on"));
    } else if (name == "lens") {
        onlyKeys(object, {"op", "id", "client", "lens", "value", "ttl_ms"}, name);
        const bool second = secondOf(object, "lens");
        // demandAt would read a missing value as 0, which is a valid demand, so its presence is
        // checked here.
        if (object.find("value") == object.end()) throw PayloadError{"\"value\" is missing"};
        const std::int32_t value = demandAt(object, "value");
        inbound.intent = lensIntent(second ? Lens::kB : Lens::kA, value, ttlAt(object));
    } else if (name == "stop") {
        onlyKeys(object, {"op", "id", "client"}, name);
        inbound.intent = stopIntent();
    } else {
        const bool press = name == "press";
        // ttl_ms is allowed for a press only; a release that carries it is refused as having an
        // unknown key.
        if (press)
            onlyKeys(object, {"op", "id", "client", "button", "ttl_ms"}, name);
        else
            onlyKeys(object, {"op", "id", "client", "button"}, name);
        // A press holds the button for its ttl, renewed by the next press
        // of the same button: a tap whose release the core sends unless
        // pressed again. A controller that vanishes leaves no button held.
        Intent intent;
        intent.kind = press ? IntentKind::kTap : IntentKind::kRelease;
        intent.button = stringAt(object, "button", kMaxButton, true);
        if (press) intent.holdFor = ttlAt(object);
        inbound.intent = intent;
    }
}

}  // namespace

std::string statusTopic(std::string_view prefix) { return joined(prefix, "status"); }
std::string stateTopic(std::string_view prefix, std::string_view camera) {
    return joined(joined(prefix, camera), "state");
}
std::string replyTopic(std::string_view prefix, std::string_view camera) {
    return joined(joined(prefix, camera), "reply");
}
std::string driveTopic(std::string_view prefix, std::string_view camera) {
    return joined(joined(prefix, camera), "drive");
}
std::string commandTopic(std::string_view prefix, std::string_view camera) {
    return joined(joined(prefix, camera), "cmd");
}
std::string controllerStatusTopic(std::string_view prefix, std::string_view client) {
    return joined(joined(joined(prefix, "ctl"), client), "status");
}

// A '+' in place of the name makes an MQTT filter that matches exactly one level, for example
// "site/+/drive". The prefix goes in unchanged, so it must hold no wildcard of its own;
// prefixProblem tests for that.
std::vector<std::string> subscriptions(std::string_view prefix) {
    return {driveTopic(prefix, "+"), commandTopic(prefix, "+"), controllerStatusTopic(prefix, "+")};
}

// With prefix "site", "site/lobby/cmd" is a command for "lobby" and "site/ctl/desk-1/status" is
// the status of "desk-1". The number of levels keeps the two apart, so "site/ctl/drive" is a drive
// for a camera named "ctl". The name is copied, so the Route may outlive the topic's bytes.
Route routeTopic(std::string_view prefix, std::string_view topic) {
    const auto levels = levelsBelow(prefix, topic);
    if (!levels) return {};
    const std::vector<std::string_view> &at = *levels;
    if (at.size() == 2 && !at[0].empty() && at[1] == "drive") return {TopicKind::kDrive, std::string(at[0])};
    if (at.size() == 2 && !at[0].empty() && at[1] == "cmd") return {TopicKind::kCommand, std::string(at[0])};
    if (at.size() == 3 && at[0] == "ctl" && !at[1].empty() && at[2] == "status")
        return {TopicKind::kControllerStatus, std::string(at[1])};
    return {};
}

// The empty case has to come first, because front and back below need at least one byte.
std::string prefixProblem(std::string_view prefix) {
    if (prefix.empty()) return "is empty";
    if (prefix.size() > 256) return "is longer than 256 bytes";
    if (prefix.front() == '$') return "starts with '$', which the broker keeps for itself";
    for (char c : prefix) {
        if (c == '+' || c == '#') return "holds a wildcard ('+' or '#')";
        if (c == '\0') return "holds a NUL byte";
    }
    // joined adds its own '/', so "site/" would publish on "site//status", a different topic from
    // "site/status".
    if (prefix.front() == '/' || prefix.back() == '/' || prefix.find("//") != std::string_view::npos)
        return "has an empty level (a '/' at the start, at the end or twice)";
    return {};
}

// The ranges are spelled out, so the result does not depend on the locale and bytes outside ASCII
// are refused. '/', '+' and '#' are not among them, which keeps an id to one topic level.
bool isClientId(std::string_view text) {
    if (text.empty() || text.size() > kMaxClientId) return false;
    for (char c : text) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c == ':';
        if (!fits) return false;
    }
    return true;
}

Inbound readMessage(std::string_view prefix, const std::vector<CameraConfig> &cameras, std::string_view topic,
                    std::string_view payload, bool retained) {
    // The kind starts as kIgnore, so the early returns below mean "do nothing" unless they set
    // another.
    Inbound inbound;
    const Route route = routeTopic(prefix, topic);
    switch (route.kind) {
    case TopicKind::kOther: return inbound;
    // Handled before the retained test, so a retained status counts like a fresh one. The payload
    // is the bare word online or offline, compared exactly, not JSON.
    case TopicKind::kControllerStatus:
        inbound.client = route.name;
        if (!isClientId(route.name)) {
            inbound.note = escaped(topic) + ": not a controller id; ignored";
        } else if (payload == kOnline) {
            inbound.kind = InboundKind::kControllerOnline;
        } else if (payload == kOffline) {
            inbound.kind = InboundKind::kControllerOffline;
        } else {
            inbound.note =
                escaped(topic) + ": " + inQuotes(payload) + " is neither online nor offline; ignored";
        }
        return inbound;
    case TopicKind::kDrive:
    case TopicKind::kCommand: break;
    }

    const bool drive = route.kind == TopicKind::kDrive;
    inbound.cameraName = route.name;
    if (drive) inbound.op = "drive";
    // Tested before the payload is read, so a retained message gets a note but no error reply,
    // even when its JSON is broken.
    if (retained) {
        inbound.note = "retained " + std::string(drive ? "drive" : "command") + " on " + escaped(topic) +
                       " ignored: it would replay on every reconnect; publish without the retain flag";
        return inbound;
    }
    // The kind stays kError until the whole message has been read, and becomes kAct as the last
    // step of the try block. A throw from anywhere between leaves an error, together with the op,
    // id and client read up to then.
    inbound.kind = InboundKind::kError;
    try {
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < cameras.size(); ++i)
            if (cameras[i].name == route.name) index = i;
        if (!index) {
            // The id and op still go into the reply when they can be read,
            // so that the controller can match it.
            Inbound scratch;
            // Runs only to recover op and id, which readCommand stores before it looks at the
            // preset or other arguments. Whatever else is wrong with the payload is dropped, as
            // the unknown camera is the error reported.
            try {
                if (!drive) readCommand(parseObject(payload), CameraConfig{}, scratch);
            } catch (const PayloadError &) {
            }
            if (!drive) inbound.op = scratch.op;
            inbound.id = scratch.id;
            throw PayloadError{"no camera " + inQuotes(route.name) + " (" + namesOf(cameras) + ")"};
        }
        const json object = parseObject(payload);
        // Before this the index is 0, which is also a real camera's index, so an error must be
        // reported by cameraName and not by camera.
        inbound.camera = *index;
        if (drive)
            readDrive(object, inbound);
        else
            readCommand(object, cameras[*index], inbound);
        inbound.kind = InboundKind::kAct;
    } catch (const PayloadError &error) {
        inbound.error = error.words;
    }
    return inbound;
}

// The ordered document keeps the keys in the order they are added. moving and owner are created as
// an empty array and an empty object, so a camera at rest gives [] and {} and not null.
std::string renderState(const CameraState &state) {
    nlohmann::ordered_json document;
    document["line"] = state.lineUp ? "up" : "lost";
    json moving = json::array();
    nlohmann::ordered_json owner = nlohmann::ordered_json::object();
    const std::pair<const char *, const CameraState::Motion *> motions[] = {
        {"pan_tilt_zoom", &state.panTiltZoom}, {"lens_a", &state.lensA}, {"lens_b", &state.lensB}};
    for (const auto &[name, motion] : motions) {
        if (!motion->moving) continue;
        moving.push_back(name);
        // An unset controller and an empty one differ: unset is another front-end's client, empty
        // is an MQTT controller without an id. A lens A moved by the latter gives
        // "owner":{"lens_a":"mqtt"}.
        if (!motion->controller)
            owner[name] = "other";
        else
            owner[name] = motion->controller->empty() ? "mqtt" : *motion->controller;
    }
    document["moving"] = moving;
    document["owner"] = owner;
    // 0 stands for no preset recalled and is published as null, so that a reader does not take it
    // for a preset number.
    if (state.lastPreset > 0)
        document["last_preset"] = state.lastPreset;
    else
        document["last_preset"] = nullptr;
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// op and id are left out when empty, and error appears only when ok is false. The replace handler
// matters because the camera name can come straight from a topic: invalid UTF-8 is substituted and
// dump does not throw.
std::string renderReply(const Reply &reply) {
    nlohmann::ordered_json document;
    document["camera"] = reply.camera;
    if (!reply.op.empty()) document["op"] = reply.op;
    if (!reply.id.empty()) document["id"] = reply.id;
    document["ok"] = reply.ok;
    if (!reply.ok) document["error"] = reply.error;
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The separator stops neighbouring parts from running together: client "a1" with id "b" differs
// from client "a" with id "1b". A client id that passed isClientId holds no newline, and the id,
// which may, comes last.
std::string RecentIds::key(std::string_view camera, std::string_view client, std::string_view id) {
    std::string text(camera);
    text += '\n';
    text += client;
    text += '\n';
    text += id;
    return text;
}

// Tests and records in one call, so call it once per delivery: a second call for the same command
// reports a duplicate. A repeat does not renew a key's place. With capacity 2, after a, b, a, c
// the key a is forgotten and would count as new.
bool RecentIds::seen(const std::string &key) {
    if (replies_.count(key) != 0) return true;
    // Making room comes after the duplicate test, so a repeat pushes nothing out. The capacity is
    // at least 1, so order_ is not empty here. Both containers must lose the same key, and the map
    // goes first while front still names it.
    if (order_.size() >= capacity_) {
        replies_.erase(order_.front());
        order_.pop_front();
    }
    order_.push_back(key);
    replies_.emplace(key, std::string());
    return false;
}

std::string RecentIds::reply(const std::string &key) const {
    const auto found = replies_.find(key);
    return found == replies_.end() ? std::string() : found->second;
}

// Does nothing for a key that is no longer remembered. Inserting it would leave an entry in
// replies_ with no place in order_, which eviction would not find.
void RecentIds::setReply(const std::string &key, std::string reply) {
    const auto found = replies_.find(key);
    if (found != replies_.end()) found->second = std::move(reply);
}

}  // namespace jvc::ptzhost::serve::mqtt
