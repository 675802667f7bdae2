// A front-end of serve: an adapter between one protocol and the camera
// core. It owns its sockets or serial input, parses its protocol into
// intents for named cameras on behalf of its clients, and renders the
// core's answers and events in its own form. Adding a front-end touches
// its own folder and one row of the registry (front_end_registry.cpp).
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_FRONT_END_H
#define JVC_PTZHOST_SERVE_FRONTENDS_FRONT_END_H

#include <cstddef>
#include <memory>
#include <ostream>

#include "capabilities.h"
#include "fleet.h"
#include "serve_config.h"

namespace boost::asio {
class io_context;
}

namespace jvc::ptzhost::serve {

// What a front-end is given when serve starts.
struct FrontEndContext {
    boost::asio::io_context &io;
    CameraCore &core;
    const ServeOptions &options;
    const Capabilities &capabilities;  // the driver's document: panel, presets
    std::ostream &log;                 // standard error: "serve: ..." lines
    // Connections open across every TCP front-end, against one limit.
    std::size_t &connections;
};

// Connections all TCP front-ends together keep open at most.
constexpr std::size_t kMaxConnections = 64;

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Opens its listeners or inputs and says where ("serve: visca lobby on
    // udp://127.0.0.1:52381"). Throws HostError when it cannot.
    virtual void start() = 0;
    // serve is ending: close everything. The core has already stopped the
    // motions; a front-end's clients leave through CameraCore::leave.
    virtual void stop() = 0;
};

}  // namespace jvc::ptzhost::serve

#endif
