// A camera core that writes down what a front-end asks of it, as text, and
// keeps who owns which motion the way the core does: the client that set a
// motion going owns it until it is back at rest.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_TESTS_RECORDING_CORE_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_TESTS_RECORDING_CORE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fleet.h"
#include "intent_text.h"

namespace jvc::ptzhost::serve::pelco {

// Answers a front-end's calls without a camera line and keeps two records: the text of each join,
// leave, stop and act in calls, in the order made, and the present owner of each motion in
// owners_. act gives a motion to a client or takes it back, leave and stopOwnedBy clear what that
// client still owns, and owner reads the result. Questions such as findCamera or owner add nothing
// to calls. Set refuseWith before the act that is to be refused.
class RecordingCore : public CameraCore {
public:
    explicit RecordingCore(std::vector<CameraConfig> cameras) : cameras_(std::move(cameras)) {}

    ClientId join(const std::string &who) override {
        calls.push_back("join " + who);
        return ++lastClient_;
    }
    void leave(ClientId client, const std::string &why) override {
        calls.push_back("leave " + std::to_string(client) + " " + why);
        release(client);
    }
    void stopOwnedBy(ClientId client, const std::string &why) override {
        calls.push_back("stopOwnedBy " + std::to_string(client) + " " + why);
        release(client);
    }
    const std::vector<CameraConfig> &cameras() const override { return cameras_; }
    std::optional<std::size_t> findCamera(std::string_view name) const override {
        for (std::size_t i = 0; i < cameras_.size(); ++i) {
            if (cameras_[i].name == name) return i;
        }
        return std::nullopt;
    }
    // The call is written down before the refusal is looked at, so a refused act still shows in
    // calls, but it changes no owner and done is not called. An index outside cameras_ throws from
    // at before anything is recorded.
    Outcome act(ClientId client, std::size_t camera, const Intent &intent, OnWire done) override {
        calls.push_back(cameras_.at(camera).name + " " + intentText(intent));
        if (refuseWith) return *refuseWith;
        // One entry covers pan, tilt and zoom together: pan 0, tilt 0, zoom 1 still belongs to the
        // client, and only three zeros put it at 0.
        if (intent.kind == IntentKind::kDrive)
            owners_[{camera, Motion::kPanTiltZoom}] =
                intent.pan != 0 || intent.tilt != 0 || intent.zoom != 0 ? client : 0;
        if (intent.kind == IntentKind::kLens)
            owners_[{camera, intent.lens == Lens::kA ? Motion::kLensA : Motion::kLensB}] =
                intent.value != 0 ? client : 0;
        if (done) done(true);
        return {};
    }
    void stopAll(ClientId client, const std::string &why) override {
        calls.push_back("stopAll " + std::to_string(client) + " " + why);
    }
    bool lineUp() const override { return true; }
    bool stopping() const override { return false; }
    ClientId owner(std::size_t camera, Motion motion) const override {
        // A motion nobody has touched has no entry and reads as 0, the same as one back at rest.
        // No client gets 0 from join, since the first id is 1.
        const auto found = owners_.find({camera, motion});
        return found == owners_.end() ? 0 : found->second;
    }
    std::size_t listen(FleetListener) override { return 0; }
    void unlisten(std::size_t) override {}

    // Another client takes a motion over.
    void takeOver(std::size_t camera, Motion motion, ClientId client) { owners_[{camera, motion}] = client; }

    std::vector<std::string> calls;
    std::optional<Outcome> refuseWith;

private:
    void release(ClientId client) {
        for (auto &[key, owner] : owners_) {
            if (owner == client) owner = 0;
        }
    }
    std::vector<CameraConfig> cameras_;
    std::map<std::pair<std::size_t, Motion>, ClientId> owners_;
    ClientId lastClient_ = 0;
};

}  // namespace jvc::ptzhost::serve::pelco

#endif
