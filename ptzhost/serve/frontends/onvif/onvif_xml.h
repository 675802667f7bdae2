#pragma once
// What the ONVIF service and WS-Discovery both need of XML: text escaped
// for an element or attribute, and elements found by local name whatever
// prefix a client chose for them.

#include <pugixml.hpp>

#include <string>

namespace jvc::ptzhost::serve::onvif {

// Text with & < > " ' escaped, for element content and attribute values.
std::string xmlEscaped(const std::string &text);

// The name without its prefix: "s:Body" gives "Body".
std::string localName(const pugi::xml_node &node);

// The namespace of an element, from the xmlns attributes around it.
std::string namespaceOf(pugi::xml_node node);

// The first child element with this local name, or an empty node.
pugi::xml_node child(const pugi::xml_node &node, const char *name);

}  // namespace jvc::ptzhost::serve::onvif
