// One driver instance driven the way a host drives it: created with a
// parameter text and a transmit function that hands every frame to a
// FrameOutput, released at the end.
#ifndef JVC_PTZHOST_DRIVER_SESSION_H
#define JVC_PTZHOST_DRIVER_SESSION_H

#include <cstdint>
#include <exception>
#include <string>

#include "driver_library.h"
#include "frame_output.h"

namespace jvc::ptzhost {

class DriverSession {
public:
    // Throws HostError when the driver creates no instance.
    DriverSession(const DriverApi &api, const std::string &parameters, FrameOutput &output);
    ~DriverSession();
    DriverSession(const DriverSession &) = delete;
    DriverSession &operator=(const DriverSession &) = delete;

    // Each call passes on to the driver, then throws the HostError of a
    // frame that could not be sent during it. Once a frame has failed, no
    // later frame is sent.
    void movePtz(std::int32_t pan, std::int32_t tilt, std::int32_t zoom);
    std::int32_t execute(std::int32_t code, std::int32_t value);
    void handleEvent(const std::string &id, const char *action);

private:
    static std::int32_t MORLDLL_CALL transmit(void *context, const std::uint8_t *bytes,
                                              std::int32_t length);
    void throwPending();

    const DriverApi &api_;
    FrameOutput &output_;
    DriverInstance *instance_ = nullptr;
    std::exception_ptr failure_;
};

}  // namespace jvc::ptzhost

#endif
