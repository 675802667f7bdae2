// What one VISCA message asks for, in the camera core's terms: the speeds
// scaled onto the driver's demands, presets counted from 1, and what the
// camera cannot do marked as such. No state and no I/O: the session
// (visca_session.h) adds the sockets, the replies and the core.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_MAPPER_H
#define JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_MAPPER_H

#include <chrono>
#include <cstdint>

#include "intent.h"
#include "visca_codec.h"

namespace jvc::ptzhost::serve::visca {

// The scales of VISCA's speeds.
constexpr int kPanFullScale = 0x18;
constexpr int kTiltFullScale = 0x17;
constexpr int kLensFullScale = 8;  // variable zoom and focus: p 0..7 is speed p+1 of 8
// The standard (not variable) zoom and focus drives run at p = 3.
constexpr int kStandardLensSpeed = 3;
// An iris up or down is a lens B drive that ends by itself after this long.
constexpr std::chrono::milliseconds kIrisStep{200};
// The last VISCA memory number with a preset behind it (0..98 are presets 1..99).
constexpr int kLastMemory = 98;

// CAM_Version's answer: vendor 0000 (no maker), model 0000, ROM 0001,
// two sockets. Read as "a VISCA front-end, not a camera of any maker".
constexpr std::uint8_t kVersionData[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02};

enum class What {
    kSyntaxError,    // not a VISCA message, or a known command with bad bytes
    kNotExecutable,  // a command or an inquiry the camera cannot carry out
    kPanTilt,        // pan and tilt demands (0 stops that axis)
    kZoom,           // zoom demand (0 stops it)
    kLens,           // lens A (focus) or B (iris) demand
    kPreset,         // recall or store of preset 1..99
    kAccepted,       // accepted, nothing to send (power on, manual focus)
    kInquiry,        // answered at once with data
    kIfClear,        // 8x 01 00 01 FF
    kCancel,         // 8x 2p FF
    kAddressSet,     // 88 30 0p FF
};

struct Decoded {
    What what = What::kSyntaxError;
    int destination = 0;   // 1..7, or kBroadcast; 0 when the first byte is not a VISCA lead
    bool inquiry = false;  // 8x 09 ...: answered on socket 0
    std::int32_t pan = 0, tilt = 0, zoom = 0;
    Lens lens = Lens::kA;
    std::int32_t value = 0;  // kLens
    std::chrono::milliseconds holdFor{0};
    IntentKind presetKind = IntentKind::kPresetRecall;
    int preset = 0;   // kPreset: 1..99
    Bytes data;       // kInquiry: between y0 50 and FF
    int socket = 0;   // kCancel
    int address = 0;  // kAddressSet
};

// message: one whole message with its terminator (or a piece without one,
// which is a syntax error).
Decoded decodeMessage(const Bytes &message);

}  // namespace jvc::ptzhost::serve::visca

#endif
