// The camera's serial frame: layout, catalogue of command bytes, builders.
//
// A frame is B1 01, the address byte, a length marker (0x82 for six bytes,
// 0x83 for seven), a group byte, a command byte and, in seven-byte frames,
// one parameter byte. There is no checksum, terminator or escaping. Frames
// are built in a fixed buffer on the stack of the entry point that sends
// them and handed over whole, one transmit call per frame, with their exact
// length.
#ifndef JVC_CAMERA_CAMERA_FRAME_H
#define JVC_CAMERA_CAMERA_FRAME_H

#include <cstdint>

#include "driver/driver_instance.h"

namespace jvc {

constexpr std::uint8_t kFrameStart = 0xB1;     // byte 0
constexpr std::uint8_t kFrameConstant = 0x01;  // byte 1
constexpr std::uint8_t kMarkShort = 0x82;      // byte 3 of every six-byte frame
constexpr std::uint8_t kMarkLong = 0x83;       // byte 3 of every seven-byte frame

constexpr std::int32_t kShortFrameLength = 6;
constexpr std::int32_t kLongFrameLength = 7;
constexpr int kFrameBufferSize = 10;

// Byte 4.
enum Group : std::uint8_t {
    kGroupPreset1 = 0x42,  // only the preset 1 frame
    kGroupControl = 0x45,  // every other frame
};

// Byte 5: the frame catalogue.
enum Command : std::uint8_t {
    kPanEast = 0x00,       // 7 bytes, S
    kPanWest = 0x01,       // 7 bytes, S
    kPanStop = 0x02,       // 6 bytes
    kTiltNorth = 0x03,     // 7 bytes, S
    kTiltSouth = 0x04,     // 7 bytes, S
    kTiltStop = 0x05,      // 6 bytes
    kLensBNegative = 0x06, // 6 bytes
    kLensBPositive = 0x07, // 6 bytes
    kLensBStop = 0x08,     // 6 bytes
    kLensANegative = 0x09, // 7 bytes, S
    kLensAPositive = 0x0A, // 7 bytes, S
    kLensAStop = 0x0B,     // 6 bytes
    kZoomPositive = 0x0C,  // 7 bytes, S
    kZoomNegative = 0x0D,  // 7 bytes, S
    kZoomStop = 0x0E,      // 6 bytes
    kSwitchB = 0x11,       // 7 bytes, F = 00 off / 01 on
    kSwitchA = 0x1F,       // 6 bytes, the same for on and off
    kPreset2 = 0x28,       // 7 bytes, N
    kOpenMenu = 0x29,      // 6 bytes
    kCloseMenu = 0x2A,     // 6 bytes
    kPreset1 = 0x00,       // 7 bytes, N, in group 0x42
};

// The switch B frame is seven bytes long and carries the seven-byte marker
// like every other seven-byte frame, so a camera that reads byte 3 as the
// length reads it right.
constexpr std::uint8_t kSwitchBMark = kMarkLong;

// The builders and the send helpers are defined here so that each entry
// point builds its frames in place: a frame costs a few stores and the call
// of the host's transmit function.

constexpr void fillHeader(std::uint8_t (&buf)[kFrameBufferSize], std::uint8_t address, std::uint8_t mark,
                          std::uint8_t group, std::uint8_t command) {
    buf[0] = kFrameStart;
    buf[1] = kFrameConstant;
    buf[2] = address;
    buf[3] = mark;
    buf[4] = group;
    buf[5] = command;
}

// Fills buf with a six-byte frame and returns its length.
constexpr std::int32_t buildShortFrame(std::uint8_t (&buf)[kFrameBufferSize], std::uint8_t address,
                                       std::uint8_t group, std::uint8_t command) {
    fillHeader(buf, address, kMarkShort, group, command);
    return kShortFrameLength;
}

// Fills buf with a seven-byte frame and returns its length.
constexpr std::int32_t buildLongFrame(std::uint8_t (&buf)[kFrameBufferSize], std::uint8_t address,
                                      std::uint8_t mark, std::uint8_t group, std::uint8_t command,
                                      std::uint8_t parameter) {
    fillHeader(buf, address, mark, group, command);
    buf[6] = parameter;
    return kLongFrameLength;
}

// Byte 2 of every frame: the low 8 bits of the bus address.
constexpr std::uint8_t addressByte(const DriverInstance &instance) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(instance.address) & 0xFFu);
}

// Builds a six-byte control frame (group 0x45) and hands it to the host.
inline void sendShort(const DriverInstance &instance, std::uint8_t command) {
    std::uint8_t buf[kFrameBufferSize];
    const std::int32_t length = buildShortFrame(buf, addressByte(instance), kGroupControl, command);
    instance.send(instance.sendContext, buf, length);
}

// Builds a seven-byte frame and hands it to the host.
inline void sendLong(const DriverInstance &instance, std::uint8_t group, std::uint8_t command,
                     std::uint8_t parameter, std::uint8_t mark = kMarkLong) {
    std::uint8_t buf[kFrameBufferSize];
    const std::int32_t length = buildLongFrame(buf, addressByte(instance), mark, group, command, parameter);
    instance.send(instance.sendContext, buf, length);
}

}  // namespace jvc

#endif
