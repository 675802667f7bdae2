// The VISCA front-end of serve: each camera answers as a VISCA camera on
// its UDP and TCP listeners, and the cameras together as a serial VISCA
// chain on --visca-line. The sockets, the serial port and the hold timers
// are here; everything VISCA is in ViscaSession.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_FRONT_END_H
#define JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_FRONT_END_H

#include <memory>

#include "front_end.h"
#include "front_end_registry.h"

namespace jvc::ptzhost::serve::visca {

// The registry's row: --visca, --visca-line, --visca-hold; the cameras'
// visca and visca_address keys.
FrontEndRow frontEndRow();

// Throws UsageError; see readViscaOptions.
void checkVisca(const ServeOptions &options);
// The front-end, or nullptr when no VISCA option was given.
std::unique_ptr<FrontEnd> makeVisca(FrontEndContext &context);

}  // namespace jvc::ptzhost::serve::visca

#endif
