/*
 * Turns one input's bytes into calls on the camera core, under the client id the constructor gets
 * from join. receive cuts the bytes into frames, finds the camera for each address and has the
 * mapper turn the frame into intents, which act filters and sends. The time of the last frame and
 * the mapper's motion state together give the hold deadline. end hands the id back; with client_
 * at 0, later calls of receive, checkHold and end do nothing.
 */
#include "pelco_session.h"

#include <utility>

namespace jvc::ptzhost::serve::pelco {

namespace {

Motion motionOf(const Intent &intent) {
    if (intent.kind == IntentKind::kLens) return intent.lens == Lens::kA ? Motion::kLensA : Motion::kLensB;
    return Motion::kPanTiltZoom;
}

bool isRest(const Intent &intent) {
    if (intent.kind == IntentKind::kDrive) return intent.pan == 0 && intent.tilt == 0 && intent.zoom == 0;
    if (intent.kind == IntentKind::kLens) return intent.value == 0;
    return false;
}

}  // namespace

Session::Session(CameraCore &core, const AddressBook &book, std::string who, std::chrono::milliseconds hold,
                 std::ostream &log)
    : core_(core), book_(book), who_(std::move(who)), hold_(hold), log_(log) {
    client_ = core_.join(who_);
}

Session::~Session() { end("closed"); }

void Session::receive(const std::uint8_t *bytes, std::size_t length, Clock::time_point now) {
    if (client_ == 0) return;
    // feed appends, so the frames of the previous call must go first.
    frames_.clear();
    reader_.feed(bytes, length, frames_);
    if (!toldSkipped_ && reader_.counts().skippedBytes > 0) {
        toldSkipped_ = true;
        log_ << "serve: " << who_ << ": skipping bytes that are not Pelco-D or Pelco-P frames"
             << " (a wrong baud rate, or noise on the line?)" << std::endl;
    }
    for (const Frame &frame : frames_) {
        const std::optional<std::size_t> camera = book_.find(frame.protocol, frame.address);
        if (!camera) continue;  // another dome on the bus
        // Set before the mapping, so a frame that yields no intent still restarts the hold time.
        lastFrame_ = now;
        for (const Intent &intent : mapper_.map(*camera, decode(frame), book_.choices(*camera)))
            act(*camera, intent);
    }
}

void Session::act(std::size_t camera, const Intent &intent) {
    // A motion back to rest is sent only while this input still owns it:
    // one another client took over since is left to that client, and one
    // already stopped (a hold limit, the line back) needs nothing.
    if (isRest(intent) && core_.owner(camera, motionOf(intent)) != client_) return;
    const Outcome outcome = core_.act(client_, camera, intent);
    if (outcome) {
        // After a success the same refusal is worth a new message.
        lastRefusal_.clear();
    } else if (outcome.error != lastRefusal_) {
        // Once per kind of refusal: a keyboard repeats its frames.
        lastRefusal_ = outcome.error;
        log_ << "serve: " << who_ << ": " << core_.cameras()[camera].name << ": " << outcome.error
             << std::endl;
    }
}

std::optional<Session::Clock::time_point> Session::holdDeadline() const {
    if (hold_.count() <= 0 || !lastFrame_ || !mapper_.moving() || client_ == 0) return std::nullopt;
    return *lastFrame_ + hold_;
}

void Session::checkHold(Clock::time_point now) {
    const std::optional<Clock::time_point> due = holdDeadline();
    if (!due || now < *due) return;
    // Without this the mapper would still report a motion, and the deadline, already past, would
    // fire again at each check.
    mapper_.forgetMotions();
    core_.stopOwnedBy(client_, who_ + " sent no frame for " + std::to_string(hold_.count()) + " ms");
}

void Session::end(const std::string &why) {
    if (client_ == 0) return;
    // Cleared before leave, so the destructor's call finds nothing left to end.
    const ClientId client = std::exchange(client_, 0);
    const ReaderCounts &counts = reader_.counts();
    if (counts.skippedBytes > 0)
        log_ << "serve: " << who_ << ": " << counts.frames << " frames, " << counts.skippedBytes
             << " bytes skipped, " << counts.badChecksums << " wrong checksums" << std::endl;
    core_.leave(client, who_ + " " + why);
}

}  // namespace jvc::ptzhost::serve::pelco
