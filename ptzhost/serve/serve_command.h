// `ptzhost serve`: the command line, then the server.
#ifndef JVC_PTZHOST_SERVE_SERVE_COMMAND_H
#define JVC_PTZHOST_SERVE_SERVE_COMMAND_H

#include <optional>
#include <ostream>

#include "serve_config.h"

namespace jvc::ptzhost::serve {

// Reads the arguments after "serve" (argv[0] is "serve"), reads the
// configuration file and the token, and checks it all. Prints the help to
// out and returns nothing when asked. Throws UsageError.
std::optional<ServeOptions> parseServeCommandLine(int argc, const char *const *argv, std::ostream &out);

// The whole run; the exit status. Throws UsageError (exit 2) and HostError.
int runServe(int argc, const char *const *argv);

}  // namespace jvc::ptzhost::serve

#endif
