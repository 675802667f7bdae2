// Continuous pan, tilt and zoom.
#ifndef JVC_CAMERA_MOTION_H
#define JVC_CAMERA_MOTION_H

#include <cstdint>

struct DriverInstance;

namespace jvc {

// Turns one set of demands into at most two frames (see motion.cpp).
// Returns 0, the result of morldll_movePtz.
std::int32_t movePtz(DriverInstance &instance, std::int32_t pan, std::int32_t tilt, std::int32_t zoom);

}  // namespace jvc

#endif
