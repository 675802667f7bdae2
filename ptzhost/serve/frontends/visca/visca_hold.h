// --visca-hold: when nothing has come from a UDP peer for the hold, what it
// set moving is stopped. One timer per peer, started again by every message;
// the clock is the core's Timers, so the tests move it by hand.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_HOLD_H
#define JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_HOLD_H

#include <chrono>
#include <functional>
#include <map>

#include "timers.h"

namespace jvc::ptzhost::serve::visca {

template <typename Peer>
class PeerHolds {
public:
    // hold 0: never lapses. lapsed(peer) is called once per silence.
    PeerHolds(Timers &timers, std::chrono::milliseconds hold, std::function<void(const Peer &)> lapsed)
        : timers_(timers), hold_(hold), lapsed_(std::move(lapsed)) {}
    ~PeerHolds() {
        for (const auto &[peer, timer] : timers_by_peer_) timers_.cancel(timer);
    }
    PeerHolds(const PeerHolds &) = delete;
    PeerHolds &operator=(const PeerHolds &) = delete;

    // A message came from peer: its hold starts again.
    void heard(const Peer &peer) {
        if (hold_.count() <= 0) return;
        forget(peer);
        timers_by_peer_[peer] = timers_.at(timers_.now() + hold_, [this, peer] {
            timers_by_peer_.erase(peer);
            lapsed_(peer);
        });
    }
    // The peer has gone: no lapse for it.
    void forget(const Peer &peer) {
        const auto found = timers_by_peer_.find(peer);
        if (found == timers_by_peer_.end()) return;
        timers_.cancel(found->second);
        timers_by_peer_.erase(found);
    }

private:
    Timers &timers_;
    std::chrono::milliseconds hold_;
    std::function<void(const Peer &)> lapsed_;
    std::map<Peer, TimerId> timers_by_peer_;
};

}  // namespace jvc::ptzhost::serve::visca

#endif
