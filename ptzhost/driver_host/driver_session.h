// One driver instance driven the way a host drives it: created with a
// parameter text and a transmit function that checks every frame
// (frame_check.h) and hands it to a FrameOutput, released at the end. The
// session remembers what it set moving, so that a run that ends early can
// stop it.
#ifndef JVC_PTZHOST_DRIVER_SESSION_H
#define JVC_PTZHOST_DRIVER_SESSION_H

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "driver_library.h"
#include "frame_check.h"
#include "frame_output.h"

namespace jvc::ptzhost {

// What stopping the camera came to.
struct StopOutcome {
    bool needed = false;     // something was left moving
    bool sent = false;       // every stop call went through without a failure
    std::size_t frames = 0;  // frames the stop calls sent
    std::string failure;     // why not, when !sent

    // The end of the run's last message: "" when nothing was left moving,
    // else "; stopped what was moving (2 frames)" or "; the stop did not go
    // out: ..." (a failure, or a driver that sent no frame for it).
    std::string words() const;
};

class DriverSession {
public:
    // Throws HostError when the driver creates no instance.
    DriverSession(const DriverApi &api, const std::string &parameters, FrameOutput &output);
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    // Each call passes on to the driver, then throws the HostError of a
    // frame that could not be sent during it. Once a frame has failed, no
    // later frame is sent until stop().
    void movePtz(std::int32_t pan, std::int32_t tilt, std::int32_t zoom);
    std::int32_t execute(std::int32_t code, std::int32_t value);
    void handleEvent(const std::string &id, const char *action);

    // Whether anything this session asked for may still be moving: a pan,
    // tilt or zoom demand, a lens drive, a pressed button not released.
    // What was asked counts, whether or not its frame went out.
    bool moving() const;

    // Stops what moving() covers: releases the buttons still pressed, then
    // movePtz(0, 0, 0), then value 0 for each lens drive left running. The
    // frames go to output when given (a quiet one when standard output has
    // failed), else where every other frame goes. Stops at the first frame
    // that fails.
    StopOutcome stop(FrameOutput *output = nullptr);

private:
    static std::int32_t MORLDLL_CALL transmit(void *context, const std::uint8_t *bytes, std::int32_t length);
    void throwPending();

    const DriverApi &api_;
    FrameOutput *output_;
    DriverInstance *instance_ = nullptr;
    std::exception_ptr failure_;
    std::size_t frames_ = 0;

    bool ptzMoving_ = false;
    bool lensA_ = false;
    bool lensB_ = false;
    std::vector<std::string> pressed_;
};

}  // namespace jvc::ptzhost

#endif
