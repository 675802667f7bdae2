/*
 * Hands out the build's version macro as a C string.
 */
#include "version.h"

namespace jvc::ptzhost {

const char *ptzhostVersion() { return PTZHOST_VERSION; }

}  // namespace jvc::ptzhost
