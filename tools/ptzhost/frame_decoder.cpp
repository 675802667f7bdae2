// The frame catalogue as a table: group and command select the entry, the
// entry knows the frame's length and what its parameter byte means.
//
// Camera quirks the words follow:
//  - The pan and tilt stops are separate frames; which one a driver sends
//    depends on the last direction it sent.
//  - Switch A has one frame for on and off alike.
//  - The switch B frame is seven bytes long; it is read whichever length
//    marker it carries.
#include "frame_decoder.h"

#include <cstdio>

namespace jvc::ptzhost {

namespace {

enum class Parameter { kNone, kSpeed, kPreset, kOnOff };

// One row per pair of group and command. The parameter kind also fixes the frame's length, so a
// new row tells decodeFrame() both how many bytes to expect and how to read the last one.
struct CatalogueEntry {
    std::uint8_t group;
    std::uint8_t command;
    Parameter parameter;  // kNone: six bytes; otherwise seven
    const char *words;
};

constexpr std::uint8_t kGroupPreset1 = 0x42;
constexpr std::uint8_t kGroupControl = 0x45;
constexpr std::uint8_t kSwitchB = 0x11;

constexpr CatalogueEntry kCatalogue[] = {
    {kGroupControl, 0x00, Parameter::kSpeed, "pan EAST"},
    {kGroupControl, 0x01, Parameter::kSpeed, "pan WEST"},
    {kGroupControl, 0x02, Parameter::kNone, "pan stop"},
    {kGroupControl, 0x03, Parameter::kSpeed, "tilt NORTH"},
    {kGroupControl, 0x04, Parameter::kSpeed, "tilt SOUTH"},
    {kGroupControl, 0x05, Parameter::kNone, "tilt stop"},
    {kGroupControl, 0x06, Parameter::kNone, "lens B negative"},
    {kGroupControl, 0x07, Parameter::kNone, "lens B positive"},
    {kGroupControl, 0x08, Parameter::kNone, "lens B stop"},
    {kGroupControl, 0x09, Parameter::kSpeed, "lens A negative"},
    {kGroupControl, 0x0A, Parameter::kSpeed, "lens A positive"},
    {kGroupControl, 0x0B, Parameter::kNone, "lens A stop"},
    {kGroupControl, 0x0C, Parameter::kSpeed, "zoom positive"},
    {kGroupControl, 0x0D, Parameter::kSpeed, "zoom negative"},
    {kGroupControl, 0x0E, Parameter::kNone, "zoom stop"},
    {kGroupControl, kSwitchB, Parameter::kOnOff, "switch B"},
    {kGroupControl, 0x1F, Parameter::kNone, "switch A"},
    {kGroupControl, 0x28, Parameter::kPreset, "preset 2"},
    {kGroupControl, 0x29, Parameter::kNone, "open menu"},
    {kGroupControl, 0x2A, Parameter::kNone, "close menu"},
    {kGroupPreset1, 0x00, Parameter::kPreset, "preset 1"},
};

// The scan takes the first match, so a second row with the same pair would have no effect. Null
// means the pair is unknown, and the caller has to test for it.
const CatalogueEntry *findEntry(std::uint8_t group, std::uint8_t command) {
    for (const CatalogueEntry &entry : kCatalogue) {
        if (entry.group == group && entry.command == command) return &entry;
    }
    return nullptr;
}

std::string hexByte(std::uint8_t byte) {
    // The text is four characters and a terminator, since a byte has at most two hex digits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

std::string parameterWords(const CatalogueEntry &entry, std::uint8_t value) {
    switch (entry.parameter) {
    case Parameter::kSpeed: return std::string(entry.words) + ", speed " + hexByte(value);
    case Parameter::kPreset: return std::string(entry.words) + ", number " + std::to_string(value);
    case Parameter::kOnOff:
        if (value == 0x00) return std::string(entry.words) + " off";
        if (value == 0x01) return std::string(entry.words) + " on";
        // An odd on/off byte shows up in the words but does not make the frame unknown:
        // decodeFrame() still reports it as in the catalogue.
        return std::string(entry.words) + ", unknown on/off byte " + hexByte(value);
    // decodeFrame() does not come here, because it asks for parameter words in seven-byte frames
    // and kNone entries have six.
    case Parameter::kNone: break;
    }
    return entry.words;
}

}  // namespace

// The one exception to the marker rule, kept in one place for two users: FrameStream needs it to
// tell how long a frame is, decodeFrame() to accept the marker. Both must agree, or the stream
// would cut frames that the decoder then refuses.
bool isLongFrameWithShortMark(std::uint8_t group, std::uint8_t command) {
    return group == kGroupControl && command == kSwitchB;
}

// The checks run from the outside in, each making the reads after it possible: header, marker,
// length, catalogue entry, the entry's length, then marker against length. For B1 01 03 83 45 00
// 16 the entry for group 0x45, command 0x00 expects seven bytes, the marker 0x83 fits, and the
// last byte gives "pan EAST, speed 0x16".
DecodedFrame decodeFrame(const std::uint8_t *bytes, std::size_t length) {
    // The length comes first, so an empty input is turned away before a byte is read, and the
    // marker at index 3 exists afterwards.
    if (length < kHeaderLength || bytes[0] != kFrameStart || bytes[1] != kFrameConstant)
        return {"not a frame", false};
    const std::uint8_t mark = bytes[3];
    if (mark != kMarkShort && mark != kMarkLong)
        return {"not a frame: length marker " + hexByte(mark), false};
    // From here on there are at least six bytes, so group and command can be read. Whether marker
    // and length agree has to wait, because the answer depends on the entry.
    if (length != kShortFrameLength && length != kLongFrameLength)
        return {"not a frame: " + std::to_string(length) + " bytes", false};

    const std::uint8_t group = bytes[4];
    const std::uint8_t command = bytes[5];
    const CatalogueEntry *entry = findEntry(group, command);
    if (entry == nullptr)
        return {"not in the catalogue: group " + hexByte(group) + ", command " + hexByte(command),
                false};

    // A pan stop sent with a seventh byte, for example, gives "pan stop with 7 bytes instead of
    // 6".
    const std::size_t expected =
        entry->parameter == Parameter::kNone ? kShortFrameLength : kLongFrameLength;
    if (length != expected)
        return {std::string(entry->words) + " with " + std::to_string(length) + " bytes instead of " +
                    std::to_string(expected),
                false};

    // Under 0x82, B1 01 03 82 45 11 01 passes as "switch B on", while B1 01 03 82 45 00 16 is
    // refused as "pan EAST with length marker 0x82".
    const bool markFits = (length == kShortFrameLength && mark == kMarkShort) ||
                          (length == kLongFrameLength && mark == kMarkLong) ||
                          (length == kLongFrameLength && isLongFrameWithShortMark(group, command));
    if (!markFits)
        return {std::string(entry->words) + " with length marker " + hexByte(mark), false};

    std::string words = length == kLongFrameLength ? parameterWords(*entry, bytes[6]) : entry->words;
    return {words, true};
}

std::string hexBytes(const std::uint8_t *bytes, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    // Two digits and a space per byte, one character more than needed because the first byte has
    // no space before it.
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i != 0) text += ' ';
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

std::string frameLine(const std::uint8_t *bytes, std::size_t length) {
    return hexBytes(bytes, length) + "  " + decodeFrame(bytes, length).words;
}

}  // namespace jvc::ptzhost
