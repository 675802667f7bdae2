// A camera core that records what a front-end asks of it, refuses when
// told to, and calls the OnWire callbacks when the test says so.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_VISCA_TESTS_RECORDING_CORE_H
#define JVC_PTZHOST_SERVE_FRONTENDS_VISCA_TESTS_RECORDING_CORE_H

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fleet.h"

namespace jvc::ptzhost::serve::visca::testing {

class RecordingCore : public CameraCore {
public:
    struct Act {
        ClientId client;
        std::size_t camera;
        Intent intent;
        bool withDone;
    };

    // Whether act calls its done callback before it returns (nothing to send).
    bool wiredAtOnce = true;
    Refusal refusal = Refusal::kNone;
    std::vector<Act> acts;
    std::vector<OnWire> waiting;  // done callbacks not called yet
    std::vector<std::pair<ClientId, std::string>> left, stopped;
    std::map<std::pair<std::size_t, Motion>, ClientId> owners;

    ClientId join(const std::string &) override { return ++lastClient_; }
    void leave(ClientId client, const std::string &why) override { left.emplace_back(client, why); }
    void stopOwnedBy(ClientId client, const std::string &why) override { stopped.emplace_back(client, why); }
    const std::vector<CameraConfig> &cameras() const override { return cameras_; }
    std::optional<std::size_t> findCamera(std::string_view name) const override {
        for (std::size_t i = 0; i < cameras_.size(); ++i)
            if (cameras_[i].name == name) return i;
        return std::nullopt;
    }
    Outcome act(ClientId client, std::size_t camera, const Intent &intent, OnWire done) override {
        if (refusal != Refusal::kNone) return Outcome{refusal, "refused"};
        acts.push_back(Act{client, camera, intent, static_cast<bool>(done)});
        // What a drive sets going is the client's until everything is at rest.
        if (intent.kind == IntentKind::kDrive) {
            const bool rest = intent.pan == 0 && intent.tilt == 0 && intent.zoom == 0;
            owners[{camera, Motion::kPanTiltZoom}] = rest ? 0 : client;
        }
        if (done) {
            if (wiredAtOnce)
                done(true);
            else
                waiting.push_back(std::move(done));
        }
        return Outcome{};
    }
    void stopAll(ClientId, const std::string &) override {}
    bool lineUp() const override { return true; }
    bool stopping() const override { return false; }
    ClientId owner(std::size_t camera, Motion motion) const override {
        const auto found = owners.find({camera, motion});
        return found == owners.end() ? 0 : found->second;
    }
    std::size_t listen(FleetListener) override { return 1; }
    void unlisten(std::size_t) override {}

    // Calls the oldest waiting callback.
    void wire(bool written = true) {
        OnWire done = std::move(waiting.front());
        waiting.erase(waiting.begin());
        done(written);
    }

    std::vector<CameraConfig> cameras_;

private:
    ClientId lastClient_ = 0;
};

}  // namespace jvc::ptzhost::serve::visca::testing

#endif
