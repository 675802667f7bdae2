// The bridge against a fake camera core: which client acts, which leaves,
// what is published where. No broker, no clock.
#include "mqtt_bridge.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace jvc::ptzhost::serve::mqtt {
namespace {

// Plays the camera core. It records what the bridge asks of it, keeps the owner of a driven
// motion, and tells listeners after acts and leaves, so the bridge gets the events it publishes
// from. The wire callbacks are held until a test calls wire, which separates an intent taken from
// an intent sent.
class FakeCore : public CameraCore {
public:
    FakeCore() {
        CameraConfig lobby;
        lobby.name = "lobby";
        lobby.presets = {{"door", 5}};
        CameraConfig hall;
        hall.name = "hall";
        cameras_ = {lobby, hall};
    }

    struct Act {
        ClientId client;
        std::size_t camera;
        Intent intent;
    };

    // Ids run 101, 102, ... and are not reused, so 0 is free to mean nobody, and a controller that
    // comes back can be told from its earlier self.
    ClientId join(const std::string &who) override {
        joined.push_back(who);
        return ++next_;
    }
    void leave(ClientId client, const std::string &why) override {
        left.emplace_back(client, why);
        // Owners are cleared before the event goes out, because a listener that asks owner during
        // it must already find the motions at rest.
        for (auto &[key, owner] : owners)
            if (owner == client) owner = 0;
        emit(FleetEventKind::kStopped, 0);
    }
    void stopOwnedBy(ClientId, const std::string &) override {}
    const std::vector<CameraConfig> &cameras() const override { return cameras_; }
    // A removed camera keeps its place in cameras_ and is listed in absent, so the indexes of the
    // others do not shift.
    bool present(std::size_t camera) const override { return camera < cameras_.size() && !absent.count(camera); }
    // What a reload does to the list: a camera after the others.
    void add(const char *name) {
        CameraConfig camera;
        camera.name = name;
        cameras_.push_back(camera);
    }
    std::optional<std::size_t> findCamera(std::string_view name) const override {
        for (std::size_t i = 0; i < cameras_.size(); ++i)
            if (cameras_[i].name == name) return i;
        return std::nullopt;
    }
    Outcome act(ClientId client, std::size_t camera, const Intent &intent, OnWire done) override {
        // A refusal comes before anything is recorded: acts, owners and pending stay as they were,
        // done is not called and no event goes out.
        if (refuseWith.refusal != Refusal::kNone) return refuseWith;
        acts.push_back(Act{client, camera, intent});
        if (intent.kind == IntentKind::kDrive) {
            // A drive with pan, tilt and zoom all 0 is a stop and frees the motion; any other
            // makes the caller its owner, even over another client.
            const bool rest = intent.pan == 0 && intent.tilt == 0 && intent.zoom == 0;
            owners[{camera, Motion::kPanTiltZoom}] = rest ? 0 : client;
        }
        // Kept, not called: the reply to a command has to wait for wire. The event follows the
        // owner's change, so the state read during it is the new one.
        if (done) pending.push_back(std::move(done));
        emit(FleetEventKind::kFrame, camera);
        return {};
    }
    void stopAll(ClientId, const std::string &) override {}
    bool lineUp() const override { return up; }
    bool stopping() const override { return false; }
    ClientId owner(std::size_t camera, Motion motion) const override {
        const auto found = owners.find({camera, motion});
        return found == owners.end() ? 0 : found->second;
    }
    std::size_t listen(FleetListener listener) override {
        listeners[++nextListener_] = std::move(listener);
        return nextListener_;
    }
    void unlisten(std::size_t id) override { listeners.erase(id); }

    void emit(FleetEventKind kind, std::size_t camera) {
        FleetEvent event;
        event.kind = kind;
        event.camera = camera;
        // A copy, so that a listener that calls listen or unlisten from within the event does not
        // upset the loop.
        const auto copy = listeners;
        for (const auto &[id, listener] : copy) listener(event);
    }
    // The line takes what the oldest pending intent sent.
    void wire(bool written) {
        // In a void helper a failed ASSERT returns from the helper only; the test itself runs on.
        ASSERT_FALSE(pending.empty());
        // Taken out of the queue before the call, so a callback that leads to another act finds
        // pending in order.
        OnWire done = std::move(pending.front());
        pending.erase(pending.begin());
        done(written);
    }

    std::vector<std::string> joined;
    std::vector<std::pair<ClientId, std::string>> left;
    std::vector<Act> acts;
    std::vector<OnWire> pending;
    // By camera index and motion; 0 or no entry means at rest.
    std::map<std::pair<std::size_t, Motion>, ClientId> owners;
    std::map<std::size_t, FleetListener> listeners;
    // Tests set this to make act refuse; with kNone act goes through.
    Outcome refuseWith;
    bool up = true;
    std::set<std::size_t> absent;

private:
    std::vector<CameraConfig> cameras_;
    ClientId next_ = 100;
    std::size_t nextListener_ = 0;
};

class Bridge : public ::testing::Test {
protected:
    // The bridge's publisher appends to sent, so a test reads what would go to the broker, in
    // order.
    Bridge() : bridge(core, "ptz/box", log, [this](const Outbound &message) { sent.push_back(message); }) {}

    std::vector<Outbound> on(const std::string &topic) const {
        std::vector<Outbound> found;
        for (const Outbound &message : sent)
            if (message.topic == topic) found.push_back(message);
        return found;
    }

    FakeCore core;
    std::ostringstream log;
    std::vector<Outbound> sent;
    // Declared last: it is built from core and log and publishes into sent, and it is destroyed
    // before them.
    MqttBridge bridge;
};

TEST_F(Bridge, ConnectedPublishesOnlineAndEveryStateRetained) {
    bridge.connected();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].topic, "ptz/box/status");
    EXPECT_EQ(sent[0].payload, "online");
    EXPECT_TRUE(sent[0].retain);
    EXPECT_EQ(sent[1].topic, "ptz/box/lobby/state");
    EXPECT_EQ(sent[1].payload, R"({"line":"up","moving":[],"owner":{},"last_preset":null})");
    EXPECT_TRUE(sent[1].retain);
    EXPECT_EQ(sent[2].topic, "ptz/box/hall/state");
    // a reconnect sends them all again, though nothing changed
    bridge.connected();
    EXPECT_EQ(sent.size(), 6u);
}

TEST_F(Bridge, ADriveActsForItsControllerWithItsTtlAndTheStateNamesTheOwner) {
    bridge.message("ptz/box/lobby/drive", R"({"pan":2000,"ttl_ms":700,"client":"desk-1"})", false);
    ASSERT_EQ(core.acts.size(), 1u);
    EXPECT_EQ(core.acts[0].camera, 0u);
    EXPECT_EQ(core.acts[0].intent.kind, IntentKind::kDrive);
    EXPECT_EQ(core.acts[0].intent.pan, 2000);
    EXPECT_EQ(core.acts[0].intent.holdFor, std::chrono::milliseconds(700));
    EXPECT_EQ(core.joined, (std::vector<std::string>{"mqtt controller desk-1"}));
    const auto states = on("ptz/box/lobby/state");
    // The kFrame event from act brings this document out, with no connected call before it.
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(
        states[0].payload,
        R"({"line":"up","moving":["pan_tilt_zoom"],"owner":{"pan_tilt_zoom":"desk-1"},"last_preset":null})");
    // a renewal is the same client, and the state does not change
    bridge.message("ptz/box/lobby/drive", R"({"pan":2000,"ttl_ms":700,"client":"desk-1"})", false);
    ASSERT_EQ(core.acts.size(), 2u);
    // The same id means the bridge kept the controller's client instead of joining again. The
    // state comes out equal to the last one sent, so it is not sent twice.
    EXPECT_EQ(core.acts[1].client, core.acts[0].client);
    EXPECT_EQ(on("ptz/box/lobby/state").size(), 1u);
    // no reply to a drive taken
    EXPECT_TRUE(on("ptz/box/lobby/reply").empty());
}

TEST_F(Bridge, TwoControllersAreTwoClientsAndAnotherFrontEndsOwnerIsOther) {
    bridge.message("ptz/box/lobby/drive", R"({"pan":100,"client":"a"})", false);
    bridge.message("ptz/box/lobby/drive", R"({"pan":-100,"client":"b"})", false);
    ASSERT_EQ(core.acts.size(), 2u);
    EXPECT_NE(core.acts[0].client, core.acts[1].client);
    EXPECT_EQ(on("ptz/box/lobby/state").back().payload,
              R"({"line":"up","moving":["pan_tilt_zoom"],"owner":{"pan_tilt_zoom":"b"},"last_preset":null})");
    // 7 is below the ids join gives out, so the bridge has no controller for it. Changing the map
    // tells nobody, hence the event by hand.
    core.owners[{1, Motion::kLensB}] = 7;  // a client of the control protocol
    core.emit(FleetEventKind::kFrame, 1);
    EXPECT_EQ(on("ptz/box/hall/state").back().payload,
              R"({"line":"up","moving":["lens_b"],"owner":{"lens_b":"other"},"last_preset":null})");
}

TEST_F(Bridge, AControllersOfflineMakesItLeaveAtOnce) {
    bridge.message("ptz/box/lobby/drive", R"({"pan":100,"client":"desk-1"})", false);
    bridge.message("ptz/box/hall/drive", R"({"tilt":100,"client":"desk-2"})", false);
    const ClientId desk1 = core.acts[0].client;
    bridge.message("ptz/box/ctl/desk-1/status", "offline", false);
    ASSERT_EQ(core.left.size(), 1u);
    EXPECT_EQ(core.left[0].first, desk1);
    EXPECT_EQ(core.left[0].second, "mqtt controller desk-1 is offline (ptz/box/ctl/desk-1/status)");
    // Two controllers had joined; desk-2 stays, as the offline named desk-1 alone.
    EXPECT_EQ(bridge.controllers(), 1u);
    // an offline from a controller never heard of, or said again, is nothing to do
    bridge.message("ptz/box/ctl/desk-1/status", "offline", true);
    bridge.message("ptz/box/ctl/nobody/status", "offline", false);
    EXPECT_EQ(core.left.size(), 1u);
    // back again: a new client of the core
    bridge.message("ptz/box/lobby/drive", R"({"pan":100,"client":"desk-1"})", false);
    // The clients so far were 101 and 102, so this one is 103.
    EXPECT_NE(core.acts.back().client, desk1);
}

TEST_F(Bridge, ACommandIsRepliedOnceOnTheWireAndItsDuplicateActsNot) {
    bridge.message("ptz/box/lobby/cmd", R"({"op":"preset.recall","preset":"door","id":"r1","client":"cr"})",
                   false);
    bridge.message("ptz/box/lobby/cmd", R"({"op":"preset.recall","preset":"door","id":"r1","client":"cr"})",
                   false);
    // The second delivery came while the first was waiting for the wire: its id is known, but
    // there is no reply to repeat yet, so it brings neither an act nor a message.
    ASSERT_EQ(core.acts.size(), 1u);
    EXPECT_EQ(core.acts[0].intent.kind, IntentKind::kPresetRecall);
    EXPECT_EQ(core.acts[0].intent.preset, 5);
    EXPECT_TRUE(on("ptz/box/lobby/reply").empty());  // not on the wire yet
    core.wire(true);
    auto replies = on("ptz/box/lobby/reply");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].payload, R"({"camera":"lobby","op":"preset.recall","id":"r1","ok":true})");
    EXPECT_FALSE(replies[0].retain);
    EXPECT_EQ(on("ptz/box/lobby/state").back().payload,
              R"({"line":"up","moving":[],"owner":{},"last_preset":5})");
    // a third delivery gets the first reply again and still acts not
    bridge.message("ptz/box/lobby/cmd", R"({"op":"preset.recall","preset":"door","id":"r1","client":"cr"})",
                   false);
    EXPECT_EQ(core.acts.size(), 1u);
    replies = on("ptz/box/lobby/reply");
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[1].payload, replies[0].payload);
    EXPECT_NE(log.str().find("serve: mqtt: lobby: preset.recall 'r1' came again; acted on once\n"),
              std::string::npos);
}

// Without an id there is nothing to tell a redelivery from a new command, so both stops reach the
// core.
TEST_F(Bridge, CommandsWithoutAnIdActEachTime) {
    bridge.message("ptz/box/hall/cmd", R"({"op":"stop"})", false);
    bridge.message("ptz/box/hall/cmd", R"({"op":"stop"})", false);
    EXPECT_EQ(core.acts.size(), 2u);
}

TEST_F(Bridge, TheReplyGoesToTheResponseTopicWithItsCorrelation) {
    // The correlation is bytes, not text: the length 3 keeps the leading NUL, without which the
    // string would end before its first byte.
    bridge.message("ptz/box/lobby/cmd", R"({"op":"switch","switch":"B","on":true,"id":"s1"})", false,
                   "ctl/cr/replies", std::string("\x00\x01z", 3));
    // false means the line dropped the intent after act took it; the command was accepted and
    // still gets ok false.
    core.wire(false);
    const auto replies = on("ctl/cr/replies");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(
        replies[0].payload,
        R"({"camera":"lobby","op":"switch","id":"s1","ok":false,"error":"the line dropped it: the line is lost"})");
    EXPECT_EQ(replies[0].correlation, std::string("\x00\x01z", 3));
    EXPECT_TRUE(on("ptz/box/lobby/reply").empty());
}

TEST_F(Bridge, ARefusalOfTheCoreIsAnErrorReplyAndOneLine) {
    core.refuseWith = Outcome{Refusal::kLineLost, "the line is lost"};
    bridge.message("ptz/box/lobby/cmd", R"({"op":"preset.store","preset":3,"id":"p"})", false);
    for (int i = 0; i < 3; ++i) bridge.message("ptz/box/lobby/drive", R"({"pan":100})", false);
    // No wire call is needed: a refused act holds no callback, so the replies go out at once, 1
    // for the store and 3 for the drives. The log, unlike the replies, is held to one line while
    // the same refusal repeats.
    const auto replies = on("ptz/box/lobby/reply");
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(replies[0].payload,
              R"({"camera":"lobby","op":"preset.store","id":"p","ok":false,"error":"the line is lost"})");
    EXPECT_EQ(replies[3].payload, R"({"camera":"lobby","op":"drive","ok":false,"error":"the line is lost"})");
    // the drives' refusal said once
    EXPECT_EQ(log.str(),
              "serve: mqtt: lobby: preset.store: the line is lost\n"
              "serve: mqtt: lobby: drive: the line is lost\n");
}

TEST_F(Bridge, BadMessagesAreAnErrorReplyAndNothingForTheCamera) {
    bridge.message("ptz/box/lobby/drive", R"({"pan":1,"ttl_ms":20000})", false);
    bridge.message("ptz/box/garage/cmd", R"({"op":"stop","id":"g"})", false);
    EXPECT_TRUE(core.acts.empty());
    // A message refused on reading does not even make its sender a client of the core.
    EXPECT_TRUE(core.joined.empty());
    // The delimiter j is needed because the text holds a ')' followed by a quote, which would end
    // a plain raw string early.
    EXPECT_EQ(
        on("ptz/box/lobby/reply").at(0).payload,
        R"j({"camera":"lobby","op":"drive","ok":false,"error":"ttl_ms: 20000 is out of range (1 to 10000)"})j");
    // The reply goes to the topic of the name as sent, though no such camera exists.
    EXPECT_EQ(
        on("ptz/box/garage/reply").at(0).payload,
        R"j({"camera":"garage","op":"stop","id":"g","ok":false,"error":"no camera 'garage' (lobby, hall)"})j");
    EXPECT_EQ(log.str(),
              "serve: mqtt: ptz/box/lobby/drive: ttl_ms: 20000 is out of range (1 to 10000)\n"
              "serve: mqtt: ptz/box/garage/cmd: no camera 'garage' (lobby, hall)\n");
}

TEST_F(Bridge, ARetainedDriveIsIgnoredAndSaidSo) {
    bridge.message("ptz/box/lobby/drive", R"({"pan":8000,"ttl_ms":10000})", true);
    EXPECT_TRUE(core.acts.empty());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(log.str(),
              "serve: mqtt: retained drive on ptz/box/lobby/drive ignored: it would replay on every "
              "reconnect; publish without the retain flag\n");
}

TEST_F(Bridge, TheLineLostAndBackIsInEveryState) {
    bridge.connected();
    // Drops the three messages of the connect, so the count below is of the line's event alone.
    sent.clear();
    core.up = false;
    // The event carries camera 0, yet the cameras share the line, so hall's state must go out too.
    core.emit(FleetEventKind::kLineLost, 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].payload, R"({"line":"lost","moving":[],"owner":{},"last_preset":null})");
    EXPECT_EQ(sent[1].topic, "ptz/box/hall/state");
}

TEST_F(Bridge, ControllersAreBoundedAndAnIdleOneGoesFirst) {
    // the first controller keeps a motion; the others own nothing
    bridge.message("ptz/box/lobby/drive", R"({"pan":100,"client":"c0"})", false);
    // A pan of 0 registers the controller without leaving it a motion. With c0 this makes 256, the
    // bound, and nobody has had to leave.
    for (std::size_t i = 1; i < kMaxControllers; ++i)
        bridge.message("ptz/box/hall/drive", "{\"pan\":0,\"client\":\"c" + std::to_string(i) + "\"}", false);
    EXPECT_EQ(bridge.controllers(), kMaxControllers);
    EXPECT_TRUE(core.left.empty());
    // The newcomer would be the 257th, so one must go first; c0 is the oldest but still drives
    // lobby, which leaves c1.
    bridge.message("ptz/box/hall/drive", R"({"pan":0,"client":"newcomer"})", false);
    EXPECT_EQ(bridge.controllers(), kMaxControllers);
    ASSERT_EQ(core.left.size(), 1u);
    EXPECT_EQ(core.left[0].first, core.acts[1].client);  // c1, not c0 which owns the lobby's motion
    EXPECT_EQ(core.left[0].second, "mqtt controller c1 let go: more than 256 mqtt controllers");
}

TEST_F(Bridge, DiscoveryGoesOutOnConnectAndAgainOnHomeAssistantsBirth) {
    bridge.discover(Discovery{"homeassistant", "box", {}});
    bridge.connected();
    // A lambda, so each use counts again what has been sent by then.
    const auto stops = [this] { return on("homeassistant/button/box/lobby_stop/config"); };
    ASSERT_EQ(stops().size(), 1u);
    EXPECT_TRUE(stops()[0].retain);
    EXPECT_EQ(on("homeassistant/switch/box/hall_switch_b/config").size(), 1u);
    // Home Assistant publishes online here when it starts; the box answers by sending its configs
    // again.
    bridge.message("homeassistant/status", "online", false);
    EXPECT_EQ(stops().size(), 2u);
    // its last will, and a retained birth from before, ask for nothing
    bridge.message("homeassistant/status", "offline", false);
    bridge.message("homeassistant/status", "online", true);
    EXPECT_EQ(stops().size(), 2u);
    EXPECT_TRUE(core.acts.empty());
    EXPECT_EQ(log.str(), "");
}

// A reload: porch added after the others, hall removed.
TEST_F(Bridge, ACameraAddedByAReloadHasItsStateAndDiscoveryAndTakesDrives) {
    bridge.discover(Discovery{"homeassistant", "box", {}});
    bridge.connected();
    core.add("porch");
    // Both changes are in place before the one event, as in a single reload. hall keeps index 1,
    // so porch is 2.
    core.absent.insert(1);
    core.emit(FleetEventKind::kCameras, 0);
    ASSERT_EQ(on("ptz/box/porch/state").size(), 1u);
    EXPECT_EQ(on("homeassistant/button/box/porch_stop/config").size(), 1u);
    // hall, gone with the same reload: announced at the connect, then cleared.
    ASSERT_EQ(on("homeassistant/button/box/hall_stop/config").size(), 2u);
    EXPECT_EQ(on("homeassistant/button/box/hall_stop/config").back().payload, "");
    bridge.message("ptz/box/porch/drive", R"({"pan":2000,"client":"desk-1"})", false);
    ASSERT_EQ(core.acts.size(), 1u);
    EXPECT_EQ(core.acts[0].camera, 2u);
    EXPECT_EQ(on("ptz/box/porch/state").back().payload,
              R"({"line":"up","moving":["pan_tilt_zoom"],"owner":{"pan_tilt_zoom":"desk-1"},"last_preset":null})");
}

TEST_F(Bridge, ACameraRemovedByAReloadHasItsRetainedStateAndDiscoveryCleared) {
    bridge.discover(Discovery{"homeassistant", "box", {}});
    bridge.connected();
    ASSERT_EQ(on("homeassistant/button/box/hall_stop/config").size(), 1u);
    ASSERT_EQ(on("ptz/box/hall/state").size(), 1u);
    core.absent.insert(1);
    core.emit(FleetEventKind::kCameras, 0);
    const std::vector<Outbound> hallStop = on("homeassistant/button/box/hall_stop/config");
    ASSERT_EQ(hallStop.size(), 2u);
    // In MQTT an empty retained payload makes the broker drop the message it kept, and Home
    // Assistant then removes the entity. Without the retain flag the old config would stay at the
    // broker.
    EXPECT_EQ(hallStop[1].payload, "");
    EXPECT_TRUE(hallStop[1].retain);
    const std::vector<Outbound> hallState = on("ptz/box/hall/state");
    ASSERT_EQ(hallState.size(), 2u);
    EXPECT_EQ(hallState[1].payload, "");
    EXPECT_TRUE(hallState[1].retain);
    for (const Outbound &message : on("homeassistant/button/box/lobby_stop/config"))
        EXPECT_NE(message.payload, "");
    // Nothing more for it: not with the line's state, not when Home
    // Assistant asks again.
    core.up = false;
    core.emit(FleetEventKind::kLineLost, 0);
    bridge.message("homeassistant/status", "online", false);
    EXPECT_EQ(on("ptz/box/hall/state").size(), 2u);
    EXPECT_EQ(on("homeassistant/button/box/hall_stop/config").size(), 2u);
}

TEST_F(Bridge, NoDiscoveryUnlessAskedFor) {
    bridge.connected();
    bridge.message("homeassistant/status", "online", false);
    // rfind from 0 yields 0 when the topic starts with the prefix, else npos.
    for (const Outbound &message : sent)
        EXPECT_EQ(message.topic.rfind("homeassistant/", 0), std::string::npos);
}

TEST_F(Bridge, CloseMakesEveryControllerLeaveAndListensNoMore) {
    bridge.message("ptz/box/lobby/drive", R"({"pan":100,"client":"a"})", false);
    // A controller without an id counts as one too, so two leave.
    bridge.message("ptz/box/hall/drive", R"({"pan":100})", false);
    bridge.close("SIGTERM");
    EXPECT_EQ(core.left.size(), 2u);
    // A listener left behind would be called by the core after the bridge is gone.
    EXPECT_TRUE(core.listeners.empty());
    EXPECT_EQ(bridge.controllers(), 0u);
}

TEST_F(Bridge, ACallbackAfterTheBridgeWentIsHarmless) {
    std::vector<OnWire> pending;
    {
        FakeCore other;
        std::ostringstream otherLog;
        MqttBridge shortLived(other, "ptz/box", otherLog, [](const Outbound &) {});
        shortLived.message("ptz/box/lobby/cmd", R"({"op":"stop","id":"x"})", false);
        // Moved out because the inner scope destroys the bridge, then its log and core; the
        // callback must outlive them all.
        pending = std::move(other.pending);
    }
    ASSERT_EQ(pending.size(), 1u);
    // Passes when the callback leaves the objects now gone alone; there is no result to compare.
    pending[0](true);
}

}  // namespace
}  // namespace jvc::ptzhost::serve::mqtt
