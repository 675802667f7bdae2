/*
 * Collects the first bytes that arrive on a line and turns their readable part into an addition to
 * an error message. keepHeard fills a buffer the caller owns, and the other functions only read
 * it.
 */
#include "far_side_words.h"

#include <algorithm>

namespace jvc::ptzhost {

namespace {

bool printable(std::uint8_t byte) { return byte >= 0x20 && byte <= 0x7E; }

}  // namespace

void keepHeard(std::vector<std::uint8_t> &heard, const std::uint8_t *bytes, std::size_t length) {
    // A full buffer ignores later bytes; with 190 held and 50 arriving, the next line takes 10.
    if (heard.size() >= kHeardKept || bytes == nullptr) return;
    const std::size_t n = std::min(length, kHeardKept - heard.size());
    heard.insert(heard.end(), bytes, bytes + n);
}

std::string converterSaid(const std::uint8_t *bytes, std::size_t length) {
    if (bytes == nullptr) return {};
    length = std::min(length, kHeardKept);
    std::string text;
    std::size_t i = 0;
    while (i < length) {
        std::size_t end = i;
        while (end < length && printable(bytes[end])) ++end;
        // A lone printable byte is skipped, since a binary bus byte can fall in the ASCII range by
        // chance.
        if (end - i >= 2) {
            if (!text.empty()) text += ' ';
            text.append(reinterpret_cast<const char *>(bytes + i), end - i);
        }
        // Steps over one unprintable byte or the whole run just examined, so i advances on each
        // pass.
        i = end == i ? i + 1 : end;
    }
    // Spaces inside a run stay; those at its ends go.
    std::string trimmed;
    for (char c : text) {
        // Drops leading spaces and any space that follows another.
        if (c == ' ' && (trimmed.empty() || trimmed.back() == ' ')) continue;
        trimmed += c;
    }
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.pop_back();
    // A run such as "a " passes the length test above but trims to one character.
    if (trimmed.size() < 2) return {};
    return "the converter said: " + trimmed;
}

std::string converterSaid(const std::vector<std::uint8_t> &heard) {
    return converterSaid(heard.data(), heard.size());
}

bool onlyText(const std::vector<std::uint8_t> &heard) {
    if (heard.empty()) return false;
    for (std::uint8_t byte : heard)
        if (!printable(byte) && byte != '\r' && byte != '\n' && byte != '\t') return false;
    return true;
}

std::string withConverterWords(const std::string &why, const std::vector<std::uint8_t> &heard) {
    const std::string said = converterSaid(heard);
    return said.empty() ? why : why + "; " + said;
}

}  // namespace jvc::ptzhost
