// The per-camera record behind the host's handle.
#ifndef JVC_DRIVER_DRIVER_INSTANCE_H
#define JVC_DRIVER_DRIVER_INSTANCE_H

#include <cstdint>

#include "jvc_tk_c676.h"

#include "camera/motion_state.h"

struct DriverInstance {
    void *sendContext;        // first argument of every call of send
    SendFunction send;        // the host's transmit function, never null
    jvc::MotionState motion;  // continuous-motion state, zero at creation
    std::int32_t address;     // bus address; its low 8 bits go on the line
};

#endif
