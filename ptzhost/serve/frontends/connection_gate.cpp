/*
 * Tracks connections by rising id and keeps the shared count in step: admit() adds one, and
 * release() or closeFor() takes it off, whichever comes first. Until authenticated() is called, an
 * entry can be closed by its deadline timer or to make room.
 */
#include "connection_gate.h"

namespace jvc::ptzhost::serve {

std::string tooManyClients() { return "too many clients (at most " + std::to_string(kMaxConnections) + ")"; }

ConnectionGate::~ConnectionGate() {
    // The timer callbacks hold this, so none may outlive the gate.
    for (auto &[id, entry] : entries_) timers_.cancel(entry.timer);
}

GateId ConnectionGate::admit(bool authenticated, Close close) {
    if (connections_ >= limit_) {
        GateId oldest = 0;
        // Ids only rise, so the first match is the oldest.
        for (const auto &[id, entry] : entries_) {
            if (!entry.authenticated) {
                oldest = id;
                break;
            }
        }
        if (oldest == 0) return 0;
        closeFor(oldest,
                 "made way for a new client: " + tooManyClients() + ", and this one had not authenticated");
        // Other front-ends share the count, so closing one connection may not bring it below the
        // limit.
        if (connections_ >= limit_) return 0;
    }
    const GateId id = ++last_;
    entries_[id] = Entry{authenticated, std::move(close), 0};
    ++connections_;
    return id;
}

void ConnectionGate::deadline(GateId id, std::chrono::milliseconds after, const std::string &why) {
    const auto found = entries_.find(id);
    if (found == entries_.end() || found->second.authenticated) return;
    timers_.cancel(found->second.timer);
    found->second.timer = timers_.at(timers_.now() + after, [this, id, why] {
        const auto still = entries_.find(id);
        if (still == entries_.end()) return;
        // This timer has fired; clearing its id leaves closeFor nothing to cancel.
        still->second.timer = 0;
        closeFor(id, why);
    });
}

void ConnectionGate::authenticated(GateId id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    found->second.authenticated = true;
    timers_.cancel(found->second.timer);
    found->second.timer = 0;
}

bool ConnectionGate::isAuthenticated(GateId id) const {
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.authenticated;
}

void ConnectionGate::release(GateId id) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    timers_.cancel(found->second.timer);
    entries_.erase(found);
    --connections_;
}

void ConnectionGate::closeFor(GateId id, const std::string &why) {
    const auto found = entries_.find(id);
    if (found == entries_.end()) return;
    // The callback is moved out and runs last, with the entry gone and the count lowered, so a
    // release() from inside it finds nothing and cannot count down twice.
    Close close = std::move(found->second.close);
    timers_.cancel(found->second.timer);
    entries_.erase(found);
    --connections_;
    if (close) close(why);
}

}  // namespace jvc::ptzhost::serve
