// The camera's frames, once: the layout of a frame and the catalogue of every
// frame the camera knows, with what its parameter byte may hold. The
// driver's builders, ptzhost's decoder and the fuzz checker all read this
// table; tests write their expected frames as bytes and stay the independent
// check of it. Also the named host commands of ptzhost's `exec`, next to the
// codes of the public header that they stand for.
//
// A frame is B1 01, the address byte, a length marker (0x82 for six bytes,
// 0x83 for seven), a group byte, a command byte and, in seven-byte frames,
// one parameter byte. There is no checksum, terminator or escaping.
//
// Adding a camera command: one row here, one case in execute()
// (src/camera/commands.cpp), one code in include/jvc_tk_c676.h, and the
// test rows with the frame written out as bytes.
#ifndef JVC_CAMERA_FRAME_CATALOGUE_H
#define JVC_CAMERA_FRAME_CATALOGUE_H

#include <cstddef>
#include <cstdint>

#include "jvc_tk_c676.h"

#include "camera/speed_table.h"

namespace jvc {

constexpr std::uint8_t kFrameStart = 0xB1;     // byte 0
constexpr std::uint8_t kFrameConstant = 0x01;  // byte 1
constexpr std::uint8_t kMarkShort = 0x82;      // byte 3 of every six-byte frame
constexpr std::uint8_t kMarkLong = 0x83;       // byte 3 of every seven-byte frame

constexpr std::uint8_t kShortFrameLength = 6;
constexpr std::uint8_t kLongFrameLength = 7;
constexpr std::size_t kHeaderLength = 4;  // start, constant, address, marker

// Byte 4.
constexpr std::uint8_t kGroupPreset1 = 0x42;  // only the preset 1 frame
constexpr std::uint8_t kGroupControl = 0x45;  // every other frame

// The switch B frame is seven bytes long. It carries 0x83, the marker of
// every other seven-byte frame, so that a camera reading byte 3 as the length
// marker reads it right. Whether this camera expects 0x82 here instead is an
// open question (no camera has answered it yet); the team chose the reading
// that agrees with the rest of the catalogue, and this constant is the one
// place to change should a camera say otherwise.
constexpr std::uint8_t kSwitchBMark = kMarkLong;

// What the parameter byte of a seven-byte frame holds.
enum class Parameter : std::uint8_t {
    kNone,       // six-byte frame: no parameter byte
    kPanSpeed,   // a speed byte of the pan table
    kTiltSpeed,  // a speed byte of the tilt table
    kZoomSpeed,  // a speed byte of the zoom table (zoom and lens A)
    kOnOff,      // 00 off, 01 on
    kPreset,     // preset number 1..99
};

// Which motion of the camera a frame drives, for a host that queues frames
// per motion (the newest of a motion replaces the older one): the stop of a
// motion belongs to it. Discrete frames (switches, presets, the menu) are
// never replaced.
enum class FrameMotion : std::uint8_t { kDiscrete, kPanTilt, kZoom, kLensA, kLensB };

constexpr std::int32_t kPresetFirst = 1;
constexpr std::int32_t kPresetLast = 99;

// One frame of the catalogue. The row's index is its FrameId.
struct CatalogueEntry {
    const char *name;      // what the frame does, in words ("pan EAST")
    std::uint8_t group;    // byte 4
    std::uint8_t command;  // byte 5
    std::uint8_t length;   // 6 or 7
    std::uint8_t mark;     // byte 3
    Parameter parameter;   // byte 6, seven-byte frames only
    FrameMotion motion;    // the motion it drives or stops
    bool stop;             // true for the stop of that motion
    // The command of the stop that ends what this frame set going (its own
    // for a stop; 0 for a discrete frame). Pan and tilt are one motion with
    // two stops, and only the stop that fits the direction carried out last
    // stops the camera.
    std::uint8_t stopCommand;
};

// The frames, in the order of the catalogue below.
enum class FrameId : std::uint8_t {
    kPanEast,
    kPanWest,
    kPanStop,
    kTiltNorth,
    kTiltSouth,
    kTiltStop,
    kLensBNegative,
    kLensBPositive,
    kLensBStop,
    kLensANegative,
    kLensAPositive,
    kLensAStop,
    kZoomPositive,
    kZoomNegative,
    kZoomStop,
    kSwitchB,
    kSwitchA,
    kPreset2,
    kOpenMenu,
    kCloseMenu,
    kPreset1,
};

constexpr CatalogueEntry kFrameCatalogue[] = {
    {"pan EAST", kGroupControl, 0x00, 7, kMarkLong, Parameter::kPanSpeed, FrameMotion::kPanTilt, false, 0x02},
    {"pan WEST", kGroupControl, 0x01, 7, kMarkLong, Parameter::kPanSpeed, FrameMotion::kPanTilt, false, 0x02},
    {"pan stop", kGroupControl, 0x02, 6, kMarkShort, Parameter::kNone, FrameMotion::kPanTilt, true, 0x02},
    {"tilt NORTH", kGroupControl, 0x03, 7, kMarkLong, Parameter::kTiltSpeed, FrameMotion::kPanTilt, false, 0x05},
    {"tilt SOUTH", kGroupControl, 0x04, 7, kMarkLong, Parameter::kTiltSpeed, FrameMotion::kPanTilt, false, 0x05},
    {"tilt stop", kGroupControl, 0x05, 6, kMarkShort, Parameter::kNone, FrameMotion::kPanTilt, true, 0x05},
    {"lens B negative", kGroupControl, 0x06, 6, kMarkShort, Parameter::kNone, FrameMotion::kLensB, false, 0x08},
    {"lens B positive", kGroupControl, 0x07, 6, kMarkShort, Parameter::kNone, FrameMotion::kLensB, false, 0x08},
    {"lens B stop", kGroupControl, 0x08, 6, kMarkShort, Parameter::kNone, FrameMotion::kLensB, true, 0x08},
    {"lens A negative", kGroupControl, 0x09, 7, kMarkLong, Parameter::kZoomSpeed, FrameMotion::kLensA, false, 0x0B},
    {"lens A positive", kGroupControl, 0x0A, 7, kMarkLong, Parameter::kZoomSpeed, FrameMotion::kLensA, false, 0x0B},
    {"lens A stop", kGroupControl, 0x0B, 6, kMarkShort, Parameter::kNone, FrameMotion::kLensA, true, 0x0B},
    {"zoom positive", kGroupControl, 0x0C, 7, kMarkLong, Parameter::kZoomSpeed, FrameMotion::kZoom, false, 0x0E},
    {"zoom negative", kGroupControl, 0x0D, 7, kMarkLong, Parameter::kZoomSpeed, FrameMotion::kZoom, false, 0x0E},
    {"zoom stop", kGroupControl, 0x0E, 6, kMarkShort, Parameter::kNone, FrameMotion::kZoom, true, 0x0E},
    {"switch B", kGroupControl, 0x11, 7, kSwitchBMark, Parameter::kOnOff, FrameMotion::kDiscrete, false, 0x00},
    {"switch A", kGroupControl, 0x1F, 6, kMarkShort, Parameter::kNone, FrameMotion::kDiscrete, false, 0x00},
    {"preset 2", kGroupControl, 0x28, 7, kMarkLong, Parameter::kPreset, FrameMotion::kDiscrete, false, 0x00},
    {"open menu", kGroupControl, 0x29, 6, kMarkShort, Parameter::kNone, FrameMotion::kDiscrete, false, 0x00},
    {"close menu", kGroupControl, 0x2A, 6, kMarkShort, Parameter::kNone, FrameMotion::kDiscrete, false, 0x00},
    {"preset 1", kGroupPreset1, 0x00, 7, kMarkLong, Parameter::kPreset, FrameMotion::kDiscrete, false, 0x00},
};
constexpr std::size_t kFrameCount = sizeof kFrameCatalogue / sizeof kFrameCatalogue[0];

constexpr const CatalogueEntry &catalogueEntry(FrameId id) {
    return kFrameCatalogue[static_cast<std::size_t>(id)];
}

// The row of group and command; null when the camera knows no such frame.
constexpr const CatalogueEntry *findFrame(std::uint8_t group, std::uint8_t command) {
    for (const CatalogueEntry &entry : kFrameCatalogue) {
        if (entry.group == group && entry.command == command) return &entry;
    }
    return nullptr;
}

constexpr bool isSpeedByte(const SpeedTable &table, std::uint8_t value) {
    for (const SpeedEntry &entry : table.entries) {
        if (entry.speedByte == value) return true;
    }
    return false;
}

// True when value is a parameter byte the frame may carry.
constexpr bool parameterAllowed(Parameter parameter, std::uint8_t value) {
    switch (parameter) {
    case Parameter::kNone: return true;
    case Parameter::kPanSpeed: return isSpeedByte(kPanTable, value);
    case Parameter::kTiltSpeed: return isSpeedByte(kTiltTable, value);
    case Parameter::kZoomSpeed: return isSpeedByte(kZoomTable, value);
    case Parameter::kOnOff: return value <= 0x01;
    case Parameter::kPreset: return value >= kPresetFirst && value <= kPresetLast;
    }
    return false;
}

// True when length bytes are one whole frame of the catalogue with an
// allowed parameter byte, whatever its address.
constexpr bool isCataloguedFrame(const std::uint8_t *bytes, std::size_t length) {
    if (length < kShortFrameLength || bytes[0] != kFrameStart || bytes[1] != kFrameConstant) return false;
    const CatalogueEntry *entry = findFrame(bytes[4], bytes[5]);
    return entry != nullptr && entry->length == length && entry->mark == bytes[3] &&
           (entry->parameter == Parameter::kNone || parameterAllowed(entry->parameter, bytes[6]));
}

// Every row keeps the layout: the marker fits the length, a parameter byte
// exactly in the seven-byte frames, and no two rows share group and command.
constexpr bool catalogueIsConsistent() {
    for (std::size_t i = 0; i < kFrameCount; ++i) {
        const CatalogueEntry &e = kFrameCatalogue[i];
        if (e.length != kShortFrameLength && e.length != kLongFrameLength) return false;
        if ((e.length == kLongFrameLength) != (e.parameter != Parameter::kNone)) return false;
        if (e.length == kShortFrameLength && e.mark != kMarkShort) return false;
        if (findFrame(e.group, e.command) != &e) return false;
        // A stop is a six-byte frame of a motion; a motion's frames name a
        // stop of the same motion.
        if (e.stop && (e.motion == FrameMotion::kDiscrete || e.length != kShortFrameLength)) return false;
        if (e.motion != FrameMotion::kDiscrete) {
            const CatalogueEntry *stop = findFrame(e.group, e.stopCommand);
            if (stop == nullptr || !stop->stop || stop->motion != e.motion) return false;
        } else if (e.stopCommand != 0) {
            return false;
        }
    }
    return true;
}
static_assert(catalogueIsConsistent(), "every frame keeps the layout, and group and command name one frame");
static_assert(kFrameCount == static_cast<std::size_t>(FrameId::kPreset1) + 1, "one FrameId per row");
static_assert(catalogueEntry(FrameId::kZoomStop).command == 0x0E &&
                  catalogueEntry(FrameId::kPreset1).group == 0x42,
              "FrameId follows the rows");

// The host commands that ptzhost's `exec` knows by name. An on/off command
// names the code for off and the one for on.
struct NamedCommand {
    enum Argument : std::uint8_t { kNumber, kOnOff, kNoValue };
    const char *name;
    Argument argument;
    std::int32_t code;    // with kOnOff: the code for off
    std::int32_t codeOn;  // with kOnOff: the code for on
};

constexpr NamedCommand kNamedCommands[] = {
    {"lens-a", NamedCommand::kNumber, MORLDLL_CMD_LENS_A, 0},
    {"lens-b", NamedCommand::kNumber, MORLDLL_CMD_LENS_B, 0},
    {"switch-a", NamedCommand::kOnOff, MORLDLL_CMD_SWITCH_A_OFF, MORLDLL_CMD_SWITCH_A_ON},
    {"switch-b", NamedCommand::kOnOff, MORLDLL_CMD_SWITCH_B_OFF, MORLDLL_CMD_SWITCH_B_ON},
    {"preset1", NamedCommand::kNumber, MORLDLL_CMD_PRESET_1, 0},
    {"preset2", NamedCommand::kNumber, MORLDLL_CMD_PRESET_2, 0},
    {"preset3", NamedCommand::kNoValue, MORLDLL_CMD_PRESET_3, 0},
};

}  // namespace jvc

#endif
