// The Pelco front-end of serve: Pelco-D and Pelco-P frames from serial
// inputs (--pelco-line DEVICE[,BAUD], only ever read) and from TCP
// (--pelco-listen HOST:PORT, one stream per connection) drive the cameras
// on serve's line. Each input is one client of the camera core.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_FRONT_END_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_FRONT_END_H

#include <chrono>
#include <string>
#include <vector>

#include "front_end_registry.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve::pelco {

constexpr unsigned kDefaultBaud = 2400;
constexpr int kMaxHoldMs = 3600000;

struct LineInput {
    std::string device;
    unsigned baud = kDefaultBaud;
};

// What the options ask for, read and checked. Throws UsageError (exit 2)
// for anything wrong, a listener beyond loopback without --allow included.
struct Settings {
    std::vector<LineInput> lines;
    std::vector<Endpoint> listeners;
    std::chrono::milliseconds hold{0};
    bool wanted() const { return !lines.empty() || !listeners.empty(); }
};
Settings readSettings(const ServeOptions &options);

// "DEVICE[,BAUD]"; BAUD one of 1200, 2400, 4800, 9600, 19200, 38400.
LineInput parseLineInput(const std::string &text);

// The registry's row: --pelco-line, --pelco-listen, --pelco-hold and the
// cameras' pelco_address, pelco_switch_a and pelco_switch_b.
FrontEndRow frontEndRow();

}  // namespace jvc::ptzhost::serve::pelco

#endif
