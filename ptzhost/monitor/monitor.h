// Watching a line and decoding: the monitor and decode commands.
#ifndef JVC_PTZHOST_MONITOR_H
#define JVC_PTZHOST_MONITOR_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "frame_stream.h"

namespace jvc::ptzhost {

class Line;

// The output line of a piece of a stream: a frame as frameLine() writes
// it, skipped bytes as "FF 00  skipped, not a frame".
std::string pieceLine(const StreamPiece &piece);

struct MonitorOptions {
    std::uint64_t count = 0;  // stop after this many frames; 0: no limit
    bool timestamp = false;   // each line starts with the local time
    bool json = false;        // JSON Lines, each with the local time
};

// Reads the line and prints every piece until count frames have come or
// Ctrl-C; then the bytes of an unfinished frame come out as skipped, and
// Ctrl-C throws Interrupted(SIGINT). Throws HostError when the line fails
// or is lost (after printing those bytes too).
void monitorLine(Line &line, const MonitorOptions &options, std::ostream &out);
void monitorLine(Line &line, std::uint64_t count, std::ostream &out);

// Whether Ctrl-C came during monitorLine: what a line being brought back
// asks before trying again.
bool monitorInterrupted();

// Reads hex words ("B1", "b10103", "B1 01 03") into bytes. Throws
// UsageError naming a word that is not hex or has an odd number of digits.
std::vector<std::uint8_t> parseHexWords(const std::vector<std::string> &words);

// Prints every piece of the bytes (as JSON Lines with json); returns
// whether all of them were frames of the catalogue.
bool decodeBytes(const std::vector<std::uint8_t> &bytes, std::ostream &out, bool json = false);

}  // namespace jvc::ptzhost

#endif
