/*
 * Reads a driver's capability XML into a Capabilities value and answers a host's questions from
 * it. readCapabilities() stores nearly everything as text, with absent parts left empty, and reads
 * only the element positions at once. The preset range and the line settings are interpreted when
 * presetNumbers() and announcedLineSettings() are called. A document or line that cannot be used
 * throws HostError, while an unreadable position or preset range just gives an empty optional.
 */
#include "capabilities.h"

#include <pugixml.hpp>

#include <limits>

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost {

namespace {

constexpr int kMaxCoordinate = 999999;

// A non-negative decimal number that is the whole text.
std::optional<int> readCoordinate(const std::string &text) {
    const IntegerText read = readInteger(text, 0, kMaxCoordinate, false);
    if (read.status != IntegerText::kOk) return std::nullopt;
    return static_cast<int>(read.value);
}

// Splits at the first comma: "96,32" gives 96 and 32, while "96" gives nothing. Both halves must
// be readable, so there is never a position with only one coordinate.
std::optional<std::pair<int, int>> readPosition(const std::string &pos) {
    const std::size_t comma = pos.find(',');
    if (comma == std::string::npos) return std::nullopt;
    const auto x = readCoordinate(pos.substr(0, comma));
    const auto y = readCoordinate(pos.substr(comma + 1));
    if (!x || !y) return std::nullopt;
    return std::make_pair(*x, *y);
}

}  // namespace

std::vector<std::string> Capabilities::buttonIds() const {
    std::vector<std::string> ids;
    for (const PanelElement &element : elements) {
        if (element.type == "button") ids.push_back(element.id);
    }
    return ids;
}

// Splits at the first dash: "1-99" gives 1 and 99. A text without a dash or a reversed range such
// as "9-1" gives nothing; equal ends are accepted.
PresetNumbers Capabilities::presetNumbers() const {
    const std::size_t dash = presetRange.find('-');
    if (dash == std::string::npos) return std::nullopt;
    // Limiting both ends to the 32-bit maximum keeps the casts below from changing a value.
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    const IntegerText low = readInteger(std::string_view(presetRange).substr(0, dash), 0, kMax, false);
    const IntegerText high = readInteger(std::string_view(presetRange).substr(dash + 1), 0, kMax, false);
    if (low.status != IntegerText::kOk || high.status != IntegerText::kOk || low.value > high.value)
        return std::nullopt;
    return std::make_pair(static_cast<std::int32_t>(low.value), static_cast<std::int32_t>(high.value));
}

Capabilities readCapabilities(const char *document) {
    // load_string() needs a terminated string, so null has to be refused before the parse.
    if (document == nullptr) throw HostError("the driver returned no capability document");

    pugi::xml_document xml;
    const pugi::xml_parse_result parsed = xml.load_string(document);
    if (!parsed)
        throw HostError(std::string("the capability document is not well-formed: ") + parsed.description() +
                        " at character " + std::to_string(parsed.offset));
    const pugi::xml_node caps = xml.child("caps");
    if (!caps) throw HostError("the capability document has no <caps> element");

    // Texts are copied into std::string because the nodes and their characters belong to xml,
    // which is gone after the return. pugixml answers for a missing node or attribute with an
    // empty text, so the reads below need no checks.
    Capabilities result;
    result.presetRange = caps.child_value("presetRange");
    for (const pugi::xml_attribute attribute : caps.child("supports").attributes())
        result.supports.emplace_back(attribute.name(), attribute.value());
    for (const pugi::xml_node parameter : caps.children("parameter"))
        result.settings.push_back({parameter.attribute("name").value(), parameter.child_value()});
    for (const pugi::xml_node node : caps.children("element")) {
        PanelElement element;
        element.type = node.attribute("type").value();
        element.id = node.attribute("id").value();
        element.icon = node.attribute("icon").value();
        element.label = node.attribute("label").value();
        element.pos = node.attribute("pos").value();
        element.position = readPosition(element.pos);
        result.elements.push_back(std::move(element));
    }
    // Only the first interface element is read; further ones have no effect.
    const pugi::xml_node line = caps.child("interface");
    result.lineType = line.child_value("type");
    result.lineSettings = line.child_value("settings");
    return result;
}

LineSettings announcedLineSettings(const Capabilities &capabilities) {
    // Tested apart from the list below, so that a missing line and an unsuitable one give
    // different messages.
    if (capabilities.lineType.empty())
        throw HostError("the capability document announces no line (no <interface><type>)");
    if (capabilities.lineType != "RS485" && capabilities.lineType != "RS422" &&
        capabilities.lineType != "RS232")
        throw HostError("the capability document announces a line of type '" + capabilities.lineType +
                        "', not a serial line (RS232, RS422, RS485)");
    return parseLineSettings(capabilities.lineSettings);
}

// The elements follow one another in document order with no root around them. Without settings the
// text is empty.
std::string defaultParameterText(const Capabilities &capabilities) {
    std::string text;
    for (const Setting &setting : capabilities.settings)
        text += "<parameter name='" + setting.name + "'>" + setting.defaultValue + "</parameter>";
    return text;
}

}  // namespace jvc::ptzhost
