// The one place where serve meets the line: every frame the scheduler lets
// out is written here, whatever kind of line --line names. A line that is
// lost is watched for and, with --reconnect, brought back on the server's
// event loop without ever blocking it.
#ifndef JVC_PTZHOST_SERVE_SERVE_LINE_H
#define JVC_PTZHOST_SERVE_SERVE_LINE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "line_port.h"
#include "open_line.h"

namespace boost::asio {
class io_context;
}

namespace jvc::ptzhost::serve {

class ServeLine {
public:
    virtual ~ServeLine() = default;

    // Writes one frame: true once it is on the line, false when the line is
    // lost (then, or before) and the frame was dropped. A frame is never
    // kept for later: stale motion must not reach the camera when the line
    // comes back. Throws HostError for anything else (standard output).
    virtual bool write(const std::uint8_t *bytes, std::size_t length) = 0;

    // Watches the line on io from now on, also while nothing is written,
    // and calls listener there, never from inside write(). On kBack the
    // server sends the stops for every camera it left moving before
    // anything else. Lines that cannot be lost never call it.
    virtual void watch(boost::asio::io_context &io, LineListener listener) {
        (void)io;
        (void)listener;
    }

    // Ends the watch; its timers go before io does.
    virtual void unwatch() {}
};

// "-" (options.name): the dry line, each frame printed on out as ptzhost
// prints it. Anything else: openLine(options), each frame also printed
// unless quiet; "line lost: WHY" and "line back" go to diagnostics when
// reconnect is set. Throws UsageError or HostError when the line does not
// open the first time.
std::unique_ptr<ServeLine> openServeLine(const LineOptions &options, bool reconnect, bool quiet,
                                         std::ostream &out, std::ostream &diagnostics);

}  // namespace jvc::ptzhost::serve

#endif
