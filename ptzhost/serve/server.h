// The server of `ptzhost serve`: one event loop owns the line, the driver
// instances and the scheduler; the control protocol and the web panel are
// clients of it. Each client's end (close, error, lapsed lease) runs one
// function that stops the motions it started.
#ifndef JVC_PTZHOST_SERVE_SERVER_H
#define JVC_PTZHOST_SERVE_SERVER_H

#include <memory>
#include <ostream>

#include "capabilities.h"
#include "driver_library.h"
#include "serve_config.h"
#include "serve_reload.h"
#include "open_line.h"

namespace jvc::ptzhost::serve {

// Opens the line (openLinePort: frames printed on outputFd, standard
// output, through an OutputSink unless --quiet; "line lost" and "line back"
// on log; throws UsageError or HostError when it does not open; throws
// Interrupted when SIGINT or SIGTERM comes while it opens), then runs until
// SIGINT or SIGTERM (after the stops are on the wire) or until the line
// fails. Listening addresses go to log as
// "serve: control on HOST:PORT" and "serve: panel on http://HOST:PORT/".
// SIGHUP, where the system has it, reloads the camera list and presets by
// reread (serve_reload.h) and goes on. The exit status.
int runServer(const ServeOptions &options, const DriverApi &api, const Capabilities &capabilities,
              const LineOptions &line, int outputFd, std::ostream &log, const Reread &reread = {});

}  // namespace jvc::ptzhost::serve

#endif
