#include "onvif_discovery.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>

#include "onvif_security.h"
#include "onvif_xml.h"

namespace jvc::ptzhost::serve::onvif {

namespace {

constexpr const char *kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char *kTypes = "dn:NetworkVideoTransmitter tds:Device";

std::vector<std::string> words(const std::string &text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// A probe's scope matches one of ours when it is the same or one of its
// leading path segments (RFC 3986 comparison, simplified).
bool scopeMatches(const std::string &wanted, const std::vector<std::string> &scopes) {
    std::string prefix = wanted;
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    for (const std::string &scope : scopes) {
        if (scope == prefix || (scope.compare(0, prefix.size(), prefix) == 0 &&
                                scope.size() > prefix.size() && scope[prefix.size()] == '/'))
            return true;
    }
    return false;
}

std::string header(const std::string &messageId, const std::string &action, const std::string &to,
                   const std::string &relatesTo, const DiscoveryIdentity &identity,
                   std::uint64_t messageNumber) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
           " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
           " xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\""
           " xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\""
           " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\"><s:Header><a:MessageID>" +
           xmlEscaped(messageId) + "</a:MessageID>" +
           (relatesTo.empty() ? "" : "<a:RelatesTo>" + xmlEscaped(relatesTo) + "</a:RelatesTo>") + "<a:To>" +
           to + "</a:To><a:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/" + action +
           "</a:Action><d:AppSequence InstanceId=\"" + std::to_string(identity.instance) +
           "\" MessageNumber=\"" + std::to_string(messageNumber) + "\"/></s:Header><s:Body>";
}

std::string description(const DiscoveryIdentity &identity) {
    std::string scopes;
    for (const std::string &scope : identity.scopes) scopes += (scopes.empty() ? "" : " ") + xmlEscaped(scope);
    return "<a:EndpointReference><a:Address>" + xmlEscaped(identity.endpoint) +
           "</a:Address></a:EndpointReference><d:Types>" + kTypes + "</d:Types><d:Scopes>" + scopes +
           "</d:Scopes><d:XAddrs>" + xmlEscaped(identity.xaddr) +
           "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>";
}

constexpr const char *kClose = "</s:Body></s:Envelope>\n";
constexpr const char *kToAll = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";

}  // namespace

std::string endpointFor(const std::string &address, std::uint16_t port) {
    // A name-based UUID (version 5 layout) of ptzhost, the address and the port.
    std::string hash = sha1("ptzhost onvif " + address + ":" + std::to_string(port)).substr(0, 16);
    hash.resize(16, '\0');
    hash[6] = static_cast<char>((hash[6] & 0x0F) | 0x50);
    hash[8] = static_cast<char>((hash[8] & 0x3F) | 0x80);
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "urn:uuid:";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kDigits[(static_cast<unsigned char>(hash[i]) >> 4) & 0x0F];
        out += kDigits[static_cast<unsigned char>(hash[i]) & 0x0F];
    }
    return out;
}

std::optional<std::string> probeMatches(const std::string &probe, const DiscoveryIdentity &identity,
                                        const std::string &messageId, std::uint64_t messageNumber) {
    if (probe.size() > kMaxProbe) return std::nullopt;
    std::string lower = probe;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (lower.find("<!doctype") != std::string::npos || lower.find("<!entity") != std::string::npos)
        return std::nullopt;
    pugi::xml_document document;
    if (!document.load_buffer(probe.data(), probe.size(), pugi::parse_default & ~pugi::parse_doctype))
        return std::nullopt;
    const pugi::xml_node envelope = document.document_element();
    if (localName(envelope) != "Envelope") return std::nullopt;
    const pugi::xml_node body = child(envelope, "Body");
    const pugi::xml_node request = child(body, "Probe");
    if (!request || namespaceOf(request) != kDiscoveryNs) return std::nullopt;
    const std::vector<std::string> ids = words(child(child(envelope, "Header"), "MessageID").text().get());
    const std::string relatesTo = ids.size() == 1 ? ids[0] : std::string();
    if (relatesTo.empty() || relatesTo.size() > 256) return std::nullopt;
    for (const std::string &type : words(child(request, "Types").text().get())) {
        const std::size_t colon = type.find(':');
        const std::string local = colon == std::string::npos ? type : type.substr(colon + 1);
        if (local != "NetworkVideoTransmitter" && local != "Device") return std::nullopt;
    }
    for (const std::string &scope : words(child(request, "Scopes").text().get())) {
        if (!scopeMatches(scope, identity.scopes)) return std::nullopt;
    }
    return header(messageId, "ProbeMatches",
                  "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous", relatesTo, identity,
                  messageNumber) +
           "<d:ProbeMatches><d:ProbeMatch>" + description(identity) + "</d:ProbeMatch></d:ProbeMatches>" +
           kClose;
}

std::string helloMessage(const DiscoveryIdentity &identity, const std::string &messageId,
                         std::uint64_t messageNumber) {
    return header(messageId, "Hello", kToAll, "", identity, messageNumber) + "<d:Hello>" +
           description(identity) + "</d:Hello>" + kClose;
}

std::string byeMessage(const DiscoveryIdentity &identity, const std::string &messageId,
                       std::uint64_t messageNumber) {
    return header(messageId, "Bye", kToAll, "", identity, messageNumber) +
           "<d:Bye><a:EndpointReference><a:Address>" + xmlEscaped(identity.endpoint) +
           "</a:Address></a:EndpointReference></d:Bye>" + kClose;
}

}  // namespace jvc::ptzhost::serve::onvif
