// What the camera is told to do: continuous motion, discrete commands and
// panel buttons. Each takes only what it needs: the line its frames go to
// and, where motion is involved, the motion state of the instance.
//
// Every function stores the motion state before its first frame goes out
// and touches neither the state nor anything of the instance after its last
// one, so a host that calls back into the driver from its transmit function
// sees the new state, and one that releases the instance there is safe.
#ifndef JVC_CAMERA_CAMERA_CONTROL_H
#define JVC_CAMERA_CAMERA_CONTROL_H

#include <cstdint>

#include "camera/camera_frame.h"
#include "camera/motion_state.h"

namespace jvc {

// Turns one set of demands into at most two frames (see motion.cpp).
void movePtz(const Line &line, MotionState &state, std::int32_t pan, std::int32_t tilt, std::int32_t zoom);

// Sends the frame of one MORLDLL_CMD_* command, or nothing when it refuses;
// returns MORLDLL_OK or the refusal.
std::int32_t execute(const Line &line, std::int32_t command, std::int32_t value);

// One panel button event; elementId and action are not null.
void handleEvent(const Line &line, MotionState &state, const char *elementId, const char *action);

}  // namespace jvc

#endif
