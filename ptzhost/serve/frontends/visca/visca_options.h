// What the VISCA front-end is told: its listeners per camera, the serial
// chain, the hold for UDP peers and the allow-list, read from serve's
// options and checked before the line opens.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_OPTIONS_H
#define JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_OPTIONS_H

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "allow_list.h"
#include "serve_config.h"
#include "visca_session.h"

namespace jvc::ptzhost::serve::visca {

struct ViscaListener {
    enum Kind { kUdp, kTcp } kind = kUdp;
    std::size_t camera = 0;  // index into ServeOptions::cameras
    std::string cameraName;
    Endpoint endpoint;
    std::string where;  // "--visca lobby=udp://0.0.0.0:52381", for messages
};

struct ViscaChainLine {
    std::string device;
    unsigned baud = 9600;
    std::vector<ViscaCamera> cameras;  // by visca_address
};

struct ViscaOptions {
    std::vector<ViscaListener> listeners;
    std::optional<ViscaChainLine> line;
    std::chrono::milliseconds hold{0};  // UDP peers; 0 holds until a stop
    AllowList allow;
    bool any() const { return !listeners.empty() || line.has_value(); }
};

// Reads and checks everything (a camera's listeners from --visca and its
// visca key, addresses 1..7 and none twice on the chain, a baud the chain
// can run at, the hold, the allow-list, and the security rule: a listener
// beyond loopback needs an allow-list). Throws UsageError.
ViscaOptions readViscaOptions(const ServeOptions &options);

}  // namespace jvc::ptzhost::serve::visca

#endif
