// What the camera core tells its front-ends: frames on the wire, the line
// lost and back, an axis taken over by another client, serve ending.
#ifndef JVC_PTZHOST_SERVE_CORE_FLEET_EVENTS_H
#define JVC_PTZHOST_SERVE_CORE_FLEET_EVENTS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "intent.h"

namespace jvc::ptzhost::serve {

// The motions the core keeps an owner for.
enum class Motion { kPanTiltZoom, kLensA, kLensB };

enum class FleetEventKind {
    kFrame,      // camera, bytes, words: a frame is on the wire
    kLineLost,   // text: why
    kLineBack,
    kTakenOver,  // camera, motion, client: that client's motion was set by another
    kStopped,    // camera, motion, client: the motion that client owned was stopped (text: why)
    kStopping,   // text: why serve is ending
    kCameras,    // text: what changed; the camera list or presets were reloaded
};

struct FleetEvent {
    FleetEventKind kind = FleetEventKind::kFrame;
    std::size_t camera = 0;
    Motion motion = Motion::kPanTiltZoom;
    ClientId client = 0;
    std::vector<std::uint8_t> bytes;
    std::string words;  // a frame's decoded words
    std::string text;
};

using FleetListener = std::function<void(const FleetEvent &)>;

}  // namespace jvc::ptzhost::serve

#endif
