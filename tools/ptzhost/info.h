// The info action: what a driver says about itself, as a host reads it.
#ifndef JVC_PTZHOST_INFO_H
#define JVC_PTZHOST_INFO_H

#include <ostream>

#include "capabilities.h"
#include "driver_library.h"

namespace jvc::ptzhost {

// Prints the model list, the icon, and from the capability document the
// line settings, the preset range, what is supported, the settings and the
// panel as a grid.
void printInfo(const DriverApi &api, const Capabilities &capabilities, std::ostream &out);

}  // namespace jvc::ptzhost

#endif
