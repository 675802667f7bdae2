// serve's line on its event loop: every frame the scheduler lets out is
// written at once and answered later, whatever kind of line --line names;
// a line that is lost is told of and, with --reconnect, brought back on
// timers. Nothing here sleeps or waits on the loop.
#ifndef JVC_PTZHOST_SERVE_LINE_ASYNC_LINE_H
#define JVC_PTZHOST_SERVE_LINE_ASYNC_LINE_H

#include <memory>
#include <ostream>

#include "line_port.h"
#include "open_line.h"

namespace boost::asio {
class io_context;
}

namespace jvc::ptzhost::serve {

// "-" (options.name): the dry line, each frame printed on out as ptzhost
// prints it. Anything else: the line openLine would open, with the same
// lock, settings and RFC 2217 negotiation, each frame also printed on out
// unless quiet; "line lost: WHY" and "line back" go to diagnostics when
// reconnect is set. A frame the line has not taken within
// options.writeTimeoutMs, or bytes that stay in its output queue that long,
// count as a lost line.
//
// Opens the line the first time before returning, running io for it (the
// connect within options.connectTimeoutMs); handlers already on io may run
// meanwhile, so it is best called before the rest is put on io. Throws UsageError for a malformed name or
// --rs485 on a network line, HostError when the line does not open.
std::unique_ptr<LinePort> openLinePort(boost::asio::io_context &io, const LineOptions &options,
                                       bool reconnect, bool quiet, std::ostream &out,
                                       std::ostream &diagnostics);

}  // namespace jvc::ptzhost::serve

#endif
