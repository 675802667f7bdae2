/*
 * Escapes text for XML and finds pugixml elements by the part of their name after the prefix,
 * since each SOAP client picks its own prefixes. The search for a child compares through localName
 * and returns the first match. The namespace lookup covers the other half: it climbs the ancestors
 * to learn which URI a prefix is bound to. Nothing is kept between calls.
 */
#include "onvif_xml.h"

namespace jvc::ptzhost::serve::onvif {

std::string xmlEscaped(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string localName(const pugi::xml_node &node) {
    const std::string name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string namespaceOf(pugi::xml_node node) {
    const std::string name = node.name();
    const std::size_t colon = name.find(':');
    // For "s:Body" this looks for xmlns:s, for a plain "Body" for xmlns.
    const std::string attribute = colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    for (; node; node = node.parent()) {
        if (node.type() != pugi::node_element) continue;
        const pugi::xml_attribute found = node.attribute(attribute.c_str());
        if (found) return found.value();
    }
    return {};
}

pugi::xml_node child(const pugi::xml_node &node, const char *name) {
    for (pugi::xml_node element = node.first_child(); element; element = element.next_sibling()) {
        if (element.type() == pugi::node_element && localName(element) == name) return element;
    }
    return {};
}

}  // namespace jvc::ptzhost::serve::onvif
