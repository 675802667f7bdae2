// The one place where serve meets the line: every frame the scheduler lets
// out is written here. Other line kinds, and what to do when a line is lost
// and comes back (send the stops first), plug in behind this interface.
#ifndef JVC_PTZHOST_SERVE_SERVE_LINE_H
#define JVC_PTZHOST_SERVE_SERVE_LINE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "line_settings.h"

namespace jvc::ptzhost::serve {

enum class LineEvent { kLost, kBack };

class ServeLine {
public:
    virtual ~ServeLine() = default;
    // Writes one frame; throws HostError when the line fails.
    virtual void write(const std::uint8_t *bytes, std::size_t length) = 0;

    // A line that can be lost and come back calls listener, on the
    // server's event loop, when it does. On kBack the server sends the
    // stops for every camera it left moving before anything else. Lines
    // that cannot come back never call it.
    virtual void watch(std::function<void(LineEvent)> listener) { (void)listener; }
};

// "-": the dry line, each frame printed on out as ptzhost prints it.
// Anything else: the serial device, each frame also printed unless quiet.
// Throws HostError when the device does not open.
std::unique_ptr<ServeLine> openServeLine(const std::string &line, const LineSettings &settings,
                                         bool rs485, bool quiet, std::ostream &out);

}  // namespace jvc::ptzhost::serve

#endif
