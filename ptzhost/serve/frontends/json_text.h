// A text as a JSON string, quotes included.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_JSON_TEXT_H
#define JVC_PTZHOST_SERVE_FRONTENDS_JSON_TEXT_H

#include <cstdio>
#include <string>

namespace jvc::ptzhost::serve {

inline std::string jsonText(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + "\"";
}

}  // namespace jvc::ptzhost::serve

#endif
