// ptzhost's version: the project's, set once in the top CMakeLists.txt.
#ifndef JVC_PTZHOST_VERSION_H
#define JVC_PTZHOST_VERSION_H

namespace jvc::ptzhost {

// "1.0.0".
const char *ptzhostVersion();

}  // namespace jvc::ptzhost

#endif
