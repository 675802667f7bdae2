// The control protocol's front-end (--listen): one TCP connection per
// client, one command a line, one reply line a command. Each connection is
// one client of the camera core; its end (close, error, lapsed lease) goes
// through CameraCore::leave or stopOwnedBy.
#ifndef JVC_PTZHOST_SERVE_CONTROL_CONTROL_FRONT_END_H
#define JVC_PTZHOST_SERVE_CONTROL_CONTROL_FRONT_END_H

#include <memory>

#include "client_guards.h"
#include "front_end.h"

namespace jvc::ptzhost::serve {

std::unique_ptr<FrontEnd> makeControlFrontEnd(FrontEndContext &context, ClientGuards guards);

}  // namespace jvc::ptzhost::serve

#endif
