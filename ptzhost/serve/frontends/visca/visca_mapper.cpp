/*
 * Turns one VISCA message into a Decoded value, keeping nothing between calls. decodeMessage
 * checks the lead byte, the length and the terminator, strips both ends and branches on the first
 * body byte; commands in categories 04 and 06 go on to camera and panTilt, which use lensSpeed and
 * axisSpeed to read the drive bytes. Refusals are returned as values of two kinds: a syntax error
 * for bytes that do not fit their form, and not executable for a well-framed request with nothing
 * behind it here.
 */
#include "visca_mapper.h"

#include <algorithm>
#include <iterator>

namespace jvc::ptzhost::serve::visca {

namespace {

// The destination travels with the refusal, so the caller can still tell which camera was
// addressed; 0 means the lead byte gave none.
Decoded syntaxError(int destination) {
    Decoded decoded;
    decoded.what = What::kSyntaxError;
    decoded.destination = destination;
    return decoded;
}

// The inquiry flag is kept on a refusal too, because inquiries are answered on socket 0 and
// commands are not.
Decoded notExecutable(int destination, bool inquiry) {
    Decoded decoded;
    decoded.what = What::kNotExecutable;
    decoded.destination = destination;
    decoded.inquiry = inquiry;
    return decoded;
}

// A drive byte 02 (tele, far, up), 03 (wide, near, down), 2p, 3p, or 00
// (stop): the signed speed 1..8 on kLensFullScale, 0 for stop; false for
// any other byte.
bool lensSpeed(std::uint8_t byte, int &speed) {
    if (byte == 0x00) {
        speed = 0;
    } else if (byte == 0x02) {
        // The constant is p, which counts from 0, so one is added: 3 becomes speed 4 of 8, the
        // same as byte 23.
        speed = kStandardLensSpeed + 1;
    } else if (byte == 0x03) {
        speed = -(kStandardLensSpeed + 1);
    } else if ((byte & 0xF0) == 0x20 && (byte & 0x0F) <= 7) {
        // Adding one keeps p = 0 a slow movement, distinct from the 0 that means stop: 20 gives 1,
        // 27 gives 8, and 28 is refused.
        speed = (byte & 0x0F) + 1;
    } else if ((byte & 0xF0) == 0x30 && (byte & 0x0F) <= 7) {
        speed = -((byte & 0x0F) + 1);
    } else {
        return false;
    }
    return true;
}

// One axis of the pan-tilt drive: direction 01 or 02 with a speed of
// 1..fullScale (above it: the fastest), 03 stopped (its speed is not
// looked at). False for anything else.
bool axisSpeed(std::uint8_t direction, std::uint8_t speed, int fullScale, int negativeDirection, int &out) {
    // Stop is tested before the speed, so direction 03 with speed 0 is good while 01 or 02 with
    // speed 0 is refused.
    if (direction == 0x03) {
        out = 0;
        return true;
    }
    if ((direction != 0x01 && direction != 0x02) || speed == 0) return false;
    // A speed above the scale is not an error: on the pan axis 0x20 (32) is held to 24.
    const int magnitude = speed > fullScale ? fullScale : speed;
    out = direction == negativeDirection ? -magnitude : magnitude;
    return true;
}

// Each known item has one exact size, tested before the bytes after the item are read. A wrong
// size is a syntax error for a known item, while an unknown item is not executable whatever its
// size.
Decoded camera(int destination, const std::uint8_t *body, std::size_t size) {
    // body: 01 04 ..., without the lead byte and the terminator.
    if (size < 3) return notExecutable(destination, false);
    const std::uint8_t item = body[2];
    Decoded decoded;
    decoded.destination = destination;
    switch (item) {
    case 0x00:  // CAM_Power
        if (size != 4) return syntaxError(destination);
        if (body[3] == 0x02) {
            decoded.what = What::kAccepted;
            return decoded;
        }
        // Power off is a well-formed command, so it is refused as not executable; only other bytes
        // are a syntax error.
        if (body[3] == 0x03) return notExecutable(destination, false);
        return syntaxError(destination);
    case 0x07:    // CAM_Zoom
    case 0x08: {  // CAM_Focus
        int speed = 0;
        // The size is tested first, so body[3] is read only when it belongs to the body.
        if (size != 4 || !lensSpeed(body[3], speed)) return syntaxError(destination);
        if (item == 0x07) {
            decoded.what = What::kZoom;
            decoded.zoom = scaledDemand(DemandAxis::kZoom, speed, kLensFullScale);
        } else {
            decoded.what = What::kLens;
            decoded.lens = Lens::kA;
            decoded.value = scaledDemand(DemandAxis::kLensA, speed, kLensFullScale);
        }
        return decoded;
    }
    case 0x0B:  // CAM_Iris
        if (size != 4) return syntaxError(destination);
        if (body[3] == 0x00) return notExecutable(destination, false);  // iris reset
        if (body[3] != 0x02 && body[3] != 0x03) return syntaxError(destination);
        decoded.what = What::kLens;
        decoded.lens = Lens::kB;
        // The demand is a bare 1 or -1, not run through scaledDemand; holdFor carries the time
        // after which the drive must end.
        decoded.value = body[3] == 0x02 ? 1 : -1;
        decoded.holdFor = kIrisStep;
        return decoded;
    case 0x38:  // CAM_Focus mode: manual is what the camera has
        if (size != 4) return syntaxError(destination);
        if (body[3] == 0x03) {
            decoded.what = What::kAccepted;
            return decoded;
        }
        return notExecutable(destination, false);
    case 0x3F:  // CAM_Memory
        if (size != 5) return syntaxError(destination);
        if (body[3] == 0x00) return notExecutable(destination, false);  // memory reset
        if (body[3] != 0x01 && body[3] != 0x02) return syntaxError(destination);
        // This is checked before one is added, so memory 98 becomes preset 99 and memory 99 is
        // refused.
        if (body[4] > kLastMemory) return notExecutable(destination, false);
        decoded.what = What::kPreset;
        decoded.presetKind = body[3] == 0x02 ? IntentKind::kPresetRecall : IntentKind::kPresetStore;
        decoded.preset = body[4] + 1;
        return decoded;
    default: return notExecutable(destination, false);
    }
}

// The body holds pan speed, tilt speed, pan direction and tilt direction at 3 to 6. One bad axis
// refuses the whole message, so an axis is never driven from half a command. Example: 01 06 01 0C
// 00 02 03 is pan 12 of 24 to the right with tilt stopped, and the tilt speed of 0 is accepted
// because its direction is 03.
Decoded panTilt(int destination, const std::uint8_t *body, std::size_t size) {
    // body: 01 06 ...
    if (size < 3 || body[2] != 0x01) return notExecutable(destination, false);
    if (size != 7) return syntaxError(destination);
    int pan = 0, tilt = 0;
    // Pan 01 is left (the camera's WEST, negative), tilt 02 is down (SOUTH, negative).
    if (!axisSpeed(body[5], body[3], kPanFullScale, 0x01, pan) ||
        !axisSpeed(body[6], body[4], kTiltFullScale, 0x02, tilt))
        return syntaxError(destination);
    Decoded decoded;
    decoded.what = What::kPanTilt;
    decoded.destination = destination;
    // A stopped axis stays exactly 0 and bypasses the scaling.
    decoded.pan = pan == 0 ? 0 : scaledDemand(DemandAxis::kPan, pan, kPanFullScale);
    decoded.tilt = tilt == 0 ? 0 : scaledDemand(DemandAxis::kTilt, tilt, kTiltFullScale);
    return decoded;
}

}  // namespace

Decoded decodeMessage(const Bytes &message) {
    const std::size_t size = message.size();
    if (size == 0) return syntaxError(0);
    const std::uint8_t lead = message[0];
    // The high half must be 8 and the low half 1 up to kBroadcast: 81 gives 1, while 80 and 91
    // give 0.
    const int destination =
        (lead & 0xF0) == 0x80 && (lead & 0x0F) >= 1 && (lead & 0x0F) <= kBroadcast ? lead & 0x0F : 0;
    // Three bytes are the least that hold a lead, one body byte and a terminator, so past this
    // test body[0] exists and size - 2 cannot wrap. A good lead with a bad frame keeps its
    // destination.
    if (destination == 0 || size < 3 || size > kMaxMessage || message[size - 1] != kTerminator)
        return syntaxError(destination);
    const std::uint8_t *body = message.data() + 1;
    const std::size_t bodySize = size - 2;

    switch (body[0]) {
    case 0x01:  // command
        // Category 00 is known in this exact form only; anything else in it falls through to not
        // executable.
        if (bodySize == 3 && body[1] == 0x00 && body[2] == 0x01) {
            Decoded decoded;
            decoded.what = What::kIfClear;
            decoded.destination = destination;
            return decoded;
        }
        if (bodySize >= 2 && body[1] == 0x04) return camera(destination, body, bodySize);
        if (bodySize >= 2 && body[1] == 0x06) return panTilt(destination, body, bodySize);
        return notExecutable(destination, false);
    case 0x09: {  // inquiry
        static const std::uint8_t power[] = {0x09, 0x04, 0x00};
        static const std::uint8_t version[] = {0x09, 0x00, 0x02};
        Decoded decoded;
        decoded.destination = destination;
        decoded.inquiry = true;
        // The size test must come first, since std::equal reads three bytes without knowing where
        // the body ends.
        if (bodySize == 3 && std::equal(body, body + 3, power)) {
            decoded.what = What::kInquiry;
            // The answer is fixed and no camera is asked; it agrees with power off being refused
            // above.
            decoded.data = {0x02};  // on
            return decoded;
        }
        if (bodySize == 3 && std::equal(body, body + 3, version)) {
            decoded.what = What::kInquiry;
            decoded.data.assign(std::begin(kVersionData), std::end(kVersionData));
            return decoded;
        }
        return notExecutable(destination, true);
    }
    case 0x30:  // address set, from the controller to the whole chain
        // Only a broadcast may set addresses, and p must be 1 to 7: 88 30 01 FF gives address 1,
        // while the same body sent to 81 is a syntax error.
        if (destination != kBroadcast || bodySize != 2 || body[1] < 1 || body[1] > 7)
            return syntaxError(destination);
        {
            Decoded decoded;
            decoded.what = What::kAddressSet;
            decoded.destination = destination;
            decoded.address = body[1];
            return decoded;
        }
    default:
        // The command and the socket share one byte, so a switch case cannot match it: 81 21 FF
        // cancels socket 1. The low half is passed on as it stands, 0 to 15.
        if ((body[0] & 0xF0) == 0x20 && bodySize == 1) {  // cancel
            Decoded decoded;
            decoded.what = What::kCancel;
            decoded.destination = destination;
            decoded.socket = body[0] & 0x0F;
            return decoded;
        }
        return syntaxError(destination);
    }
}

}  // namespace jvc::ptzhost::serve::visca
