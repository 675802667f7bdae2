// The web panel's front-end (--http): the page's files, and a JSON API
// whose holds every request renews (a page that stops renewing lets go).
// Each page, known by the client id it sends, is one client of the camera
// core.
#ifndef JVC_PTZHOST_SERVE_PANEL_PANEL_FRONT_END_H
#define JVC_PTZHOST_SERVE_PANEL_PANEL_FRONT_END_H

#include <memory>

#include "client_guards.h"
#include "front_end.h"

namespace jvc::ptzhost::serve {

std::unique_ptr<FrontEnd> makePanelFrontEnd(FrontEndContext &context, ClientGuards guards);

}  // namespace jvc::ptzhost::serve

#endif
