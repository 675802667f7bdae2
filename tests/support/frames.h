// The frames the tests expect, written out as bytes for the default address
// 1: the independent check of the driver's catalogue, never built from it.
#ifndef JVC_TESTS_FRAMES_H
#define JVC_TESTS_FRAMES_H

#include <initializer_list>

#include "support/recording_host.h"

namespace jvc_test {

// A frame with address 1, written from byte 3 on.
inline Bytes F(std::initializer_list<int> fromByte3) { return frame(0x01, fromByte3); }

namespace frames {

inline const Bytes kPanEast = F({0x83, 0x45, 0x00, 0x16});    // full speed
inline const Bytes kPanWest = F({0x83, 0x45, 0x01, 0x16});    // full speed
inline const Bytes kTiltNorth = F({0x83, 0x45, 0x03, 0x1E});  // full speed
inline const Bytes kTiltSouth = F({0x83, 0x45, 0x04, 0x1E});  // full speed
inline const Bytes kPanStop = F({0x82, 0x45, 0x02});
inline const Bytes kTiltStop = F({0x82, 0x45, 0x05});
inline const Bytes kZoomStop = F({0x82, 0x45, 0x0E});
inline const Bytes kLensBNegative = F({0x82, 0x45, 0x06});
inline const Bytes kLensBPositive = F({0x82, 0x45, 0x07});
inline const Bytes kLensBStop = F({0x82, 0x45, 0x08});
inline const Bytes kLensAStop = F({0x82, 0x45, 0x0B});
inline const Bytes kSwitchA = F({0x82, 0x45, 0x1F});
inline const Bytes kSwitchBOff = F({0x83, 0x45, 0x11, 0x00});
inline const Bytes kSwitchBOn = F({0x83, 0x45, 0x11, 0x01});
inline const Bytes kOpenMenu = F({0x82, 0x45, 0x29});
inline const Bytes kCloseMenu = F({0x82, 0x45, 0x2A});

}  // namespace frames
}  // namespace jvc_test

#endif
