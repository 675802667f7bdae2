// The one JSON writer of ptzhost: the monitor's and the dry line's JSON
// Lines, and serve's HTTP API. Values are written as they are added, in
// order; nothing is parsed.
#ifndef JVC_PTZHOST_JSON_WRITER_H
#define JVC_PTZHOST_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <string_view>

namespace jvc::ptzhost {

// A JSON string, quotes included: '"' and '\' behind a backslash, every
// control character (below 0x20) as \u00XX; other bytes as they are.
//   a"b\n  ->  "a\"b\u000a"
std::string jsonString(std::string_view text);

// {"key":value,...}, members in the order added.
//   JsonObject().text("camera", "lobby").number("address", 3).str()
//     ->  {"camera":"lobby","address":3}
class JsonObject {
public:
    JsonObject &text(std::string_view key, std::string_view value);
    JsonObject &number(std::string_view key, std::int64_t value);
    JsonObject &boolean(std::string_view key, bool value);
    // A value already written as JSON: a JsonObject's or JsonArray's str().
    JsonObject &raw(std::string_view key, std::string_view json);
    std::string str() const { return body_ + "}"; }

private:
    JsonObject &member(std::string_view key, std::string_view json);
    std::string body_ = "{";
};

// [value,...], in the order added.
class JsonArray {
public:
    JsonArray &text(std::string_view value);
    JsonArray &number(std::int64_t value);
    JsonArray &raw(std::string_view json);
    std::string str() const { return body_ + "]"; }

private:
    std::string body_ = "[";
};

}  // namespace jvc::ptzhost

#endif
