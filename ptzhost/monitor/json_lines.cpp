/*
 * Builds the text of trace lines: a local timestamp, or a JSON object for one piece of the stream.
 * pieceJson picks the form and hands frames to frameJson; both begin from timed, so the time key
 * leads when there is a time. The newline is left to the caller.
 */
#include "json_lines.h"

#include <cstdio>

#include "frame_decoder.h"

namespace jvc::ptzhost {

std::string isoTimestamp(const std::tm &local, int milliseconds) {
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  milliseconds % 1000);
    return text;
}

std::string localTimestamp(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    const auto sinceEpoch = when.time_since_epoch();
    // The part of the time past its whole second. Both casts cut toward zero, so it is negative
    // before the epoch.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch) -
                    std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const long long millis = ms.count();
    // A remainder of -250 becomes 750, which keeps the last field at three digits without a sign.
    return isoTimestamp(local, static_cast<int>(millis < 0 ? millis + 1000 : millis));
}

namespace {

// The time first, when there is one.
JsonObject timed(const std::string &time) {
    JsonObject object;
    if (!time.empty()) object.text("time", time);
    return object;
}

}  // namespace

std::string frameJson(const std::uint8_t *bytes, std::size_t length, const std::string &time) {
    JsonObject object = timed(time);
    object.text("bytes", hexBytes(bytes, length));
    // The address is the third byte, so a shorter run gets no such key.
    if (length > 2) object.number("address", bytes[2]);
    return object.text("frame", decodeFrame(bytes, length).words).str();
}

std::string pieceJson(const StreamPiece &piece, const std::string &time) {
    if (piece.isFrame) return frameJson(piece.bytes.data(), piece.bytes.size(), time);
    return timed(time).text("bytes", hexBytes(piece.bytes.data(), piece.bytes.size())).boolean("skipped", true).str();
}

}  // namespace jvc::ptzhost
