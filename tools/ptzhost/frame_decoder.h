// The camera's frames put into words, for every frame ptzhost prints: the
// frames a driver hands over, the frames given to `decode` and the frames
// `monitor` reads off a line.
//
// Layout: B1 01, the address byte, a length marker (0x82 for six bytes, 0x83
// for seven), a group byte, a command byte and, in seven-byte frames, one
// parameter byte (a speed, a preset number or an on/off byte).
#ifndef JVC_PTZHOST_FRAME_DECODER_H
#define JVC_PTZHOST_FRAME_DECODER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace jvc::ptzhost {

constexpr std::uint8_t kFrameStart = 0xB1;     // byte 0
constexpr std::uint8_t kFrameConstant = 0x01;  // byte 1
constexpr std::uint8_t kMarkShort = 0x82;      // byte 3 of a six-byte frame
constexpr std::uint8_t kMarkLong = 0x83;       // byte 3 of a seven-byte frame
constexpr std::size_t kShortFrameLength = 6;
constexpr std::size_t kLongFrameLength = 7;
constexpr std::size_t kHeaderLength = 4;       // start, constant, address, marker

struct DecodedFrame {
    std::string words;         // "pan EAST, speed 0x16"
    bool inCatalogue = false;  // false: the words say what is wrong instead
};

// Puts the bytes of one frame into words. Anything that is not a frame of
// the catalogue gets words saying so; the address is not part of the words.
DecodedFrame decodeFrame(const std::uint8_t *bytes, std::size_t length);

// True when the group and command bytes name a seven-byte frame of the
// catalogue that some hosts' drivers mark with 0x82 (the switch B frame).
bool isLongFrameWithShortMark(std::uint8_t group, std::uint8_t command);

// "B1 01 03 83 45 00 16": upper-case hex, single spaces.
std::string hexBytes(const std::uint8_t *bytes, std::size_t length);

// The output line of one frame: hex, two spaces, the words.
std::string frameLine(const std::uint8_t *bytes, std::size_t length);

}  // namespace jvc::ptzhost

#endif
