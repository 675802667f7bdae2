// Decides which frame goes on the shared line next and when, for every
// camera on it. A pure class: the time is passed in, nothing is written
// here; the server asks for the next frame when the line is free.
//
// Rules, in the order they decide:
//  - Nothing is handed out while the line is still busy with the previous
//    frame: each frame occupies the line for its wire time.
//  - Stop frames go ahead of everything else, on every camera.
//  - Each camera has one waiting place per motion axis (pan/tilt with its
//    stop, zoom, lens A, lens B): a newer frame of that axis replaces the
//    waiting one (latest wins) and keeps its place in the turn.
//  - Discrete frames (switches, presets, menu) wait in order and are never
//    dropped.
//  - Within a camera the oldest waiting frame goes first, so the frames of
//    one driver call keep their order.
//  - Cameras take turns. A stop goes out of turn and leaves the turn where
//    it was: the cameras due next are still due next.
//
// The line is paced here and nowhere else. A frame is taken to start when
// it is due, that is when the previous one has left the wire, as long as
// the line kept up (the next frame was asked for within kKeptUp of that):
// the wire then carries the frames back to back, and the few microseconds
// the loop takes to come round are not added to every frame. A line asked
// later than that was idle meanwhile; the frame starts when it is asked.
//
// Camera quirk: pan and tilt each have a stop frame, and only the one that
// fits the direction last carried out stops the camera. When a waiting
// direction was replaced before it went out, the driver's stop may name the
// other axis; the stop that goes out is then made to fit the direction that
// really went on the wire.
#ifndef JVC_PTZHOST_SERVE_LINE_SCHEDULER_H
#define JVC_PTZHOST_SERVE_LINE_SCHEDULER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "line_settings.h"

namespace jvc::ptzhost::serve {

using SchedulerClock = std::chrono::steady_clock;
using SchedulerTime = SchedulerClock::time_point;

enum class FrameAxis { kPanTilt, kZoom, kLensA, kLensB, kDiscrete };
constexpr std::size_t kMotionAxes = 4;  // the axes before kDiscrete

struct FrameKind {
    FrameAxis axis = FrameAxis::kDiscrete;
    bool stop = false;
    std::uint8_t stopCommand = 0;  // the command of the stop that ends it
};

// What a frame is, from its group and command bytes, by the columns of the
// frame catalogue. Anything that is not a motion frame of the catalogue is
// discrete.
FrameKind classifyFrame(const std::uint8_t *bytes, std::size_t length);

struct ScheduledFrame {
    std::size_t camera = 0;
    std::vector<std::uint8_t> bytes;
};

class LineScheduler {
public:
    // How late the next frame may be asked for and still follow the
    // previous one back to back on the wire. The wire is then never more
    // than this behind the times handed out here.
    static constexpr std::chrono::microseconds kKeptUp{1000};

    LineScheduler(const LineSettings &settings, std::size_t cameras);

    // One more camera, numbered after the others (a camera added while
    // running, or a camera made anew at other settings, whose old frames
    // keep their own place); its number.
    std::size_t addCamera();

    // One frame a driver handed over for camera (0-based). Frames of one
    // call are submitted one after the other, in the order they came.
    void submit(std::size_t camera, const std::uint8_t *bytes, std::size_t length);

    // The frame to write now, or nothing when the line is busy until later
    // or nothing waits. A frame handed out occupies the line for its wire
    // time from when it was due (freeAt(), when now is at most kKeptUp
    // after it), or from now.
    std::optional<ScheduledFrame> next(SchedulerTime now);

    // Whether frames wait.
    bool pending() const { return waiting_ > 0; }

    // Forgets the discrete frames waiting for camera (serve is ending: only
    // the stops still go out); how many there were.
    std::size_t dropDiscrete(std::size_t camera);

    // When the line is free again after the frames handed out so far.
    SchedulerTime freeAt() const { return freeAt_; }

    // The frame handed out last never reached the camera (the line was
    // lost): the stop fitted to pan and tilt goes back to fitting the
    // direction that really went on the wire. Called before the next
    // frame is asked for.
    void notWritten(const ScheduledFrame &frame);

    // How many frames were replaced by newer ones before they went out.
    std::uint64_t replaced() const { return replaced_; }

private:
    struct Waiting {
        std::vector<std::uint8_t> bytes;
        std::uint64_t order = 0;  // place in the turn: lower goes first
    };
    struct Camera {
        std::optional<Waiting> axes[kMotionAxes];
        std::deque<Waiting> discrete;
        std::uint8_t lastDirectionStop = 0;  // stop command fitting the last direction written
        std::uint8_t wireDirectionStop = 0;  // the same before the frame handed out last
    };

    // The camera's first frame under the rules; -1 for a discrete frame,
    // the axis index otherwise, or nothing when it has none (or, when
    // stopsOnly, no stop).
    std::optional<int> choose(const Camera &camera, bool stopsOnly) const;
    ScheduledFrame take(std::size_t index, int place);

    LineSettings settings_;
    std::vector<Camera> cameras_;
    std::size_t turn_ = 0;  // the camera whose turn comes first
    std::size_t waiting_ = 0;
    std::uint64_t order_ = 0;
    std::uint64_t replaced_ = 0;
    SchedulerTime freeAt_{};
};

}  // namespace jvc::ptzhost::serve

#endif
