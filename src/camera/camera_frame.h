// Building a frame of the catalogue and handing it to the host.
//
// A frame is built in a fixed buffer on the stack of the entry point that
// sends it and handed over whole, one transmit call per frame, with its exact
// length (6 or 7), never the buffer's size.
#ifndef JVC_CAMERA_CAMERA_FRAME_H
#define JVC_CAMERA_CAMERA_FRAME_H

#include <cstdint>

#include "jvc_tk_c676.h"

#include "camera/frame_catalogue.h"

namespace jvc {

// The frame buffer is 10 bytes, three more than the longest frame. Its size
// is part of the driver's design, not worked out from the catalogue, so a
// frame that grows by a byte still fits; no host can see it, because what is
// handed over is the frame's own length (a host given the buffer's size
// would put three stray bytes on the line).
constexpr int kFrameBufferSize = 10;
static_assert(kLongFrameLength <= kFrameBufferSize, "the frame buffer holds a seven-byte frame");

// Where the frames of one call go: the host's transmit function, its
// context and byte 2 of every frame. A copy taken at the boundary, so that
// sending never reads the instance, which the host may release inside its
// transmit function.
struct Line {
    SendFunction send;
    void *context;
    std::uint8_t address;
};

// Byte 2 of every frame: the low 8 bits of the bus address.
constexpr std::uint8_t addressByte(std::int32_t address) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(address) & 0xFFu);
}

struct Frame {
    std::uint8_t bytes[kFrameBufferSize];
    std::int32_t length;
};

// Fills frame with the frame id for address; parameter goes in byte 6 of a
// seven-byte frame and is ignored for a six-byte one. Bytes past the frame
// are left as they are: they are never handed over.
constexpr void buildFrame(Frame &frame, std::uint8_t address, FrameId id, std::uint8_t parameter = 0) {
    const CatalogueEntry &entry = catalogueEntry(id);
    frame.bytes[0] = kFrameStart;
    frame.bytes[1] = kFrameConstant;
    frame.bytes[2] = address;
    frame.bytes[3] = entry.mark;
    frame.bytes[4] = entry.group;
    frame.bytes[5] = entry.command;
    frame.bytes[6] = parameter;
    frame.length = entry.length;
}

inline void transmit(const Line &line, const Frame &frame) {
    line.send(line.context, frame.bytes, frame.length);
}

inline void sendFrame(const Line &line, FrameId id, std::uint8_t parameter = 0) {
    Frame frame;
    buildFrame(frame, line.address, id, parameter);
    transmit(line, frame);
}

// The builder gives the frames of the catalogue byte for byte.
constexpr bool builds(std::uint8_t address, FrameId id, std::uint8_t parameter,
                      const std::uint8_t (&expected)[7], std::int32_t length) {
    Frame frame{};
    buildFrame(frame, address, id, parameter);
    if (frame.length != length) return false;
    for (std::int32_t i = 0; i < length; ++i) {
        if (frame.bytes[i] != expected[i]) return false;
    }
    return true;
}
static_assert(builds(0x03, FrameId::kPanEast, 0x16, {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16}, 7),
              "seven-byte frame layout: pan EAST at full speed for address 3");
static_assert(builds(0x03, FrameId::kPanStop, 0, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02, 0}, 6),
              "six-byte frame layout: the pan stop for address 3");
static_assert(builds(0x01, FrameId::kSwitchB, 0x01, {0xB1, 0x01, 0x01, 0x83, 0x45, 0x11, 0x01}, 7),
              "switch B keeps the seven-byte marker");

}  // namespace jvc

#endif
