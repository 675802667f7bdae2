/*
 * Frames come in through submit, which files each by its classification: one replaceable place per
 * motion axis, or a queue for the rest. next picks a camera and a frame through choose, removes it
 * with take and moves freeAt_ on by the frame's wire time. The places, the queues and waiting_
 * have to stay in step, because next and pending trust the count alone. A frame that fails to go
 * out is reported through notWritten before the following next, since only one earlier direction
 * is remembered.
 */
#include "line_scheduler.h"

#include "frame_decoder.h"

namespace jvc::ptzhost::serve {

namespace {

constexpr std::size_t kCommandByte = 5;
// Lies outside the axis indices 0 to 3, so one int can name either an axis place or the queue.
constexpr int kDiscretePlace = -1;

FrameAxis axisOf(FrameMotion motion) {
    switch (motion) {
    case FrameMotion::kPanTilt: return FrameAxis::kPanTilt;
    case FrameMotion::kZoom: return FrameAxis::kZoom;
    case FrameMotion::kLensA: return FrameAxis::kLensA;
    case FrameMotion::kLensB: return FrameAxis::kLensB;
    case FrameMotion::kDiscrete: break;
    }
    return FrameAxis::kDiscrete;
}

}  // namespace

// The length test comes before any byte is read. Whatever is malformed or not in the catalogue
// comes back as the default kind, so submit queues it rather than letting it replace a motion
// frame.
FrameKind classifyFrame(const std::uint8_t *bytes, std::size_t length) {
    if (bytes == nullptr || length < kShortFrameLength || bytes[0] != kFrameStart || bytes[1] != kFrameConstant)
        return {};
    const CatalogueEntry *entry = findFrame(bytes[4], bytes[kCommandByte]);
    if (entry == nullptr || entry->motion == FrameMotion::kDiscrete) return {};
    return FrameKind{axisOf(entry->motion), entry->stop, entry->stopCommand};
}

LineScheduler::LineScheduler(const LineSettings &settings, std::size_t cameras)
    : settings_(settings), cameras_(cameras) {}

std::size_t LineScheduler::addCamera() {
    cameras_.emplace_back();
    return cameras_.size() - 1;
}

void LineScheduler::submit(std::size_t camera, const std::uint8_t *bytes, std::size_t length) {
    if (camera >= cameras_.size() || bytes == nullptr || length == 0) return;
    Camera &target = cameras_[camera];
    const FrameKind kind = classifyFrame(bytes, length);
    std::vector<std::uint8_t> frame(bytes, bytes + length);
    if (kind.axis == FrameAxis::kDiscrete) {
        target.discrete.push_back({std::move(frame), order_++});
        ++waiting_;
        return;
    }
    std::optional<Waiting> &place = target.axes[static_cast<std::size_t>(kind.axis)];
    // The order number stays and waiting_ does not grow: a pan waiting as number 4 and replaced
    // after a zoom came in as number 5 still goes out before that zoom.
    if (place) {
        place->bytes = std::move(frame);
        ++replaced_;
        return;
    }
    place = Waiting{std::move(frame), order_++};
    ++waiting_;
}

std::optional<int> LineScheduler::choose(const Camera &camera, bool stopsOnly) const {
    std::optional<int> best;
    std::uint64_t bestOrder = 0;
    auto consider = [&](int place, const Waiting &waiting) {
        if (!best || waiting.order < bestOrder) {
            best = place;
            bestOrder = waiting.order;
        }
    };
    for (std::size_t axis = 0; axis < kMotionAxes; ++axis) {
        const std::optional<Waiting> &waiting = camera.axes[axis];
        if (waiting && classifyFrame(waiting->bytes.data(), waiting->bytes.size()).stop)
            consider(static_cast<int>(axis), *waiting);
    }
    // A waiting stop wins here even over an older frame of the same camera; age only decides
    // between stops.
    if (best || stopsOnly) return best;
    for (std::size_t axis = 0; axis < kMotionAxes; ++axis) {
        if (camera.axes[axis]) consider(static_cast<int>(axis), *camera.axes[axis]);
    }
    // The queue is filled in rising order, so its front is its oldest frame and the only one worth
    // comparing.
    if (!camera.discrete.empty()) consider(kDiscretePlace, camera.discrete.front());
    return best;
}

ScheduledFrame LineScheduler::take(std::size_t index, int place) {
    Camera &camera = cameras_[index];
    ScheduledFrame out;
    out.camera = index;
    if (place == kDiscretePlace) {
        out.bytes = std::move(camera.discrete.front().bytes);
        camera.discrete.pop_front();
    } else {
        std::optional<Waiting> &waiting = camera.axes[static_cast<std::size_t>(place)];
        out.bytes = std::move(waiting->bytes);
        waiting.reset();
    }
    --waiting_;

    const FrameKind kind = classifyFrame(out.bytes.data(), out.bytes.size());
    // Saved for every frame, not just pan and tilt: if a zoom frame is then lost, notWritten puts
    // back the value already in force instead of an older direction.
    camera.wireDirectionStop = camera.lastDirectionStop;
    if (kind.axis == FrameAxis::kPanTilt) {
        std::uint8_t &command = out.bytes[kCommandByte];
        if (!kind.stop)
            camera.lastDirectionStop = kind.stopCommand;
        else if (camera.lastDirectionStop != 0)
            command = camera.lastDirectionStop;
    }
    return out;
}

// Motion frames and stops keep their places; waiting_ must shrink by the same number, or pending
// would stay true with nothing left to send.
std::size_t LineScheduler::dropDiscrete(std::size_t camera) {
    if (camera >= cameras_.size()) return 0;
    const std::size_t dropped = cameras_[camera].discrete.size();
    cameras_[camera].discrete.clear();
    waiting_ -= dropped;
    return dropped;
}

void LineScheduler::notWritten(const ScheduledFrame &frame) {
    if (frame.camera >= cameras_.size()) return;
    Camera &camera = cameras_[frame.camera];
    camera.lastDirectionStop = camera.wireDirectionStop;
}

std::optional<ScheduledFrame> LineScheduler::next(SchedulerTime now) {
    if (waiting_ == 0 || now < freeAt_) return std::nullopt;
    const std::size_t count = cameras_.size();
    // Back to back when the line kept up: the frame is due when the one
    // before has left, even if the loop came round a little later.
    const SchedulerTime start = now - freeAt_ <= kKeptUp ? freeAt_ : now;
    // The first pass looks for stops on every camera before the second considers anything else.
    // The modulo has a camera to count, because a frame can only wait for an existing one.
    for (bool stopsOnly : {true, false}) {
        for (std::size_t step = 0; step < count; ++step) {
            const std::size_t index = (turn_ + step) % count;
            const std::optional<int> place = choose(cameras_[index], stopsOnly);
            if (!place) continue;
            // A stop is out of turn: the turn stays with the camera due.
            if (!stopsOnly) turn_ = (index + 1) % count;
            ScheduledFrame frame = take(index, *place);
            freeAt_ = start + wireTime(settings_, frame.bytes.size());
            return frame;
        }
    }
    return std::nullopt;
}

}  // namespace jvc::ptzhost::serve
