/*
 * Keeps one driver instance and turns frame failures into exceptions on the host's side of a
 * driver call. A call goes into the driver, which may call transmit() back with frames; transmit()
 * passes them to the output and stores the first failure in failure_, and throwPending() rethrows
 * it once the driver has returned. Nothing clears failure_, so after one failed frame each later
 * call throws it again.
 */
#include "driver_session.h"

#include "errors.h"

namespace jvc::ptzhost {

// The driver's code is not ours to unwind through: the transmit function
// keeps what went wrong and the call that led to it rethrows it afterwards.
std::int32_t MORLDLL_CALL DriverSession::transmit(void *context, const std::uint8_t *bytes,
                                                  std::int32_t length) {
    auto *session = static_cast<DriverSession *>(context);
    if (session->failure_) return -1;
    try {
        // Tested before the cast below, which would turn a negative length into a huge size_t.
        if (bytes == nullptr || length <= 0)
            throw HostError("the driver handed over a frame of " + std::to_string(length) +
                            " bytes");
        session->output_.frame(bytes, static_cast<std::size_t>(length));
        return 0;
    } catch (...) {
        session->failure_ = std::current_exception();
        return -1;
    }
}

DriverSession::DriverSession(const DriverApi &api, const std::string &parameters,
                             FrameOutput &output)
    : api_(api), output_(output) {
    instance_ = api_.init(this, nullptr, parameters.c_str(), &DriverSession::transmit, nullptr);
    if (instance_ == nullptr) throw HostError("the driver created no instance (morldll_init failed)");
    if (failure_) {
        // The destructor does not run when the constructor throws, so the instance has to be
        // released here.
        api_.release(instance_);
        std::rethrow_exception(failure_);
    }
}

DriverSession::~DriverSession() { api_.release(instance_); }

void DriverSession::throwPending() {
    if (failure_) std::rethrow_exception(failure_);
}

void DriverSession::movePtz(std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    api_.movePtz(instance_, pan, tilt, zoom);
    throwPending();
}

std::int32_t DriverSession::execute(std::int32_t code, std::int32_t value) {
    const std::int32_t result = api_.execute(instance_, code, value);
    // A failed frame outranks the driver's answer: the result is returned only when no failure is
    // stored.
    throwPending();
    return result;
}

void DriverSession::handleEvent(const std::string &id, const char *action) {
    api_.handleEvent(instance_, id.c_str(), action);
    throwPending();
}

}  // namespace jvc::ptzhost
