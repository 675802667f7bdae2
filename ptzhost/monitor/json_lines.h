// The trace forms a monitor in the field needs: local timestamps in ISO
// 8601 with milliseconds, and one JSON object per line (JSON Lines) for
// programs that read the trace.
#ifndef JVC_PTZHOST_JSON_LINES_H
#define JVC_PTZHOST_JSON_LINES_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "frame_stream.h"
#include "json_writer.h"  // jsonString, JsonObject

namespace jvc::ptzhost {

// "2026-12-22T19:05:57.123".
std::string isoTimestamp(const std::tm &local, int milliseconds);

// The time in the machine's time zone, as isoTimestamp writes it.
std::string localTimestamp(std::chrono::system_clock::time_point when);

// {"time":"...","bytes":"B1 01 03 83 45 00 16","address":3,"frame":"pan EAST, speed 0x16"}
// for a frame, {"time":"...","bytes":"FF 12","skipped":true} for stray
// bytes. An empty time leaves the key out.
std::string pieceJson(const StreamPiece &piece, const std::string &time);
std::string frameJson(const std::uint8_t *bytes, std::size_t length, const std::string &time);

}  // namespace jvc::ptzhost

#endif
