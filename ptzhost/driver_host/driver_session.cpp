/*
 * Drives one driver instance and keeps track of what it has set moving. A call goes through api_
 * into the driver, which may call transmit() back; transmit() checks the frame, passes it to
 * output_ and stores an exception in failure_, which throwPending() raises once the driver has
 * returned. The motion flags and pressed_ tell stop() which stop calls to make. The destructor
 * only releases the instance, so a caller that wants the camera stopped must call stop() first.
 */
#include "driver_session.h"

#include <algorithm>

#include "errors.h"
#include "frame_check.h"

namespace jvc::ptzhost {

// The failure is tested before the frame count, so a stop that broke off after some frames still
// reports its failure.
std::string StopOutcome::words() const {
    if (!needed) return {};
    if (!sent) return "; the stop did not go out: " + failure;
    if (frames == 0) return "; the stop did not go out: the driver sent no frame for it";
    return "; stopped what was moving (" + std::to_string(frames) + (frames == 1 ? " frame)" : " frames)");
}

// The driver's code is not ours to unwind through: the transmit function
// keeps what went wrong and the call that led to it rethrows it afterwards.
std::int32_t MORLDLL_CALL DriverSession::transmit(void *context, const std::uint8_t *bytes,
                                                  std::int32_t length) {
    auto *session = static_cast<DriverSession *>(context);
    // Keeps the first failure, the one throwPending() is to report, from being replaced by a later
    // one.
    if (session->failure_) return -1;
    try {
        // A pointer or a length the driver got wrong is not read at all.
        if (!acceptableFrame(bytes, length)) throw HostError(frameRefusal(bytes, length));
        session->output_->frame(bytes, static_cast<std::size_t>(length));
        ++session->frames_;
        return 0;
    } catch (...) {
        session->failure_ = std::current_exception();
        return -1;
    }
}

DriverSession::DriverSession(const DriverApi &api, const std::string &parameters, FrameOutput &output)
    : api_(api), output_(&output) {
    // The driver may already transmit during init, with this session as context; output_ is set
    // before the call for that reason.
    instance_ = api_.init(this, nullptr, parameters.c_str(), &DriverSession::transmit, nullptr);
    if (instance_ == nullptr) throw HostError("the driver created no instance (morldll_init failed)");
    if (failure_) {
        // The destructor does not run when the constructor throws, so the instance is released
        // here.
        api_.release(instance_);
        std::rethrow_exception(failure_);
    }
}

DriverSession::~DriverSession() { api_.release(instance_); }

void DriverSession::throwPending() {
    if (failure_) std::rethrow_exception(failure_);
}

// What is asked counts as moving before the call, and as stopped only once
// the call has gone through: a frame that fails half-way may have started
// the camera.
void DriverSession::movePtz(std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    const bool moves = pan != 0 || tilt != 0 || zoom != 0;
    if (moves) ptzMoving_ = true;
    api_.movePtz(instance_, pan, tilt, zoom);
    throwPending();
    // Reached only when no frame failed: after a move, a failed movePtz(0, 0, 0) leaves ptzMoving_
    // true.
    ptzMoving_ = moves;
}

std::int32_t DriverSession::execute(std::int32_t code, std::int32_t value) {
    bool *lens = code == MORLDLL_CMD_LENS_A ? &lensA_ : code == MORLDLL_CMD_LENS_B ? &lensB_ : nullptr;
    if (lens != nullptr && value != 0) *lens = true;
    const std::int32_t result = api_.execute(instance_, code, value);
    throwPending();
    // A result other than MORLDLL_OK leaves the flag as it stands, so a refused start still counts
    // as moving.
    if (lens != nullptr && result == MORLDLL_OK) *lens = value != 0;
    return result;
}

void DriverSession::handleEvent(const std::string &id, const char *action) {
    const bool press = std::string(action) == "press";
    // An id is held once however often it is pressed, so a single release clears it.
    if (press && std::find(pressed_.begin(), pressed_.end(), id) == pressed_.end()) pressed_.push_back(id);
    api_.handleEvent(instance_, id.c_str(), action);
    throwPending();
    if (!press) pressed_.erase(std::remove(pressed_.begin(), pressed_.end(), id), pressed_.end());
}

bool DriverSession::moving() const { return ptzMoving_ || lensA_ || lensB_ || !pressed_.empty(); }

StopOutcome DriverSession::stop(FrameOutput *output) {
    StopOutcome outcome;
    outcome.needed = moving();
    if (!outcome.needed) return outcome;

    FrameOutput *const usual = output_;
    if (output != nullptr) output_ = output;
    // Without this reset, transmit() would refuse the stop frames and throwPending() would raise
    // the old failure again.
    failure_ = nullptr;
    const std::size_t before = frames_;
    try {
        while (!pressed_.empty()) handleEvent(pressed_.back(), "release");
        if (ptzMoving_) movePtz(0, 0, 0);
        if (lensA_) execute(MORLDLL_CMD_LENS_A, 0);
        if (lensB_) execute(MORLDLL_CMD_LENS_B, 0);
        outcome.sent = true;
    } catch (const std::exception &e) {
        outcome.failure = e.what();
    } catch (...) {
        outcome.failure = "an unexpected failure";
    }
    // Reached after a failure too, since nothing escapes the handlers above: the frames that did
    // go out are counted and the usual output is put back.
    outcome.frames = frames_ - before;
    output_ = usual;
    return outcome;
}

}  // namespace jvc::ptzhost
