/*
 * Turns the text of --line into a LineName, or throws a UsageError. A known prefix selects the
 * network parser, which splits host from port and checks both; text without "://" is taken as a
 * device name. Nothing is opened or resolved here, so a well-formed name may still fail later.
 */
#include "line_name.h"

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost {

const char *const kLineForms =
    "a serial device (/dev/ttyUSB0, COM3), tcp://HOST:PORT, rfc2217://HOST:PORT or udp://HOST:PORT";

namespace {

// Cuts the quoted text to 80 bytes and masks control characters, so a message stays on one line
// whatever was typed.
[[noreturn]] void refuse(std::string_view text, const std::string &why) {
    std::string shown(text.substr(0, 80));
    for (char &c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    throw UsageError("--line '" + shown + "': " + why + "; expected " + kLineForms);
}

struct Scheme {
    std::string_view prefix;
    LineKind kind;
};

constexpr Scheme kSchemes[] = {
    {"tcp://", LineKind::kTcp},
    {"rfc2217://", LineKind::kRfc2217},
    {"udp://", LineKind::kUdp},
};

bool hostCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// text is the whole name, kept for messages; rest is what follows the prefix.
LineName parseNetworkName(std::string_view text, std::string_view rest, LineKind kind) {
    LineName name;
    name.kind = kind;
    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos) refuse(text, "the '[' of an IPv6 address is not closed");
        // For "[::1]:4001" close is 4, so the host becomes "::1" and ":4001" is left for the port
        // check.
        name.host = std::string(rest.substr(1, close - 1));
        for (char c : name.host) {
            const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex && c != ':' && c != '.')
                refuse(text, "the IPv6 address holds '" + std::string(1, c) + "'");
        }
        rest.remove_prefix(close + 1);
        if (rest.empty() || rest.front() != ':') refuse(text, "the port is missing");
        portText = rest.substr(1);
    } else {
        // Splitting at the last colon leaves the others of an unbracketed IPv6 address in the
        // host, where hostCharacter refuses them.
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) refuse(text, "the port is missing");
        name.host = std::string(rest.substr(0, colon));
        for (char c : name.host) {
            if (!hostCharacter(c)) refuse(text, "the host name holds '" + std::string(1, c) + "'");
        }
        portText = rest.substr(colon + 1);
    }
    // Reached from both branches, so "[]:4001" and ":4001" are refused alike.
    if (name.host.empty()) refuse(text, "the host is missing");
    if (portText.empty()) refuse(text, "the port is missing");
    const IntegerText port = readInteger(portText, 1, 65535, false);
    if (port.status == IntegerText::kNotANumber) refuse(text, "the port must be a decimal number");
    if (port.status == IntegerText::kOutOfRange) refuse(text, "the port must be from 1 to 65535");
    name.port = static_cast<std::uint16_t>(port.value);
    return name;
}

}  // namespace

LineName parseLineName(std::string_view text) {
    if (text.empty()) refuse(text, "the name is empty");
    for (const Scheme &scheme : kSchemes) {
        if (text.substr(0, scheme.prefix.size()) == scheme.prefix)
            return parseNetworkName(text, text.substr(scheme.prefix.size()), scheme.kind);
    }
    // Must follow the loop, as the known prefixes contain "://" too.
    if (text.find("://") != std::string_view::npos) refuse(text, "unknown kind of line");
    for (char c : text) {
        // Without the cast, bytes from 0x80 up, as in UTF-8 names, would count as negative where
        // char is signed.
        if (static_cast<unsigned char>(c) < 0x20) refuse(text, "the device name holds a control character");
    }
    LineName name;
    name.device = std::string(text);
    return name;
}

}  // namespace jvc::ptzhost
