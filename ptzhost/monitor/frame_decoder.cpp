// Camera quirks the words follow:
//  - The pan and tilt stops are separate frames; which one a driver sends
//    depends on the last direction it sent.
//  - Switch A has one frame for on and off alike.
//  - The switch B frame is seven bytes long and carries 0x83 like every
//    other seven-byte frame; with 0x82 it is not a frame of the catalogue.
#include "frame_decoder.h"

#include <cstdio>

namespace jvc::ptzhost {

namespace {

std::string hexByte(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// The words of a seven-byte frame with its parameter byte, or of what is
// wrong with that byte.
DecodedFrame parameterWords(const CatalogueEntry &entry, std::uint8_t value) {
    const std::string name = entry.name;
    const bool allowed = parameterAllowed(entry.parameter, value);
    switch (entry.parameter) {
    case Parameter::kPanSpeed:
    case Parameter::kTiltSpeed:
    case Parameter::kZoomSpeed:
        if (allowed) return {name + ", speed " + hexByte(value), true};
        return {name + ", unknown speed byte " + hexByte(value), false};
    case Parameter::kPreset:
        if (allowed) return {name + ", number " + std::to_string(value), true};
        return {name + ", number " + std::to_string(value) + " out of range " + std::to_string(kPresetFirst) +
                    " to " + std::to_string(kPresetLast),
                false};
    case Parameter::kOnOff:
        if (value == 0x00) return {name + " off", true};
        if (value == 0x01) return {name + " on", true};
        return {name + ", unknown on/off byte " + hexByte(value), false};
    case Parameter::kNone: break;
    }
    return {name, true};
}

}  // namespace

DecodedFrame decodeFrame(const std::uint8_t *bytes, std::size_t length) {
    if (length < kHeaderLength || bytes[0] != kFrameStart || bytes[1] != kFrameConstant)
        return {"not a frame", false};
    const std::uint8_t mark = bytes[3];
    if (mark != kMarkShort && mark != kMarkLong)
        return {"not a frame: length marker " + hexByte(mark), false};
    if (length != kShortFrameLength && length != kLongFrameLength)
        return {"not a frame: " + std::to_string(length) + " bytes", false};

    const std::uint8_t group = bytes[4];
    const std::uint8_t command = bytes[5];
    const CatalogueEntry *entry = findFrame(group, command);
    if (entry == nullptr)
        return {"not in the catalogue: group " + hexByte(group) + ", command " + hexByte(command), false};
    if (length != entry->length)
        return {std::string(entry->name) + " with " + std::to_string(length) + " bytes instead of " +
                    std::to_string(entry->length),
                false};
    if (mark != entry->mark)
        return {std::string(entry->name) + " with length marker " + hexByte(mark), false};
    if (entry->parameter == Parameter::kNone) return {entry->name, true};
    return parameterWords(*entry, bytes[6]);
}

std::string hexBytes(const std::uint8_t *bytes, std::size_t length) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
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
