// The builders are inline in camera_frame.h. Checked here at compile time:
// the buffer holds the longest frame, and the builders give the frames of
// the catalogue byte for byte.
#include "camera/camera_frame.h"

namespace jvc {
namespace {

static_assert(kLongFrameLength <= kFrameBufferSize, "the frame buffer holds a seven-byte frame");

// Pan EAST at full speed for address 3: B1 01 03 83 45 00 16.
constexpr bool panEastIsBuilt() {
    std::uint8_t buf[kFrameBufferSize] = {};
    const std::int32_t length = buildLongFrame(buf, 0x03, kMarkLong, kGroupControl, kPanEast, 0x16);
    return length == 7 && buf[0] == 0xB1 && buf[1] == 0x01 && buf[2] == 0x03 && buf[3] == 0x83 &&
           buf[4] == 0x45 && buf[5] == 0x00 && buf[6] == 0x16;
}
static_assert(panEastIsBuilt(), "seven-byte frame layout");

// The pan stop for address 3: B1 01 03 82 45 02.
constexpr bool panStopIsBuilt() {
    std::uint8_t buf[kFrameBufferSize] = {};
    const std::int32_t length = buildShortFrame(buf, 0x03, kGroupControl, kPanStop);
    return length == 6 && buf[0] == 0xB1 && buf[1] == 0x01 && buf[2] == 0x03 && buf[3] == 0x82 &&
           buf[4] == 0x45 && buf[5] == 0x02;
}
static_assert(panStopIsBuilt(), "six-byte frame layout");

}  // namespace
}  // namespace jvc
