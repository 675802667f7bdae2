// The camera's frames put into words, for every frame ptzhost prints: the
// frames a driver hands over, the frames given to `decode` and the frames
// `monitor` reads off a line. The frames and their words are those of the
// driver's catalogue (src/camera/frame_catalogue.h).
//
// Layout: B1 01, the address byte, a length marker (0x82 for six bytes, 0x83
// for seven), a group byte, a command byte and, in seven-byte frames, one
// parameter byte (a speed, a preset number or an on/off byte).
#ifndef JVC_PTZHOST_FRAME_DECODER_H
#define JVC_PTZHOST_FRAME_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "camera/frame_catalogue.h"

namespace jvc::ptzhost {

using jvc::kFrameConstant;
using jvc::kFrameStart;
using jvc::kHeaderLength;
using jvc::kMarkLong;
using jvc::kMarkShort;
constexpr std::size_t kShortFrameLength = jvc::kShortFrameLength;
constexpr std::size_t kLongFrameLength = jvc::kLongFrameLength;

struct DecodedFrame {
    std::string words;         // "pan EAST, speed 0x16"
    bool inCatalogue = false;  // false: the words say what is wrong instead
};

// Puts the bytes of one frame into words. Bytes that are not a frame of the
// catalogue with an allowed parameter byte get words saying what is wrong;
// the address is not part of the words.
DecodedFrame decodeFrame(const std::uint8_t *bytes, std::size_t length);

// "B1 01 03 83 45 00 16": upper-case hex, single spaces.
std::string hexBytes(const std::uint8_t *bytes, std::size_t length);

// The output line of one frame: hex, two spaces, the words.
std::string frameLine(const std::uint8_t *bytes, std::size_t length);

}  // namespace jvc::ptzhost

#endif
