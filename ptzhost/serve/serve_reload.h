// SIGHUP in `ptzhost serve`: the configuration is read again as at start
// (the same command line, the file as it is now) and only the camera list
// and presets are taken; what else changed is named as needing a restart.
// A configuration that does not read is not taken at all.
#ifndef JVC_PTZHOST_SERVE_SERVE_RELOAD_H
#define JVC_PTZHOST_SERVE_SERVE_RELOAD_H

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fleet.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve {

// The options as a start would read them now; throws UsageError (with
// "FILE:LINE: why" for the file) or HostError.
using Reread = std::function<ServeOptions()>;

// The keys, as the file names them ("listen", "token_file", "visca_line",
// "device" for [line] device), whose values differ between the options
// serve started with and those read now; the cameras are not among them.
std::vector<std::string> keysNeedingRestart(const ServeOptions &started, const ServeOptions &now);

// Rereads and hands the cameras to the fleet; one line on log per change
// (the fleet's), per key needing a restart, or for a configuration that
// did not read (then nothing is taken). Without a configuration file it
// says there is nothing to reload.
void reloadServe(Fleet &fleet, const ServeOptions &started, const Reread &reread, std::ostream &log);

}  // namespace jvc::ptzhost::serve

#endif
