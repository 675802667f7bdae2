// What a host accepts from a driver's transmit call before it reads a
// byte: one check for every host of this tree (ptzhost's driver session,
// serve's camera core), so that they refuse the same frames.
#ifndef JVC_PTZHOST_FRAME_CHECK_H
#define JVC_PTZHOST_FRAME_CHECK_H

#include <cstdint>
#include <string>

namespace jvc::ptzhost {

// The longest frame a transmit call may hand over; the camera's frames are
// six or seven bytes.
constexpr std::int32_t kMaxFrameBytes = 16;

// Whether the frame may be read: a pointer that is not null, and 1 to
// kMaxFrameBytes bytes.
bool acceptableFrame(const std::uint8_t *bytes, std::int32_t length);

// Why a frame is refused, in words; empty when acceptableFrame():
//   "the driver handed over a frame of 7 bytes at a null pointer"
//   "the driver handed over a frame of 17 bytes (a frame has 1 to 16)"
std::string frameRefusal(const std::uint8_t *bytes, std::int32_t length);

}  // namespace jvc::ptzhost

#endif
