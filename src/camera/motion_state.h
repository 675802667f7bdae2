// What continuous motion remembers between calls of one instance.
#ifndef JVC_CAMERA_MOTION_STATE_H
#define JVC_CAMERA_MOTION_STATE_H

#include <cstdint>

#include "camera/frame_catalogue.h"

namespace jvc {

struct MotionState {
    std::int32_t lastPan;   // pan of the previous call, quantised when it was quantised
    std::int32_t lastTilt;  // tilt of the previous call, likewise
    std::int32_t lastZoom;  // zoom of the previous call, likewise
    FrameId stop;           // the stop that fits the last direction sent
};

}  // namespace jvc

#endif
