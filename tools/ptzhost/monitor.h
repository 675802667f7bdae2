// Watching a line and decoding: the monitor and decode commands.
#ifndef JVC_PTZHOST_MONITOR_H
#define JVC_PTZHOST_MONITOR_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frame_stream.h"

namespace jvc::ptzhost {

class SerialLine;

// The output line of a piece of a stream: a frame as frameLine() writes
// it, skipped bytes as "FF 00  skipped, not a frame".
std::string pieceLine(const StreamPiece &piece);

// Reads the line and prints every piece until count frames have come (0:
// no limit), the device has no more to give or Ctrl-C. Throws HostError
// when the line fails.
void monitorLine(SerialLine &line, std::uint64_t count, std::ostream &out);

// Reads hex words ("B1", "b10103", "B1 01 03") into bytes. Throws
// UsageError naming a word that is not hex or has an odd number of digits.
std::vector<std::uint8_t> parseHexWords(const std::vector<std::string> &words);

// Prints every piece of the bytes; returns whether all of them were frames
// of the catalogue.
bool decodeBytes(const std::vector<std::uint8_t> &bytes, std::ostream &out);

}  // namespace jvc::ptzhost

#endif
