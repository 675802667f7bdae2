#include "pelco_command.h"

#include <algorithm>

namespace jvc::ptzhost::serve::pelco {

namespace {

constexpr int kMaxSpeedByte = 0x3F;
constexpr int kLensSpeeds = 4;  // extended 25h and 27h: 0 to 3
// Each Pelco speed step is this many steps of the scale handed to
// scaledDemand, so that speed 0 can be one step above rest.
constexpr int kStepsPerSpeed = 64;

// A Pelco speed of 0 to top as a demand: top is the driver's fastest, the
// speeds in between spread evenly over the demand range, and speed 0 with a
// direction is the smallest demand that still moves (the slowest speed).
std::int32_t demandOn(DemandAxis axis, int dir, int speed, int top) {
    if (dir == 0) return 0;
    const int steps = std::clamp(speed, 0, top) * kStepsPerSpeed;
    return scaledDemand(axis, dir * std::max(steps, 1), top * kStepsPerSpeed);
}

int direction(bool plus, bool minus) { return (plus ? 1 : 0) - (minus ? 1 : 0); }

bool bit(std::uint8_t byte, unsigned index) { return ((byte >> index) & 1u) != 0; }

int speedByte(std::uint8_t byte) { return std::min<int>(byte, kMaxSpeedByte); }

Command extended(std::uint8_t first, std::uint8_t code, std::uint8_t high, std::uint8_t number) {
    Command command;
    command.kind = Command::kOther;
    command.code = code;
    command.number = number;
    // The commands read here take a zero first byte and a zero high byte;
    // anything else is a form they do not have.
    if (first != 0 || high != 0) return command;
    switch (code) {
    case 0x03: command.kind = Command::kPresetStore; break;
    case 0x05: command.kind = Command::kPresetClear; break;
    case 0x07: command.kind = Command::kPresetGo; break;
    case 0x09: command.kind = Command::kAuxOn; break;
    case 0x0B: command.kind = Command::kAuxOff; break;
    case 0x25: command.kind = Command::kZoomSpeed; break;
    case 0x27: command.kind = Command::kFocusSpeed; break;
    default: break;
    }
    return command;
}

}  // namespace

Command decode(const Frame &frame) {
    const std::uint8_t first = frame.body[0], second = frame.body[1];
    const std::uint8_t third = frame.body[2], fourth = frame.body[3];
    if (bit(second, 0)) return extended(first, second, third, fourth);
    Command command;
    command.kind = Command::kMotion;
    // The second byte is the same in both: 40h wide, 20h tele, 10h down,
    // 08h up, 04h left, 02h right. Pelco-D's 80h is focus far; in Pelco-P
    // that bit is always 0 and is not read.
    command.zoom = direction(bit(second, 5), bit(second, 6));
    command.tilt = direction(bit(second, 3), bit(second, 4));
    command.pan = direction(bit(second, 1), bit(second, 2));
    if (frame.protocol == Protocol::kD) {
        // CMD1: 04h iris close, 02h iris open, 01h focus near; the sense,
        // scan and camera on/off bits are not motions.
        command.focus = direction(bit(second, 7), bit(first, 0));
        command.iris = direction(bit(first, 1), bit(first, 2));
        command.turbo = third == 0xFF;
    } else {
        // DATA1: 08h iris close, 04h iris open, 02h focus near, 01h focus far.
        command.focus = direction(bit(first, 0), bit(first, 1));
        command.iris = direction(bit(first, 2), bit(first, 3));
        command.turbo = third == 0x40;
    }
    command.panSpeed = command.turbo ? kMaxSpeedByte : speedByte(third);
    command.tiltSpeed = speedByte(fourth);
    return command;
}

bool isSpecialPreset(int number) { return number == 33 || number == 34 || (number >= 92 && number <= 99); }

std::int32_t panDemand(int dir, int speed, bool turbo) {
    return demandOn(DemandAxis::kPan, dir, turbo ? kMaxSpeedByte : speed, kMaxSpeedByte);
}

std::int32_t tiltDemand(int dir, int speed) { return demandOn(DemandAxis::kTilt, dir, speed, kMaxSpeedByte); }

std::int32_t zoomDemand(int dir, int speed) {
    return demandOn(DemandAxis::kZoom, dir, speed, kLensSpeeds - 1);
}

std::int32_t focusDemand(int dir, int speed) {
    return demandOn(DemandAxis::kLensA, dir, speed, kLensSpeeds - 1);
}

std::vector<Intent> Mapper::map(std::size_t camera, const Command &command, const CameraChoices &choices) {
    std::vector<Intent> intents;
    State &state = cameras_[camera];
    switch (command.kind) {
    case Command::kMotion: {
        const Intent drive = driveIntent(panDemand(command.pan, command.panSpeed, command.turbo),
                                         tiltDemand(command.tilt, command.tiltSpeed),
                                         zoomDemand(command.zoom, state.zoomSpeed));
        const bool driveMoves = drive.pan != 0 || drive.tilt != 0 || drive.zoom != 0;
        const bool driveWasMoving = state.drive.pan != 0 || state.drive.tilt != 0 || state.drive.zoom != 0;
        if (driveMoves || driveWasMoving) intents.push_back(drive);
        state.drive = drive;
        const std::int32_t lensA = focusDemand(command.focus, state.focusSpeed);
        if (lensA != 0 || state.lensA != 0) intents.push_back(lensIntent(Lens::kA, lensA));
        state.lensA = lensA;
        // Lens B takes only a direction.
        const std::int32_t lensB = command.iris;
        if (lensB != 0 || state.lensB != 0) intents.push_back(lensIntent(Lens::kB, lensB));
        state.lensB = lensB;
        break;
    }
    case Command::kPresetStore:
    case Command::kPresetGo:
        if (command.number >= 1 && command.number <= 99 && !isSpecialPreset(command.number))
            intents.push_back(presetIntent(
                command.kind == Command::kPresetStore ? IntentKind::kPresetStore : IntentKind::kPresetRecall,
                command.number));
        break;
    case Command::kAuxOn:
    case Command::kAuxOff:
        if (command.number == choices.switchAAux)
            intents.push_back(switchIntent(Switch::kA, command.kind == Command::kAuxOn));
        else if (command.number == choices.switchBAux)
            intents.push_back(switchIntent(Switch::kB, command.kind == Command::kAuxOn));
        break;
    case Command::kZoomSpeed:
        if (command.number < kLensSpeeds) state.zoomSpeed = command.number;
        break;
    case Command::kFocusSpeed:
        if (command.number < kLensSpeeds) state.focusSpeed = command.number;
        break;
    case Command::kPresetClear:
    case Command::kOther: break;
    }
    return intents;
}

bool Mapper::moving() const {
    for (const auto &[camera, state] : cameras_) {
        if (state.drive.pan != 0 || state.drive.tilt != 0 || state.drive.zoom != 0 || state.lensA != 0 ||
            state.lensB != 0)
            return true;
    }
    return false;
}

void Mapper::forgetMotions() {
    for (auto &[camera, state] : cameras_) {
        state.drive = driveIntent(0, 0, 0);
        state.lensA = 0;
        state.lensB = 0;
    }
}

}  // namespace jvc::ptzhost::serve::pelco
