/*
 * Turns messages into spaced hex text, so that a failed comparison shows readable bytes; hexAll
 * applies hex to each message and keeps their order.
 */
#pragma once
// VISCA messages as text for test messages: "81 01 06 01 FF".

#include <cstdint>
#include <string>
#include <vector>

namespace jvc::ptzhost::serve::visca::testing {

inline std::string hex(const std::vector<std::uint8_t> &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t byte : bytes) {
        // No space goes before the first byte; no bytes give "".
        if (!text.empty()) text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 0x0F];
    }
    return text;
}

inline std::vector<std::string> hexAll(const std::vector<std::vector<std::uint8_t>> &all) {
    std::vector<std::string> out;
    for (const auto &bytes : all) out.push_back(hex(bytes));
    return out;
}

}  // namespace jvc::ptzhost::serve::visca::testing
