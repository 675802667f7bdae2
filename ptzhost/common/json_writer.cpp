/*
 * Writes JSON by appending to one string per object or array. Typed adds turn their value into
 * JSON text and pass through one append, member() for objects and raw() for arrays, which sets the
 * comma. str() closes a copy, so adding can go on after it.
 */
#include "json_writer.h"

namespace jvc::ptzhost {

std::string jsonString(std::string_view text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    out.reserve(text.size() + 2);
    for (char c : text) {
        // Unsigned, or bytes from 0x80 up would count as below 0x20 where char is signed.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

JsonObject &JsonObject::member(std::string_view key, std::string_view json) {
    // A size above 1 means something already follows the opening brace, so a comma is due.
    if (body_.size() > 1) body_ += ',';
    body_ += jsonString(key);
    body_ += ':';
    body_ += json;
    return *this;
}

JsonObject &JsonObject::text(std::string_view key, std::string_view value) {
    return member(key, jsonString(value));
}

JsonObject &JsonObject::number(std::string_view key, std::int64_t value) {
    return member(key, std::to_string(value));
}

JsonObject &JsonObject::boolean(std::string_view key, bool value) { return member(key, value ? "true" : "false"); }

JsonObject &JsonObject::raw(std::string_view key, std::string_view json) { return member(key, json); }

JsonArray &JsonArray::raw(std::string_view json) {
    if (body_.size() > 1) body_ += ',';
    body_ += json;
    return *this;
}

JsonArray &JsonArray::text(std::string_view value) { return raw(jsonString(value)); }

JsonArray &JsonArray::number(std::int64_t value) { return raw(std::to_string(value)); }

}  // namespace jvc::ptzhost
