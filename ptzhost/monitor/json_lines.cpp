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
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch) -
                    std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    const long long millis = ms.count();
    return isoTimestamp(local, static_cast<int>(millis < 0 ? millis + 1000 : millis));
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

namespace {

std::string timeMember(const std::string &time) {
    return time.empty() ? std::string() : "\"time\":" + jsonString(time) + ",";
}

}  // namespace

std::string frameJson(const std::uint8_t *bytes, std::size_t length, const std::string &time) {
    std::string out = "{" + timeMember(time) + "\"bytes\":" + jsonString(hexBytes(bytes, length));
    if (length > 2) out += ",\"address\":" + std::to_string(bytes[2]);
    return out + ",\"frame\":" + jsonString(decodeFrame(bytes, length).words) + "}";
}

std::string pieceJson(const StreamPiece &piece, const std::string &time) {
    if (piece.isFrame) return frameJson(piece.bytes.data(), piece.bytes.size(), time);
    return "{" + timeMember(time) +
           "\"bytes\":" + jsonString(hexBytes(piece.bytes.data(), piece.bytes.size())) + ",\"skipped\":true}";
}

}  // namespace jvc::ptzhost
