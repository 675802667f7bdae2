// The ONVIF front-end (--onvif HOST:PORT): SOAP 1.2 over HTTP, the device
// service at /onvif/device_service and the media, PTZ and imaging services
// beside it (onvif_service.h). Each user at each peer address is one client
// of the camera core; its moves hold for their Timeout.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_FRONT_END_H
#define JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_FRONT_END_H

#include "front_end_registry.h"

namespace jvc::ptzhost::serve {

// Its row of the registry: --onvif, --onvif-users; the cameras' stream and
// snapshot keys.
FrontEndRow onvifFrontEndRow();

}  // namespace jvc::ptzhost::serve

#endif
