// The connections of the front-ends that ask for the token (control
// protocol, web panel), against the one limit that every TCP front-end
// counts in FrontEndContext::connections. A connection that has not
// authenticated has a deadline, and at the limit the oldest of those is
// closed to make room before a new one is refused: silent connections
// cannot lock out the clients that know the token.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_CONNECTION_GATE_H
#define JVC_PTZHOST_SERVE_FRONTENDS_CONNECTION_GATE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "front_end.h"
#include "timers.h"

namespace jvc::ptzhost::serve {

// How long a control connection has to authenticate, and how long a panel
// connection that has not may stay idle between its requests.
constexpr std::chrono::seconds kAuthDeadline{5};

// The text a connection refused at the limit is told.
std::string tooManyClients();

using GateId = std::uint64_t;  // 0: none

class ConnectionGate {
public:
    // Closes a connection for the gate: the connection is no longer
    // counted, and must not call the gate about it again (release of it is
    // ignored).
    using Close = std::function<void(const std::string &why)>;

    ConnectionGate(Timers &timers, std::size_t &connections, std::size_t limit = kMaxConnections)
        : timers_(timers), connections_(connections), limit_(limit) {}
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate &) = delete;
    ConnectionGate &operator=(const ConnectionGate &) = delete;

    // A connection just accepted, counted from now on. At the limit the
    // oldest connection not yet authenticated is closed to make room; when
    // there is none, nothing is counted and 0 comes back (refuse it).
    GateId admit(bool authenticated, Close close);
    // Unless authenticated within after from now, the connection is closed
    // with why. A later call moves the deadline.
    void deadline(GateId id, std::chrono::milliseconds after, const std::string &why);
    // Proved it knows the token: no deadline, never closed to make room.
    void authenticated(GateId id);
    bool isAuthenticated(GateId id) const;
    // The connection has closed.
    void release(GateId id);

private:
    struct Entry {
        bool authenticated = false;
        Close close;
        TimerId timer = 0;
    };
    void closeFor(GateId id, const std::string &why);

    Timers &timers_;
    std::size_t &connections_;
    std::size_t limit_;
    GateId last_ = 0;
    std::map<GateId, Entry> entries_;  // by id: the oldest first
};

}  // namespace jvc::ptzhost::serve

#endif
