// What a front-end asks of one camera on behalf of one of its clients.
// Every front-end (the control protocol, the web panel, VISCA, Pelco,
// ONVIF, MQTT) turns its own protocol into these, and nothing else reaches
// the camera core. Values are in the driver's terms: signed demands, presets
// numbered 1 to 99; each front-end converts its own scales and numbering.
#ifndef JVC_PTZHOST_SERVE_CORE_INTENT_H
#define JVC_PTZHOST_SERVE_CORE_INTENT_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace jvc::ptzhost::serve {

// A client of the core: a TCP connection, a web page, a UDP peer, a serial
// input, an MQTT controller. 0 is nobody.
using ClientId = std::uint64_t;

enum class IntentKind {
    kDrive,         // pan, tilt, zoom: signed driver demands; all three 0 stops them
    kLens,          // lens A or B: signed demand, 0 stops it
    kStop,          // every motion of the camera, whoever set it going
    kPresetRecall,  // preset 1..99, as the camera's recall frame
    kPresetStore,   // preset 1..99, as the camera's store frame
    kSwitch,        // switch A or B, on or off
    kExecute,       // a driver command by code and value, as ptzhost's exec
    kPress,         // a panel button, by the capability document's id
    kRelease,
    kTap,           // a press, and its release after holdFor (0: at once, on the loop)
};

enum class Lens { kA, kB };
enum class Switch { kA, kB };

struct Intent {
    IntentKind kind = IntentKind::kStop;
    std::int32_t pan = 0, tilt = 0, zoom = 0;  // kDrive
    Lens lens = Lens::kA;                      // kLens
    Switch which = Switch::kA;                 // kSwitch
    bool on = false;                           // kSwitch
    std::int32_t code = 0;                     // kExecute
    std::int32_t value = 0;                    // kLens: demand; kExecute: value
    int preset = 0;                            // kPresetRecall, kPresetStore: 1..99
    std::string button;                        // kPress, kRelease
    // A motion that ends by itself (an ONVIF Timeout, an MQTT ttl, a tap):
    // the core stops the motion this intent sets going when the time runs
    // out, unless the same client set that axis again meanwhile. Zero:
    // it holds until a stop, as on a VISCA or Pelco camera.
    std::chrono::milliseconds holdFor{0};
};

// Shorthands for front-ends.
inline Intent driveIntent(std::int32_t pan, std::int32_t tilt, std::int32_t zoom,
                          std::chrono::milliseconds holdFor = {}) {
    Intent intent;
    intent.kind = IntentKind::kDrive;
    intent.pan = pan;
    intent.tilt = tilt;
    intent.zoom = zoom;
    intent.holdFor = holdFor;
    return intent;
}
inline Intent lensIntent(Lens lens, std::int32_t value, std::chrono::milliseconds holdFor = {}) {
    Intent intent;
    intent.kind = IntentKind::kLens;
    intent.lens = lens;
    intent.value = value;
    intent.holdFor = holdFor;
    return intent;
}
inline Intent presetIntent(IntentKind kind, int preset) {
    Intent intent;
    intent.kind = kind;
    intent.preset = preset;
    return intent;
}
inline Intent switchIntent(Switch which, bool on) {
    Intent intent;
    intent.kind = IntentKind::kSwitch;
    intent.which = which;
    intent.on = on;
    return intent;
}
inline Intent stopIntent() { return Intent{}; }

// Why the core did not act. kNone: it did.
enum class Refusal {
    kNone,
    kNoCamera,      // no camera of that name or index
    kLineLost,      // the line is lost; nothing is queued for later
    kStopping,      // serve is ending
    kBusy,          // too many discrete frames already wait for this camera
    kOutOfRange,    // a value outside what the intent allows (preset 0, 100...)
    kDriverRefused, // the driver's execute returned an error
    kUnknown,       // a button the panel does not have, an intent the core cannot carry out
};

struct Outcome {
    Refusal refusal = Refusal::kNone;
    std::string error;  // in words, for a reply; empty when it acted
    explicit operator bool() const { return refusal == Refusal::kNone; }
};

// Called once, on the event loop, when what an intent sent has left for the
// camera: true when its frames are on the wire (at once when it needed none,
// or a newer intent's frames replaced them and went out), false when the
// line dropped them.
using OnWire = std::function<void(bool written)>;

// The driver's demand ranges, per axis: a front-end's speed on its own
// scale becomes a demand so that the driver's nearest-speed rule picks one
// of its four speeds. The top of each range is the driver's fastest entry.
enum class DemandAxis { kPan, kTilt, kZoom, kLensA };

// speed in -fullScale..fullScale (fullScale > 0) as a signed demand: the
// sign is kept, fullScale gives the fastest, 0 gives 0. Out of range is
// clamped.
std::int32_t scaledDemand(DemandAxis axis, int speed, int fullScale);

// A velocity from -1 to 1 as a signed demand (ONVIF's spaces).
std::int32_t velocityDemand(DemandAxis axis, double velocity);

}  // namespace jvc::ptzhost::serve

#endif
