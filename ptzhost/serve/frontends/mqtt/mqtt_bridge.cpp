/*
 * Turns broker messages into intents on the camera core, and core events into retained state
 * documents and replies. An incoming message is parsed, mapped to the core client of its
 * controller id and acted on; the reply goes out at once on a refusal, or from a callback when the
 * core reports whether a command was written. Core events lead to refresh(), which compares the
 * new state document with the last one sent. Camera indexes are the core's own, and the per-camera
 * vector grows but does not shrink, so an index held by a pending callback stays valid.
 */
#include "mqtt_bridge.h"

#include <utility>

#include "user_text.h"

namespace jvc::ptzhost::serve::mqtt {

namespace {

std::string who(const std::string &id) {
    return id.empty() ? "mqtt controller without an id" : "mqtt controller " + id;
}

const char *opOf(const Inbound &inbound) { return inbound.op.empty() ? "command" : inbound.op.c_str(); }

}  // namespace

MqttBridge::MqttBridge(CameraCore &core, std::string prefix, std::ostream &log, Publish publish)
    : core_(core),
      prefix_(std::move(prefix)),
      log_(log),
      publish_(std::move(publish)),
      cameras_(core.cameras().size()) {
    listener_ = core_.listen([this](const FleetEvent &event) { onEvent(event); });
    listening_ = true;
}

// The flag falls before close(), so a command callback that runs while the controllers leave, or
// later, returns before it touches the bridge.
MqttBridge::~MqttBridge() {
    *alive_ = false;
    close("the mqtt front-end stopped");
}

// A second call does nothing: the listener is already removed and the map is empty. The destructor
// relies on this when close() was called before it.
void MqttBridge::close(const std::string &why) {
    if (listening_) {
        core_.unlisten(listener_);
        listening_ = false;
    }
    // leave() may stop motions, and the core then tells its listeners; the
    // bridge no longer listens, so nothing comes back into the map.
    std::map<std::string, Controller> leaving;
    leaving.swap(controllers_);
    for (const auto &[id, controller] : leaving) core_.leave(controller.client, why);
}

void MqttBridge::discover(Discovery discovery) { discovery_ = std::move(discovery); }

// The states are forced out because the last document is remembered even when the publisher
// dropped it while disconnected; a plain refresh could find it unchanged and send nothing.
void MqttBridge::connected() {
    publish_(Outbound{statusTopic(prefix_), kOnline, true, {}});
    for (std::size_t camera = 0; camera < cameras_.size(); ++camera) refresh(camera, true);
    announce();
}

// Finds the core client for a controller id, joining the core on the first message from that id.
// Age is a counter raised on each call, not a clock, so comparing two controllers needs no time
// source.
ClientId MqttBridge::controller(const std::string &id) {
    const auto found = controllers_.find(id);
    if (found != controllers_.end()) {
        found->second.lastHeard = ++heard_;
        return found->second.client;
    }
    if (controllers_.size() >= kMaxControllers) {
        // Let go of the controller unheard of longest that owns nothing;
        // when every one owns a motion, the oldest of them.
        auto oldest = controllers_.end();
        // Two candidates are tracked in one pass. With an owner last heard at 3 and idle
        // controllers at 5 and 9, the one at 5 goes; if all three owned a motion, the one at 3
        // would.
        auto oldestIdle = controllers_.end();
        for (auto each = controllers_.begin(); each != controllers_.end(); ++each) {
            if (oldest == controllers_.end() || each->second.lastHeard < oldest->second.lastHeard)
                oldest = each;
            if (!ownsSomething(each->second.client) &&
                (oldestIdle == controllers_.end() || each->second.lastHeard < oldestIdle->second.lastHeard))
                oldestIdle = each;
        }
        const auto gone = oldestIdle != controllers_.end() ? oldestIdle : oldest;
        // The id is copied because letGo() erases the map entry that holds it.
        letGo(std::string(gone->first), who(gone->first) + " let go: more than " +
                                            std::to_string(kMaxControllers) + " mqtt controllers");
    }
    const ClientId client = core_.join(who(id));
    controllers_[id] = Controller{client, ++heard_};
    return client;
}

void MqttBridge::letGo(const std::string &id, const std::string &why) {
    const auto found = controllers_.find(id);
    if (found == controllers_.end()) return;
    const ClientId client = found->second.client;
    // Erased before leaving the core: if leave() stops motions and the core reports that,
    // onEvent() runs with the map already consistent and no iterator in use.
    controllers_.erase(found);
    core_.leave(client, why);
}

bool MqttBridge::ownsSomething(ClientId client) const {
    for (std::size_t camera = 0; camera < cameras_.size(); ++camera)
        for (Motion motion : {Motion::kPanTiltZoom, Motion::kLensA, Motion::kLensB})
            if (core_.owner(camera, motion) == client) return true;
    return false;
}

void MqttBridge::message(std::string_view topic, std::string_view payload, bool retained,
                         std::string_view responseTopic, std::string_view correlation) {
    // A message on the birth topic ends here whatever its payload, so it never reaches the command
    // parser. A retained "online" is skipped, since connected() has already announced.
    if (discovery_ && topic == discoveryBirthTopic(*discovery_)) {
        // Home Assistant (re)started: it has forgotten the devices.
        if (payload == kOnline && !retained) announce();
        return;
    }
    const Inbound inbound = readMessage(prefix_, core_.cameras(), topic, payload, retained);
    switch (inbound.kind) {
    case InboundKind::kIgnore:
        if (!inbound.note.empty()) log_ << "serve: mqtt: " << inbound.note << '\n';
        return;
    case InboundKind::kControllerOnline: return;
    case InboundKind::kControllerOffline:
        // An offline from an id that has no client is dropped here, rather than joining the core
        // just to leave it.
        if (controllers_.count(inbound.client) != 0)
            letGo(inbound.client, who(inbound.client) + " is offline (" + escaped(topic) + ")");
        return;
    case InboundKind::kError: {
        log_ << "serve: mqtt: " << escaped(topic) << ": " << inbound.error << '\n';
        // This reply carries no id key, so it is not remembered for repeats.
        Reply refused{inbound.cameraName, inbound.op, inbound.id, false, inbound.error};
        reply(responseTopic.empty() ? replyTopic(prefix_, inbound.cameraName) : std::string(responseTopic),
              std::string(correlation), refused);
        return;
    }
    case InboundKind::kAct:
        act(inbound,
            responseTopic.empty() ? replyTopic(prefix_, inbound.cameraName) : std::string(responseTopic),
            std::string(correlation));
        return;
    }
}

void MqttBridge::act(const Inbound &inbound, const std::string &replyTo, const std::string &correlation) {
    const bool drive = inbound.op == "drive";
    std::string idKey;
    if (!inbound.id.empty()) {
        // The key covers camera and controller as well as the id, so two controllers may use the
        // same id without one hiding the other's command.
        idKey = RecentIds::key(inbound.cameraName, inbound.client, inbound.id);
        if (ids_.seen(idKey)) {
            log_ << "serve: mqtt: " << inbound.cameraName << ": " << opOf(inbound) << " "
                 << inQuotes(inbound.id) << " came again; acted on once\n";
            const std::string earlier = ids_.reply(idKey);
            // Nothing is stored while the first command still waits for its callback; a repeat in
            // that time gets no message of its own.
            if (!earlier.empty()) publish_(Outbound{replyTo, earlier, false, correlation});
            return;
        }
    }

    const ClientId client = controller(inbound.client);
    const std::size_t camera = inbound.camera;
    OnWire done;
    // An accepted drive gets no reply, so its callback stays empty; a refused one is still
    // answered below.
    if (!drive) {
        std::weak_ptr<bool> alive = alive_;
        Reply answer{inbound.cameraName, inbound.op, inbound.id, true, {}};
        const int recalled = inbound.intent.kind == IntentKind::kPresetRecall ? inbound.intent.preset : 0;
        // Everything the callback needs is captured by value, as it may run after the message is
        // gone. The last preset changes only on a successful write: a recall of preset 4 that the
        // line dropped leaves the old number in the state.
        done = [this, alive, answer, replyTo, correlation, idKey, camera, recalled](bool written) mutable {
            const auto still = alive.lock();
            if (!still || !*still) return;
            if (!written) {
                answer.ok = false;
                answer.error = "the line dropped it: the line is lost";
            } else if (recalled > 0) {
                cameras_[camera].lastPreset = recalled;
            }
            reply(replyTo, correlation, answer, idKey);
            refresh(camera);
        };
    }
    const Outcome outcome = core_.act(client, camera, inbound.intent, std::move(done));
    if (!outcome) {
        Reply refused{inbound.cameraName, inbound.op, inbound.id, false, outcome.error};
        // A drive comes many times a second: its refusal goes to standard
        // error once until a drive is taken again.
        if (!drive || cameras_[camera].driveError != outcome.error)
            log_ << "serve: mqtt: " << inbound.cameraName << ": " << opOf(inbound) << ": " << outcome.error
                 << '\n';
        if (drive) cameras_[camera].driveError = outcome.error;
        // The refusal is stored under the id too, so a repeat gets the same answer and is not
        // tried again.
        reply(replyTo, correlation, refused, idKey);
        return;
    }
    if (drive) cameras_[camera].driveError.clear();
    refresh(camera);
}

void MqttBridge::reply(const std::string &topic, const std::string &correlation, const Reply &answer,
                       const std::string &idKey) {
    const std::string document = renderReply(answer);
    // Stored before publishing, so a repeat can be answered even if the publisher drops this one.
    if (!idKey.empty()) ids_.setReply(idKey, document);
    publish_(Outbound{topic, document, false, correlation});
}

void MqttBridge::onEvent(const FleetEvent &event) {
    switch (event.kind) {
    case FleetEventKind::kFrame:
    case FleetEventKind::kTakenOver:
    case FleetEventKind::kStopped:
        if (event.camera < cameras_.size()) refresh(event.camera);
        return;
    case FleetEventKind::kLineLost:
    case FleetEventKind::kLineBack:
        for (std::size_t camera = 0; camera < cameras_.size(); ++camera) refresh(camera);
        return;
    case FleetEventKind::kStopping: return;
    case FleetEventKind::kCameras:
        // A reload adds cameras after the others; each gets its state.
        if (cameras_.size() < core_.cameras().size()) {
            const std::size_t before = cameras_.size();
            cameras_.resize(core_.cameras().size());
            for (std::size_t camera = before; camera < cameras_.size(); ++camera) refresh(camera, true);
        }
        // A camera removed has its retained state cleared with its
        // discovery documents.
        for (std::size_t camera = 0; camera < cameras_.size(); ++camera) {
            // An empty document means nothing is left to clear, so later reloads do not send the
            // clearing message again.
            if (core_.present(camera) || cameras_[camera].published.empty()) continue;
            cameras_[camera].published.clear();
            publish_(Outbound{stateTopic(prefix_, core_.cameras()[camera].name), "", true, {}});
        }
        announce();
        return;
    }
}

// The flag is needed because "" is a valid controller id: an empty name alone could not tell that
// controller from a client that is not the bridge's.
std::string MqttBridge::ownerName(ClientId client, bool &ours) const {
    for (const auto &[id, controller] : controllers_) {
        if (controller.client == client) {
            ours = true;
            return id;
        }
    }
    ours = false;
    return {};
}

std::vector<CameraConfig> MqttBridge::presentCameras() const {
    std::vector<CameraConfig> present;
    for (std::size_t camera = 0; camera < core_.cameras().size(); ++camera) {
        if (core_.present(camera)) present.push_back(core_.cameras()[camera]);
    }
    return present;
}

void MqttBridge::announce() {
    if (!discovery_) return;
    std::set<std::string> now;
    for (const DiscoveryDocument &document : discoveryDocuments(*discovery_, prefix_, presentCameras())) {
        publish_(Outbound{document.topic, document.payload, true, {}});
        now.insert(document.topic);
    }
    // If a and b were announced before and now a and c are, b gets the empty message and the new
    // set replaces the old.
    for (const std::string &topic : announced_)
        if (now.count(topic) == 0) publish_(Outbound{topic, "", true, {}});
    announced_ = std::move(now);
}

void MqttBridge::refresh(std::size_t camera, bool force) {
    if (!core_.present(camera)) return;  // a reload took it away
    CameraState state;
    state.lineUp = core_.lineUp();
    state.lastPreset = cameras_[camera].lastPreset;
    const std::pair<Motion, CameraState::Motion *> motions[] = {{Motion::kPanTiltZoom, &state.panTiltZoom},
                                                                {Motion::kLensA, &state.lensA},
                                                                {Motion::kLensB, &state.lensB}};
    for (const auto &[motion, into] : motions) {
        const ClientId owner = core_.owner(camera, motion);
        if (owner == 0) continue;
        into->moving = true;
        bool ours = false;
        const std::string id = ownerName(owner, ours);
        // A motion owned by a client from outside the bridge shows as moving, with no controller
        // named.
        if (ours) into->controller = id;
    }
    std::string document = renderState(state);
    if (!force && document == cameras_[camera].published) return;
    // Copied here because the next statement moves the document into the message.
    cameras_[camera].published = document;
    publish_(Outbound{stateTopic(prefix_, core_.cameras()[camera].name), std::move(document), true, {}});
}

}  // namespace jvc::ptzhost::serve::mqtt
