// The camera core of serve ("the fleet"): the driver instances, which
// client owns which motion, the stop policy (a client that ends, a lapsed
// hold, a signal, the line lost and back), the feed of the line scheduler
// and the line's state. It knows nothing of sockets, HTTP or protocol text:
// front-ends turn their protocol into intents and the fleet's events back
// into their protocol.
//
// Everything here runs on serve's one event loop; nothing blocks.
#ifndef JVC_PTZHOST_SERVE_CORE_FLEET_H
#define JVC_PTZHOST_SERVE_CORE_FLEET_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fleet_events.h"
#include "intent.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve {

// The part of the fleet a front-end sees.
class CameraCore {
public:
    virtual ~CameraCore() = default;

    // A new client; who names it in messages ("control client
    // 127.0.0.1:50514", "visca udp 127.0.0.1:52000").
    virtual ClientId join(const std::string &who) = 0;
    // The client has gone (closed, reset, hung up, its last will): the
    // motions it owns are stopped, and standard error says so with why.
    virtual void leave(ClientId client, const std::string &why) = 0;
    // The motions the client owns are stopped (a lapsed lease, a hold
    // limit); the client stays.
    virtual void stopOwnedBy(ClientId client, const std::string &why) = 0;

    virtual const std::vector<CameraConfig> &cameras() const = 0;
    virtual std::optional<std::size_t> findCamera(std::string_view name) const = 0;

    // Carries out one intent for camera (0-based) on behalf of client.
    // done, when given, is called once what it sent has left (see OnWire);
    // not called when it is refused.
    virtual Outcome act(ClientId client, std::size_t camera, const Intent &intent, OnWire done = {}) = 0;
    // Every camera, whoever owns it: an operator taking control.
    virtual void stopAll(ClientId client, const std::string &why) = 0;

    virtual bool lineUp() const = 0;
    virtual bool stopping() const = 0;
    // Who owns a motion of a camera; 0 when it is at rest.
    virtual ClientId owner(std::size_t camera, Motion motion) const = 0;

    // Events from now on, until the returned id is given to unlisten.
    virtual std::size_t listen(FleetListener listener) = 0;
    virtual void unlisten(std::size_t id) = 0;
};

}  // namespace jvc::ptzhost::serve

#endif
