/*
 * Answers ONVIF SOAP 1.2 requests for the cameras of a CameraCore. handle() is the way in: it
 * parses the envelope, identifies the caller, gives it a ClientId and passes a Call to device(),
 * media(), ptz() or imaging(), chosen by the operation's namespace. Operations that name a camera
 * go through camera(), which also brings cameras_ up to date, so it has to run before cameras_ is
 * indexed; those that move something go on through act(). Refusals are thrown as SoapFault
 * anywhere below handle() and become a fault body there. cameras_ remembers the last speeds and
 * the preset names between requests, because a later Stop, GetStatus or GetPresets is answered
 * from them.
 */
#include "onvif_service.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "onvif_xml.h"

namespace jvc::ptzhost::serve::onvif {

namespace {

// The envelope has to be in this namespace. kSoap11 is known just so that an older client gets a
// refusal that names the version to send.
constexpr const char *kSoap12 = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char *kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
// These four choose the service in handle() and are also what GetServices lists, so a client calls
// back with the same strings.
constexpr const char *kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char *kMediaNs = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char *kPtzNs = "http://www.onvif.org/ver20/ptz/wsdl";
constexpr const char *kImagingNs = "http://www.onvif.org/ver20/imaging/wsdl";

// The space names are used twice: spacesXml() and ptzConfigurationXml() advertise them, and
// checkSpace() compares a request's space attribute with them. Sharing the constants keeps what is
// offered and what is accepted the same.
constexpr const char *kPanTiltVelocitySpace =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
constexpr const char *kZoomVelocitySpace = "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
constexpr const char *kPanTiltTranslationSpace =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/TranslationGenericSpace";
constexpr const char *kZoomTranslationSpace =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/TranslationGenericSpace";
constexpr const char *kPanTiltSpeedSpace = "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
constexpr const char *kZoomSpeedSpace = "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";

// Declares the prefixes that the answers use and leaves Body open, so kEnvelopeClose has to follow
// whatever is appended. An answer with a new prefix needs its declaration here, or the reply is
// not namespace-correct XML.
constexpr const char *kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:tt=\"http://www.onvif.org/ver10/schema\""
    " xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\""
    " xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\""
    " xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\""
    " xmlns:timg=\"http://www.onvif.org/ver20/imaging/wsdl\""
    " xmlns:ter=\"http://www.onvif.org/ver10/error\"><s:Body>";
constexpr const char *kEnvelopeClose = "</s:Body></s:Envelope>\n";

// A refusal, as SOAP's fault: the sender's (400) or ours (500).
struct SoapFault {
    // Faults are built from brace lists in this field order, so a field put in the middle would
    // shift the strings after it.
    bool sender;
    std::string subcode;     // "ter:InvalidArgVal"
    std::string subsubcode;  // "ter:NoProfile", or empty
    std::string reason;
};

// Callers pass the most specific code they have. ter:InvalidArgVal is already the outer subcode,
// so it is dropped here instead of being nested inside itself: senderFault("ter:NoProfile", ...)
// gives InvalidArgVal with NoProfile within, senderFault("ter:InvalidArgVal", ...) gives
// InvalidArgVal alone.
SoapFault senderFault(std::string subsubcode, std::string reason) {
    if (subsubcode == "ter:InvalidArgVal") subsubcode.clear();
    return {true, "ter:InvalidArgVal", std::move(subsubcode), std::move(reason)};
}
// Counts as the receiver's fault, so the client gets a 500 and not a 400: the request was well
// formed, the device just lacks the operation.
SoapFault notSupported(const std::string &what) {
    return {false, "ter:ActionNotSupported", "", what + " is not supported by this device"};
}

// What a client sent, cut for a message.
std::string quoted(const std::string &text) {
    // Takes at most 64 bytes and turns control characters into '?', so a message stays short and
    // on one line. A text of 70 bytes comes out as its first 64 followed by ...' to show the cut.
    // Markup is not handled here; faultBody() escapes the whole reason later.
    std::string out;
    for (char c : text.substr(0, 64)) out += static_cast<unsigned char>(c) < ' ' ? '?' : c;
    return "'" + out + (text.size() > 64 ? "...'" : "'");
}

// Compares local names, so both x and tt:x match "x", and the first match wins. A missing
// attribute and an empty one both give an empty string; where that difference matters,
// hasAttribute() has to be asked first.
std::string attributeValue(const pugi::xml_node &node, const char *name) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        std::string attributeName = attribute.name();
        const std::size_t colon = attributeName.find(':');
        if (colon != std::string::npos) attributeName = attributeName.substr(colon + 1);
        if (attributeName == name) return attribute.value();
    }
    return {};
}

bool hasAttribute(const pugi::xml_node &node, const char *name) {
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;
         attribute = attribute.next_attribute()) {
        std::string attributeName = attribute.name();
        const std::size_t colon = attributeName.find(':');
        if (colon != std::string::npos) attributeName = attributeName.substr(colon + 1);
        if (attributeName == name) return true;
    }
    return false;
}

// Text made of white space alone becomes empty. Once a first character is found there is also a
// last one, so the second search cannot fail.
std::string trimmed(std::string text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A missing element has empty text in pugixml, so callers can read optional children without
// testing the node first. It also means that empty text does not tell whether the element was
// there.
std::string textOf(const pugi::xml_node &node) { return trimmed(node.text().get()); }

// The whole text has to be the number: "0.5s" is refused because strtod stops before the end.
// strtod also accepts "nan" and "inf", and isfinite drops them here; a NaN would otherwise pass
// both comparisons in numberIn(), as every comparison with it is false.
std::optional<double> realOf(const std::string &text) {
    if (text.empty() || text.size() > 32) return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

// An attribute that must be a number in [low, high].
double numberIn(const pugi::xml_node &node, const char *attribute, double low, double high,
                const char *what) {
    // A missing attribute reads as empty text and so ends in the "not a number" fault; attributes
    // that may be left out need hasAttribute() before this call. Both ends of the range are
    // allowed.
    const std::string text = attributeValue(node, attribute);
    const std::optional<double> value = realOf(text);
    if (!value)
        throw senderFault("ter:InvalidArgVal", std::string(what) + " " + attribute + ": not a number");
    // The limits are cast to int for the message, so callers should pass whole numbers; a limit of
    // 0.5 would be reported as 0.
    if (*value < low || *value > high)
        throw senderFault("ter:InvalidArgVal", std::string(what) + " " + attribute + " " + text +
                                                   " is outside " + std::to_string(static_cast<int>(low)) +
                                                   " to " + std::to_string(static_cast<int>(high)));
    return *value;
}

// A client may leave the space out and then means the default one, which is the single space
// accepted for each element. A space that is given has to match exactly, because the numbers would
// mean something else in another space.
void checkSpace(const pugi::xml_node &node, const char *space, const char *what) {
    const std::string given = attributeValue(node, "space");
    if (!given.empty() && given != space)
        throw senderFault("ter:InvalidArgVal", std::string(what) + ": the space " + quoted(given) +
                                                   " is not supported; use " + space);
}

// The fallback is for an absent element. One that is present but empty, or holds "yes", is refused
// rather than taken as the fallback, with the element's own name in the fault.
bool booleanOf(const pugi::xml_node &node, bool fallback) {
    if (!node) return fallback;
    const std::string text = textOf(node);
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    throw senderFault("ter:InvalidArgVal", localName(node) + ": not true or false");
}

// xs:duration without years and months: PT5S, PT0.5S, PT1M30S, P0DT0H0M5S.
std::optional<std::chrono::milliseconds> durationOf(const std::string &text) {
    // Adds the parts up in seconds and rounds to milliseconds at the end: "PT1M30S" gives 60 + 30
    // = 90 s, so 90000 ms. The shortest accepted text has three characters, such as "P1D". A
    // negative duration starts with '-' and fails the test for 'P'. Zero is a valid result
    // ("PT0S"), so a caller that needs a positive time has to check for it.
    if (text.size() < 3 || text.size() > 40 || text[0] != 'P') return std::nullopt;
    double total = 0;
    bool inTime = false, any = false;
    std::size_t at = 1;
    while (at < text.size()) {
        // Everything after T is time of day. This decides what M means: minutes after T, and
        // months before it, which are refused because a month has no fixed length. A second T is
        // refused.
        if (text[at] == 'T') {
            if (inTime) return std::nullopt;
            inTime = true;
            ++at;
            continue;
        }
        const std::size_t start = at;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.'))
            ++at;
        // No digits before a unit, or digits with no unit after them as in "PT5", end here. This
        // test also guards the read of text[at] for the unit below.
        if (at == start || at == text.size()) return std::nullopt;
        // The scan above lets several dots through; realOf() refuses "1.2.3" because strtod stops
        // at the second dot.
        const std::optional<double> value = realOf(text.substr(start, at - start));
        if (!value) return std::nullopt;
        const char unit = text[at++];
        if (!inTime && unit == 'D')
            total += *value * 86400;
        else if (inTime && unit == 'H')
            total += *value * 3600;
        else if (inTime && unit == 'M')
            total += *value * 60;
        else if (inTime && unit == 'S')
            total += *value;
        else
            return std::nullopt;
        any = true;
    }
    // "P" and "T" without a number leave any false. The cap of 1e7 seconds, about 115 days, keeps
    // the product with 1000 far inside the range of long long before it is rounded.
    if (!any || total > 1e7) return std::nullopt;
    return std::chrono::milliseconds(static_cast<long long>(std::llround(total * 1000)));
}

// Writes whole seconds; a fraction in time does not appear in the text. gmtime_r fills a local
// struct, so no static buffer is shared with other callers.
std::string utcText(WallTime time) {
    const std::time_t seconds = WallClock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A Host header fit to be written back into the services' addresses.
bool plainHost(const std::string &host) {
    // Call::address() puts the host into the XML without escaping, so this list of characters is
    // what keeps markup out of the answers. Colon and brackets are allowed for ports and IPv6
    // literals. Anyone widening the list has to add escaping there.
    if (host.empty() || host.size() > 255) return false;
    for (char c : host) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != ':' && c != '[' &&
            c != ']')
            return false;
    }
    return true;
}

// The subcodes go in as they are because they are constants of this program, while the reason is
// escaped since it may quote what the client sent. An empty subsubcode leaves the inner Subcode
// element out altogether.
std::string faultBody(const SoapFault &fault) {
    std::string body = std::string(kEnvelopeOpen) + "<s:Fault><s:Code><s:Value>" +
                       (fault.sender ? "s:Sender" : "s:Receiver") + "</s:Value><s:Subcode><s:Value>" +
                       fault.subcode + "</s:Value>";
    if (!fault.subsubcode.empty())
        body += "<s:Subcode><s:Value>" + fault.subsubcode + "</s:Value></s:Subcode>";
    body += "</s:Subcode></s:Code><s:Reason><s:Text xml:lang=\"en\">" + xmlEscaped(fault.reason) +
            "</s:Text></s:Reason></s:Fault>" + kEnvelopeClose;
    return body;
}

// The buffer holds 127 characters, enough for the short element names used here (XRange, YRange,
// Speed). snprintf cuts what does not fit, so a much longer name would lose its closing tag. %g
// writes -1 and not -1.000000.
std::string rangeXml(const char *element, double low, double high) {
    char text[128];
    std::snprintf(text, sizeof text, "<tt:%s><tt:Min>%g</tt:Min><tt:Max>%g</tt:Max></tt:%s>", element, low,
                  high, element);
    return text;
}

// The upper end is 1 in every space; low is -1 where the sign gives a direction and 0 for plain
// speeds. A space without two axes has no YRange, as with zoom and both speed spaces.
std::string spaceXml(const char *element, const char *uri, bool twoAxes, double low) {
    return std::string("<tt:") + element + "><tt:URI>" + uri + "</tt:URI>" + rangeXml("XRange", low, 1) +
           (twoAxes ? rangeXml("YRange", low, 1) : "") + "</tt:" + element + ">";
}

// The spaces this camera moves in: continuous velocities, the emulated
// relative translations, and the speeds.
std::string spacesXml() {
    return spaceXml("RelativePanTiltTranslationSpace", kPanTiltTranslationSpace, true, -1) +
           spaceXml("RelativeZoomTranslationSpace", kZoomTranslationSpace, false, -1) +
           spaceXml("ContinuousPanTiltVelocitySpace", kPanTiltVelocitySpace, true, -1) +
           spaceXml("ContinuousZoomVelocitySpace", kZoomVelocitySpace, false, -1) +
           spaceXml("PanTiltSpeedSpace", kPanTiltSpeedSpace, false, 0) +
           spaceXml("ZoomSpeedSpace", kZoomSpeedSpace, false, 0);
}

// nodeXml() lists this table to clients and SendAuxiliaryCommand looks its text up in it, so a new
// row is offered and accepted at once. The fault text of SendAuxiliaryCommand names the commands
// by hand and has to be changed along with it.
struct AuxiliaryCommand {
    const char *text;
    Switch which;
    bool on;
};
constexpr AuxiliaryCommand kAuxiliaryCommands[] = {
    {"SwitchA|On", Switch::kA, true},
    {"SwitchA|Off", Switch::kA, false},
    {"SwitchB|On", Switch::kB, true},
    {"SwitchB|Off", Switch::kB, false},
};

// The video an encoder makes of this camera's analogue picture, as far as
// a recorder needs to know before it opens the stream.
constexpr int kVideoWidth = 720;
constexpr int kVideoHeight = 576;
constexpr int kFrameRate = 25;

}  // namespace

// Scopes are URIs and may not hold blanks, so each blank becomes an underscore: a camera "Gate
// East" is listed as .../name/Gate_East. The other characters stay as configured, so GetScopes
// still escapes the result for XML.
std::vector<std::string> scopesOf(const std::vector<CameraConfig> &cameras, const std::string &model) {
    std::vector<std::string> scopes = {
        "onvif://www.onvif.org/type/ptz", "onvif://www.onvif.org/type/video_encoder",
        "onvif://www.onvif.org/Profile/Streaming", "onvif://www.onvif.org/hardware/" + model};
    for (const CameraConfig &config : cameras) scopes.push_back("onvif://www.onvif.org/name/" + config.name);
    for (std::string &scope : scopes) std::replace(scope.begin(), scope.end(), ' ', '_');
    return scopes;
}

// Carries one request through the service methods. operation is a handle into the document parsed
// in handle() and owns nothing, so a Call must not outlive that document.
struct OnvifService::Call {
    pugi::xml_node operation;
    std::string name;  // its local name
    std::string host;  // for the services' addresses
    ClientId client = 0;

    std::string address(const char *service) const { return "http://" + host + "/onvif/" + service; }
};

// tokens_ and digest_ are built from settings_.users, not from the settings parameter, which has
// been moved from by then. Members are initialised in the order the class declares them, so
// settings_ has to stay declared before both. Without a nonce source, digest nonces are 16 random
// bytes as hex.
OnvifService::OnvifService(CameraCore &core, OnvifSettings settings, std::function<WallTime()> clock,
                           std::function<std::string()> nonces)
    : core_(core),
      settings_(std::move(settings)),
      clock_(std::move(clock)),
      tokens_(settings_.users),
      digest_(settings_.users,
              nonces ? std::move(nonces) : std::function<std::string()>([] { return randomHex(16); })) {
    cameras_.resize(core_.cameras().size());
}

// Decides just between a 404 and an answer. The service itself is picked by the operation's
// namespace, so a PTZ operation posted to the device path is carried out as well.
bool OnvifService::isServicePath(const std::string &path) {
    return path == "/onvif/device_service" || path == "/onvif/media_service" ||
           path == "/onvif/ptz_service" || path == "/onvif/imaging_service";
}

// The core is told about each client before the list is emptied. A client that calls again
// afterwards gets a new ClientId from clientFor().
void OnvifService::leaveAll(const std::string &why) {
    for (const auto &[key, client] : clients_) core_.leave(client, why);
    clients_.clear();
}

// HTTP requests carry no session, so user and peer stand for one: user "nvr" from peer P has the
// key "nvr@P", and without a user the key is P alone. The same pair gets the same ClientId each
// time, which is what lets a Stop recognise the move that an earlier request began.
ClientId OnvifService::clientFor(const std::string &user, const std::string &peer) {
    const std::string key = (user.empty() ? std::string() : user + "@") + peer;
    const auto found = clients_.find(key);
    if (found != clients_.end()) return found->second;
    if (clients_.size() >= kMaxOnvifClients) {
        // Those that keep nothing moving are forgotten first.
        for (auto it = clients_.begin(); it != clients_.end();) {
            // A client is kept when it owns at least one motion on at least one camera, since
            // dropping it would take the owner away from a running move. The others lose nothing
            // but their id and join again with their next request.
            bool holds = false;
            for (std::size_t camera = 0; camera < core_.cameras().size(); ++camera) {
                for (Motion motion : {Motion::kPanTiltZoom, Motion::kLensA, Motion::kLensB})
                    holds = holds || core_.owner(camera, motion) == it->second;
            }
            // Leave the core before erasing: erase() invalidates the iterator that holds the id.
            // Its return value is the next entry, so the loop has no step of its own.
            if (!holds) core_.leave(it->second, "an ONVIF client forgotten");
            it = holds ? std::next(it) : clients_.erase(it);
        }
        // Reached when every remembered client still owns a motion. The newcomer is refused with a
        // 500 and can try again when a move has ended.
        if (clients_.size() >= kMaxOnvifClients)
            throw SoapFault{false, "ter:Action", "", "too many ONVIF clients"};
    }
    const ClientId client = core_.join("onvif " + key);
    clients_[key] = client;
    return client;
}

SoapReply OnvifService::handle(const SoapRequest &request) {
    if (!isServicePath(request.path)) return {404, "", ""};
    try {
        // Comes before the copy and the parse, so a huge body costs neither.
        if (request.body.size() > kMaxSoapBody)
            throw SoapFault{true, "ter:InvalidArgVal", "", "the body is longer than 65536 bytes"};
        // Searches a lowercase copy, so "<!DocType" is found too, while request.body keeps its
        // case for the parser. The search knows no XML context: the same characters inside a
        // comment or CDATA section are refused as well.
        std::string lower(request.body.substr(0, std::min<std::size_t>(request.body.size(), kMaxSoapBody)));
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower.find("<!doctype") != std::string::npos || lower.find("<!entity") != std::string::npos)
            throw SoapFault{true, "ter:InvalidArgVal", "", "a document type declaration is not accepted"};
        pugi::xml_document document;
        // load_buffer parses a copy of its own, so request.body stays byte for byte as received,
        // which the token check further down needs.
        const pugi::xml_parse_result parsed = document.load_buffer(
            request.body.data(), request.body.size(), pugi::parse_default & ~pugi::parse_doctype);
        if (!parsed)
            throw SoapFault{true, "ter:InvalidArgVal", "", std::string("not XML: ") + parsed.description()};
        const pugi::xml_node envelope = document.document_element();
        if (localName(envelope) != "Envelope")
            throw SoapFault{true, "ter:InvalidArgVal", "", "the body is no SOAP envelope"};
        const std::string envelopeNs = namespaceOf(envelope);
        if (envelopeNs == kSoap11)
            return {400,
                    faultBody({true, "ter:InvalidArgVal", "", "SOAP 1.1 is not spoken here; send SOAP 1.2"}),
                    ""};
        if (envelopeNs != kSoap12)
            throw SoapFault{true, "ter:InvalidArgVal", "", "the body is no SOAP 1.2 envelope"};
        pugi::xml_node operation;
        // The first child node of Body may be white space or a comment, so the loop looks for the
        // first element. Elements after it are ignored: one request carries one operation.
        for (pugi::xml_node node = child(envelope, "Body").first_child(); node; node = node.next_sibling()) {
            if (node.type() == pugi::node_element) {
                operation = node;
                break;
            }
        }
        if (!operation) throw SoapFault{true, "ter:InvalidArgVal", "", "the envelope holds no operation"};

        Call call;
        call.operation = operation;
        call.name = localName(operation);
        // A Host header that is missing or holds odd characters does not fail the request; the
        // addresses in the answer then point to the loopback host.
        call.host = plainHost(request.host) ? request.host : "127.0.0.1";
        const std::string service = namespaceOf(operation);

        std::string user;
        // With no users configured, nobody is asked to log in and user stays empty.
        // GetSystemDateAndTime is open even with users, because a client needs this device's clock
        // to write a Created that falls within the token window. The namespace is tested too, so
        // the name alone in another service does not open anything.
        if (tokens_.enabled() && !(service == kDeviceNs && call.name == "GetSystemDateAndTime")) {
            const pugi::xml_node token = child(child(child(envelope, "Header"), "Security"), "UsernameToken");
            if (!token) {
                // No UsernameToken: HTTP Digest, or its challenge.
                std::string why = "no UsernameToken and no HTTP Digest";
                const std::optional<std::string> digestUser =
                    request.authorization.empty()
                        ? std::nullopt
                        : digest_.check(request.authorization, request.method, request.path, clock_(), why);
                if (!digestUser) {
                    SoapReply reply{
                        401, faultBody({true, "ter:NotAuthorized", "", "Sender not authorized: " + why}),
                        digest_.challenge(clock_())};
                    return reply;
                }
                user = *digestUser;
            }
            UsernameToken given;
            // After a successful HTTP Digest login token is null, all of these fields read as
            // empty and the check below is skipped, leaving user as the digest gave it.
            given.username = textOf(child(token, "Username"));
            given.password = textOf(child(token, "Password"));
            given.passwordType = attributeValue(child(token, "Password"), "Type");
            given.nonce = textOf(child(token, "Nonce"));
            given.created = textOf(child(token, "Created"));
            if (token) {
                // The body goes along because the checker remembers nonce, Created and body hash
                // together. A refusal here is a 400 without a challenge, unlike the digest branch
                // above: a client that sent a token is told why it failed.
                const std::string why = tokens_.check(given, clock_(), request.body);
                if (!why.empty())
                    throw SoapFault{true, "ter:NotAuthorized", "", "Sender not authorized: " + why};
                user = given.username;
            }
        }
        // Comes after the login, so a refused request does not take up one of the kMaxOnvifClients
        // places.
        call.client = clientFor(user, request.peer);

        std::string response;
        if (service == kDeviceNs)
            response = device(call);
        else if (service == kMediaNs)
            response = media(call);
        else if (service == kPtzNs)
            response = ptz(call);
        else if (service == kImagingNs)
            response = imaging(call);
        else
            throw notSupported(call.name + " of " + quoted(service));
        return {200, std::string(kEnvelopeOpen) + response + kEnvelopeClose, ""};
    } catch (const SoapFault &fault) {
        return {fault.sender ? 400 : 500, faultBody(fault), ""};
    }
}

// Turns the token in the named child element into a camera index. Profile, node, configuration and
// source tokens are all the camera's name, so one lookup serves them all and just the fault code
// differs. Missing, empty and unknown tokens all throw missingSubcode. It may resize cameras_, so
// a reference into cameras_ has to be taken after this call and not kept across it.
std::size_t OnvifService::camera(Call &call, const char *element, const char *missingSubcode) {
    const pugi::xml_node token = child(call.operation, element);
    const std::string name = textOf(token);
    if (!token || name.empty()) throw senderFault(missingSubcode, std::string(element) + " is missing");
    const std::optional<std::size_t> found = core_.findCamera(name);
    if (!found) throw senderFault(missingSubcode, "no " + std::string(element) + " " + quoted(name));
    // A camera a reload added comes after those known at start; presets
    // the reload changed replace those set here.
    if (cameras_.size() <= *found) cameras_.resize(*found + 1);
    CameraState &state = cameras_[*found];
    const auto &fromFile = core_.cameras()[*found].presets;
    // Refills the names on first use and whenever the file's presets differ from the copy taken
    // last time. Until then, names set by SetPreset or taken away by RemovePreset stay as clients
    // left them. The map is turned round on the way: the file maps name to number, state.presets
    // maps number to name.
    if (!state.loaded || state.fromFile != fromFile) {
        state.presets.clear();
        for (const auto &[preset, number] : fromFile) state.presets[number] = preset;
        state.fromFile = fromFile;
        state.loaded = true;
    }
    return *found;
}

// Returns only if the core accepted the intent and throws otherwise. Callers depend on this: they
// write their new speeds or preset names after act(), so a refused command leaves the remembered
// state untouched. A value out of range is the client's error (400), any other refusal is ours
// (500).
void OnvifService::act(Call &call, std::size_t camera, const Intent &intent) {
    const Outcome outcome = core_.act(call.client, camera, intent);
    if (outcome) return;
    if (outcome.refusal == Refusal::kOutOfRange) throw senderFault("ter:InvalidArgVal", outcome.error);
    throw SoapFault{false, "ter:Action", "",
                    outcome.error.empty() ? "the camera did not act" : outcome.error};
}

// ---- device ----

std::string OnvifService::device(Call &call) {
    const std::string &name = call.name;
    if (name == "GetSystemDateAndTime") {
        // struct tm counts years from 1900 and months from 0, hence the two additions below:
        // December is stored as 11 and sent as 12.
        const std::time_t seconds = WallClock::to_time_t(clock_());
        std::tm t{};
        gmtime_r(&seconds, &t);
        return "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime><tt:DateTimeType>Manual</"
               "tt:DateTimeType>"
               "<tt:DaylightSavings>false</tt:DaylightSavings><tt:TimeZone><tt:TZ>UTC0</tt:TZ></tt:TimeZone>"
               "<tt:UTCDateTime><tt:Time><tt:Hour>" +
               std::to_string(t.tm_hour) + "</tt:Hour><tt:Minute>" + std::to_string(t.tm_min) +
               "</tt:Minute><tt:Second>" + std::to_string(t.tm_sec) +
               "</tt:Second></tt:Time><tt:Date><tt:Year>" + std::to_string(t.tm_year + 1900) +
               "</tt:Year><tt:Month>" + std::to_string(t.tm_mon + 1) + "</tt:Month><tt:Day>" +
               std::to_string(t.tm_mday) +
               "</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime></"
               "tds:GetSystemDateAndTimeResponse>";
    }
    if (name == "GetDeviceInformation") {
        return "<tds:GetDeviceInformationResponse><tds:Manufacturer>ptzhost</tds:Manufacturer><tds:Model>" +
               xmlEscaped(settings_.model) + "</tds:Model><tds:FirmwareVersion>" + xmlEscaped(settings_.firmware) +
               "</tds:FirmwareVersion><tds:SerialNumber>ptzhost-serve</tds:SerialNumber>"
               "<tds:HardwareId>RS-485</tds:HardwareId></tds:GetDeviceInformationResponse>";
    }
    if (name == "GetServices") {
        // Capabilities are added on request only; a missing IncludeCapability means no.
        const bool capabilities = booleanOf(child(call.operation, "IncludeCapability"), false);
        struct Service {
            const char *ns, *path, *capabilities;
        };
        // The capability texts here are repeated in each service's own GetServiceCapabilities, so
        // a change has to be made in both places or the two answers disagree.
        const Service services[] = {
            {kDeviceNs, "device_service",
             "<tds:Capabilities><tds:Network IPFilter=\"false\" ZeroConfiguration=\"false\" "
             "IPVersion6=\"false\""
             " DynDNS=\"false\"/><tds:Security UsernameToken=\"true\" HttpDigest=\"true\"/><tds:System"
             " DiscoveryResolve=\"false\" DiscoveryBye=\"false\" RemoteDiscovery=\"false\" "
             "SystemBackup=\"false\""
             " SystemLogging=\"false\" FirmwareUpgrade=\"false\"/></tds:Capabilities>"},
            {kMediaNs, "media_service",
             "<trt:Capabilities SnapshotUri=\"true\" Rotation=\"false\"><trt:ProfileCapabilities"
             " MaximumNumberOfProfiles=\"1\"/><trt:StreamingCapabilities RTPMulticast=\"false\" "
             "RTP_TCP=\"true\""
             " RTP_RTSP_TCP=\"true\"/></trt:Capabilities>"},
            {kPtzNs, "ptz_service",
             "<tptz:Capabilities EFlip=\"false\" Reverse=\"false\" GetCompatibleConfigurations=\"false\""
             " MoveStatus=\"true\" StatusPosition=\"false\"/>"},
            {kImagingNs, "imaging_service", "<timg:Capabilities ImageStabilization=\"false\"/>"},
        };
        std::string out = "<tds:GetServicesResponse>";
        for (const Service &service : services) {
            out += std::string("<tds:Service><tds:Namespace>") + service.ns + "</tds:Namespace><tds:XAddr>" +
                   call.address(service.path) + "</tds:XAddr>";
            if (capabilities)
                out += std::string("<tds:Capabilities>") + service.capabilities + "</tds:Capabilities>";
            out += "<tds:Version><tt:Major>2</tt:Major><tt:Minor>0</tt:Minor></tds:Version></tds:Service>";
        }
        return out + "</tds:GetServicesResponse>";
    }
    if (name == "GetCapabilities") {
        // Category may be repeated. No Category at all means everything, and so does "All" among
        // them.
        std::vector<std::string> categories;
        for (pugi::xml_node node = call.operation.first_child(); node; node = node.next_sibling()) {
            if (node.type() == pugi::node_element && localName(node) == "Category")
                categories.push_back(textOf(node));
        }
        auto wanted = [&categories](const char *category) {
            if (categories.empty()) return true;
            for (const std::string &given : categories) {
                if (given == "All" || given == category) return true;
            }
            return false;
        };
        std::string out;
        if (wanted("Device"))
            out += "<tt:Device><tt:XAddr>" + call.address("device_service") +
                   "</tt:XAddr><tt:Security><tt:TLS1.1>false</tt:TLS1.1><tt:TLS1.2>false</tt:TLS1.2>"
                   "<tt:OnboardKeyGeneration>false</tt:OnboardKeyGeneration><tt:AccessPolicyConfig>false"
                   "</tt:AccessPolicyConfig><tt:X.509Token>false</tt:X.509Token><tt:SAMLToken>false</"
                   "tt:SAMLToken>"
                   "<tt:KerberosToken>false</tt:KerberosToken><tt:RELToken>false</tt:RELToken></tt:Security>"
                   "</tt:Device>";
        if (wanted("Imaging"))
            out += "<tt:Imaging><tt:XAddr>" + call.address("imaging_service") + "</tt:XAddr></tt:Imaging>";
        if (wanted("Media"))
            out +=
                "<tt:Media><tt:XAddr>" + call.address("media_service") +
                "</tt:XAddr><tt:StreamingCapabilities><tt:RTPMulticast>false</"
                "tt:RTPMulticast><tt:RTP_TCP>true"
                "</tt:RTP_TCP><tt:RTP_RTSP_TCP>true</tt:RTP_RTSP_TCP></tt:StreamingCapabilities></tt:Media>";
        if (wanted("PTZ")) out += "<tt:PTZ><tt:XAddr>" + call.address("ptz_service") + "</tt:XAddr></tt:PTZ>";
        // Unknown categories are passed over as long as one known one was asked for: "PTZ" with
        // "Events" answers PTZ alone, "Events" alone ends in this fault.
        if (out.empty())
            throw SoapFault{false, "ter:ActionNotSupported", "ter:NoSuchService",
                            "this device has the device, media, PTZ and imaging services only"};
        return "<tds:GetCapabilitiesResponse><tds:Capabilities>" + out +
               "</tds:Capabilities></tds:GetCapabilitiesResponse>";
    }
    if (name == "GetScopes") {
        std::string out = "<tds:GetScopesResponse>";
        // Camera names and the model come from configuration, so each scope is escaped.
        for (const std::string &scope : scopesOf(core_.cameras(), settings_.model)) {
            out += "<tds:Scopes><tt:ScopeDef>Fixed</tt:ScopeDef><tt:ScopeItem>" + xmlEscaped(scope) +
                   "</tt:ScopeItem></tds:Scopes>";
        }
        return out + "</tds:GetScopesResponse>";
    }
    if (name == "GetServiceCapabilities") {
        return "<tds:GetServiceCapabilitiesResponse><tds:Capabilities><tds:Network IPFilter=\"false\""
               " ZeroConfiguration=\"false\" IPVersion6=\"false\" DynDNS=\"false\"/><tds:Security"
               " UsernameToken=\"true\" HttpDigest=\"true\"/><tds:System DiscoveryResolve=\"false\""
               " DiscoveryBye=\"false\" RemoteDiscovery=\"false\" SystemBackup=\"false\" "
               "SystemLogging=\"false\""
               " FirmwareUpgrade=\"false\"/></tds:Capabilities></tds:GetServiceCapabilitiesResponse>";
    }
    throw notSupported(name);
}

// ---- media ----

std::string OnvifService::videoSourceConfigurationXml(std::size_t camera) const {
    // The camera's name serves as token, as display name and as SourceToken. The source token is
    // what a client later sends as VideoSourceToken to the imaging service, where camera() looks
    // it up by that name.
    const std::string name = xmlEscaped(core_.cameras()[camera].name);
    return "<tt:VideoSourceConfiguration token=\"" + name + "\"><tt:Name>" + name +
           "</tt:Name><tt:UseCount>1</tt:UseCount><tt:SourceToken>" + name +
           "</tt:SourceToken><tt:Bounds x=\"0\" y=\"0\" width=\"" + std::to_string(kVideoWidth) +
           "\" height=\"" + std::to_string(kVideoHeight) + "\"/></tt:VideoSourceConfiguration>";
}

std::string OnvifService::videoEncoderConfigurationXml(std::size_t camera) const {
    // Like the picture size, these are fixed values for clients that want a complete profile; a
    // GovLength of 50 at 25 frames a second is one key frame every two seconds.
    const std::string name = xmlEscaped(core_.cameras()[camera].name);
    return "<tt:VideoEncoderConfiguration token=\"" + name + "\"><tt:Name>" + name +
           "</tt:Name><tt:UseCount>1</tt:UseCount><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>" +
           std::to_string(kVideoWidth) + "</tt:Width><tt:Height>" + std::to_string(kVideoHeight) +
           "</tt:Height></tt:Resolution><tt:Quality>5</tt:Quality><tt:RateControl><tt:FrameRateLimit>" +
           std::to_string(kFrameRate) +
           "</tt:FrameRateLimit><tt:EncodingInterval>1</tt:EncodingInterval><tt:BitrateLimit>2048</"
           "tt:BitrateLimit>"
           "</tt:RateControl><tt:H264><tt:GovLength>50</tt:GovLength><tt:H264Profile>Main</tt:H264Profile></"
           "tt:H264>"
           "<tt:Multicast><tt:Address><tt:Type>IPv4</tt:Type><tt:IPv4Address>0.0.0.0</tt:IPv4Address></"
           "tt:Address>"
           "<tt:Port>0</tt:Port><tt:TTL>0</tt:TTL><tt:AutoStart>false</tt:AutoStart></tt:Multicast>"
           "<tt:SessionTimeout>PT60S</tt:SessionTimeout></tt:VideoEncoderConfiguration>";
}

// element carries its prefix because the same content is a tt: element inside a media profile and
// a tptz: element in the PTZ service's own answers. The default speed of 0.5 and the timeout of
// PT5S are literal text here, while moves use kDefaultSpeed and kDefaultTimeout, so those
// constants and this text have to be changed together.
std::string OnvifService::ptzConfigurationXml(std::size_t camera, const char *element) const {
    const std::string name = xmlEscaped(core_.cameras()[camera].name);
    return std::string("<") + element + " token=\"" + name + "\"><tt:Name>" + name +
           "</tt:Name><tt:UseCount>1</tt:UseCount><tt:NodeToken>" + name +
           "</tt:NodeToken><tt:DefaultRelativePanTiltTranslationSpace>" + kPanTiltTranslationSpace +
           "</tt:DefaultRelativePanTiltTranslationSpace><tt:DefaultRelativeZoomTranslationSpace>" +
           kZoomTranslationSpace +
           "</tt:DefaultRelativeZoomTranslationSpace><tt:DefaultContinuousPanTiltVelocitySpace>" +
           kPanTiltVelocitySpace +
           "</tt:DefaultContinuousPanTiltVelocitySpace><tt:DefaultContinuousZoomVelocitySpace>" +
           kZoomVelocitySpace +
           "</tt:DefaultContinuousZoomVelocitySpace><tt:DefaultPTZSpeed><tt:PanTilt x=\"0.5\" y=\"0.5\" "
           "space=\"" +
           kPanTiltSpeedSpace + "\"/><tt:Zoom x=\"0.5\" space=\"" + kZoomSpeedSpace +
           "\"/></tt:DefaultPTZSpeed><tt:DefaultPTZTimeout>PT5S</tt:DefaultPTZTimeout></" + element + ">";
}

// Gives the inside of a profile without the element around it, since GetProfiles wraps it in
// trt:Profiles and GetProfile in trt:Profile.
std::string OnvifService::profileXml(std::size_t camera) const {
    const std::string name = xmlEscaped(core_.cameras()[camera].name);
    return "<tt:Name>" + name + "</tt:Name>" + videoSourceConfigurationXml(camera) +
           videoEncoderConfigurationXml(camera) + ptzConfigurationXml(camera, "tt:PTZConfiguration");
}

std::string OnvifService::media(Call &call) {
    const std::string &name = call.name;
    const std::size_t count = core_.cameras().size();
    if (name == "GetProfiles") {
        std::string out = "<trt:GetProfilesResponse>";
        // Cameras that are not present are left out of the list, but the loop runs over all
        // indexes, so the others keep theirs and still match their entries in cameras_.
        for (std::size_t i = 0; i < count; ++i)
            if (core_.present(i))
                out += "<trt:Profiles token=\"" + xmlEscaped(core_.cameras()[i].name) + "\" fixed=\"true\">" +
                       profileXml(i) + "</trt:Profiles>";
        return out + "</trt:GetProfilesResponse>";
    }
    if (name == "GetProfile") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        return "<trt:GetProfileResponse><trt:Profile token=\"" + xmlEscaped(core_.cameras()[i].name) +
               "\" fixed=\"true\">" + profileXml(i) + "</trt:Profile></trt:GetProfileResponse>";
    }
    if (name == "GetVideoSources") {
        std::string out = "<trt:GetVideoSourcesResponse>";
        for (std::size_t i = 0; i < count; ++i)
            if (core_.present(i))
                out += "<trt:VideoSources token=\"" + xmlEscaped(core_.cameras()[i].name) + "\"><tt:Framerate>" +
                       std::to_string(kFrameRate) + "</tt:Framerate><tt:Resolution><tt:Width>" +
                       std::to_string(kVideoWidth) + "</tt:Width><tt:Height>" + std::to_string(kVideoHeight) +
                       "</tt:Height></tt:Resolution></trt:VideoSources>";
        return out + "</trt:GetVideoSourcesResponse>";
    }
    // Both operations differ only in the setting they read and in the name of the answer, which is
    // put together from the request's name. An empty setting counts as missing. The address is
    // passed on as configured but escaped, since an '&' in its query would break the XML.
    if (name == "GetStreamUri" || name == "GetSnapshotUri") {
        const bool stream = name == "GetStreamUri";
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        const CameraConfig &config = core_.cameras()[i];
        const auto uri = config.settings.find(stream ? "stream" : "snapshot");
        if (uri == config.settings.end() || uri->second.empty())
            throw SoapFault{false, "ter:ActionNotSupported", "",
                            "camera " + config.name + " has no " + (stream ? "stream" : "snapshot") +
                                " address in the configuration file"};
        return "<trt:" + name + "Response><trt:MediaUri><tt:Uri>" + xmlEscaped(uri->second) +
               "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect><tt:InvalidAfterReboot>false"
               "</tt:InvalidAfterReboot><tt:Timeout>PT0S</tt:Timeout></trt:MediaUri></trt:" +
               name + "Response>";
    }
    if (name == "GetServiceCapabilities") {
        return "<trt:GetServiceCapabilitiesResponse><trt:Capabilities SnapshotUri=\"true\" "
               "Rotation=\"false\">"
               "<trt:ProfileCapabilities MaximumNumberOfProfiles=\"1\"/><trt:StreamingCapabilities"
               " RTPMulticast=\"false\" RTP_TCP=\"true\" RTP_RTSP_TCP=\"true\"/></trt:Capabilities>"
               "</trt:GetServiceCapabilitiesResponse>";
    }
    throw notSupported(name);
}

// ---- PTZ ----

std::string OnvifService::nodeXml(std::size_t camera, const char *element) const {
    // Lists what the other operations accept: the spaces checked by checkSpace(), presets up to
    // kMaxPreset and the texts of kAuxiliaryCommands.
    const std::string name = xmlEscaped(core_.cameras()[camera].name);
    std::string out = std::string("<") + element + " token=\"" + name +
                      "\" FixedHomePosition=\"false\" GeoMove=\"false\"><tt:Name>" + name +
                      "</tt:Name><tt:SupportedPTZSpaces>" + spacesXml() +
                      "</tt:SupportedPTZSpaces><tt:MaximumNumberOfPresets>" + std::to_string(kMaxPreset) +
                      "</tt:MaximumNumberOfPresets><tt:HomeSupported>false</tt:HomeSupported>";
    for (const AuxiliaryCommand &command : kAuxiliaryCommands)
        out += std::string("<tt:AuxiliaryCommands>") + command.text + "</tt:AuxiliaryCommands>";
    return out + "</" + element + ">";
}

std::string OnvifService::ptz(Call &call) {
    const std::string &name = call.name;
    const std::size_t count = core_.cameras().size();
    if (name == "GetServiceCapabilities") {
        return "<tptz:GetServiceCapabilitiesResponse><tptz:Capabilities EFlip=\"false\" Reverse=\"false\""
               " GetCompatibleConfigurations=\"false\" MoveStatus=\"true\" StatusPosition=\"false\"/>"
               "</tptz:GetServiceCapabilitiesResponse>";
    }
    if (name == "GetNodes") {
        std::string out = "<tptz:GetNodesResponse>";
        for (std::size_t i = 0; i < count; ++i)
            if (core_.present(i)) out += nodeXml(i, "tptz:PTZNode");
        return out + "</tptz:GetNodesResponse>";
    }
    if (name == "GetNode") {
        const std::size_t i = camera(call, "NodeToken", "ter:NoEntity");
        return "<tptz:GetNodeResponse>" + nodeXml(i, "tptz:PTZNode") + "</tptz:GetNodeResponse>";
    }
    if (name == "GetConfigurations") {
        std::string out = "<tptz:GetConfigurationsResponse>";
        for (std::size_t i = 0; i < count; ++i)
            if (core_.present(i)) out += ptzConfigurationXml(i, "tptz:PTZConfiguration");
        return out + "</tptz:GetConfigurationsResponse>";
    }
    if (name == "GetConfiguration") {
        const std::size_t i = camera(call, "PTZConfigurationToken", "ter:NoConfig");
        return "<tptz:GetConfigurationResponse>" + ptzConfigurationXml(i, "tptz:PTZConfiguration") +
               "</tptz:GetConfigurationResponse>";
    }
    if (name == "GetConfigurationOptions") {
        // Called for its check of the token alone; the options are the same for every camera, so
        // the index is not used.
        camera(call, "ConfigurationToken", "ter:NoConfig");
        return "<tptz:GetConfigurationOptionsResponse><tptz:PTZConfigurationOptions><tt:Spaces>" +
               spacesXml() +
               "</tt:Spaces><tt:PTZTimeout><tt:Min>PT0.1S</tt:Min><tt:Max>PT60S</tt:Max></tt:PTZTimeout>"
               "</tptz:PTZConfigurationOptions></tptz:GetConfigurationOptionsResponse>";
    }

    if (name == "ContinuousMove") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        const pugi::xml_node velocity = child(call.operation, "Velocity");
        if (!velocity) throw senderFault("ter:InvalidArgVal", "ContinuousMove: Velocity is missing");
        const pugi::xml_node panTilt = child(velocity, "PanTilt");
        const pugi::xml_node zoom = child(velocity, "Zoom");
        if (!panTilt && !zoom)
            throw senderFault("ter:InvalidArgVal", "ContinuousMove: Velocity holds neither PanTilt nor Zoom");
        CameraState &state = cameras_[i];
        // An axis the request leaves out goes on as it was, but just for the client that set it.
        // With a pan of 0.4 running, a request with Zoom 0.3 alone drives pan 0.4 and zoom 0.3
        // together. The core's owner has to agree because the speeds in state are not cleared when
        // a move runs out; without that test an old pan would start again.
        const bool keeps = state.driver == call.client && core_.owner(i, Motion::kPanTiltZoom) == call.client;
        double pan = keeps ? state.pan : 0, tilt = keeps ? state.tilt : 0, zoomSpeed = keeps ? state.zoom : 0;
        // Both axes are read and checked before act(), so a bad Zoom refuses the whole request and
        // does not leave the camera panning.
        if (panTilt) {
            checkSpace(panTilt, kPanTiltVelocitySpace, "PanTilt");
            pan = numberIn(panTilt, "x", -1, 1, "PanTilt");
            tilt = numberIn(panTilt, "y", -1, 1, "PanTilt");
        }
        if (zoom) {
            checkSpace(zoom, kZoomVelocitySpace, "Zoom");
            zoomSpeed = numberIn(zoom, "x", -1, 1, "Zoom");
        }
        std::chrono::milliseconds timeout = kDefaultTimeout;
        // Zero and unreadable durations are refused, while one above kMaxTimeout is shortened
        // without a fault, so the client has to repeat the move in time to keep it going.
        if (const pugi::xml_node given = child(call.operation, "Timeout")) {
            const std::optional<std::chrono::milliseconds> parsed = durationOf(textOf(given));
            if (!parsed || parsed->count() <= 0)
                throw senderFault("ter:InvalidArgVal",
                                  "Timeout " + quoted(textOf(given)) + " is no positive duration");
            timeout = std::min<std::chrono::milliseconds>(*parsed, kMaxTimeout);
        }
        act(call, i,
            driveIntent(velocityDemand(DemandAxis::kPan, pan), velocityDemand(DemandAxis::kTilt, tilt),
                        velocityDemand(DemandAxis::kZoom, zoomSpeed), timeout));
        // Written after act() has succeeded. The next ContinuousMove, Stop and GetStatus read
        // these as what this client is driving.
        state.driver = call.client;
        state.pan = pan;
        state.tilt = tilt;
        state.zoom = zoomSpeed;
        return "<tptz:ContinuousMoveResponse/>";
    }
    if (name == "Stop") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        // A missing element means stop that part, so a bare Stop halts everything. Both set to
        // false asks for nothing and is answered without touching the camera.
        const bool panTilt = booleanOf(child(call.operation, "PanTilt"), true);
        const bool zoom = booleanOf(child(call.operation, "Zoom"), true);
        if (!panTilt && !zoom) return "<tptz:StopResponse/>";
        CameraState &state = cameras_[i];
        // Stopping one part is a new drive with the other part's speed. If this client is moving
        // pan 0.4 and zoom 0.3, a Stop with Zoom false sends pan 0 and zoom 0.3. For a client that
        // is not the current driver there are no speeds of its own to keep, so all three become 0.
        const bool keeps = state.driver == call.client && core_.owner(i, Motion::kPanTiltZoom) == call.client;
        const double pan = panTilt || !keeps ? 0 : state.pan, tilt = panTilt || !keeps ? 0 : state.tilt;
        const double zoomSpeed = zoom || !keeps ? 0 : state.zoom;
        act(call, i,
            driveIntent(
                velocityDemand(DemandAxis::kPan, pan), velocityDemand(DemandAxis::kTilt, tilt),
                velocityDemand(DemandAxis::kZoom, zoomSpeed),
                pan == 0 && tilt == 0 && zoomSpeed == 0 ? std::chrono::milliseconds(0) : kDefaultTimeout));
        state.driver = call.client;
        state.pan = pan;
        state.tilt = tilt;
        state.zoom = zoomSpeed;
        return "<tptz:StopResponse/>";
    }
    if (name == "RelativeMove") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        const pugi::xml_node translation = child(call.operation, "Translation");
        if (!translation) throw senderFault("ter:InvalidArgVal", "RelativeMove: Translation is missing");
        // The camera has no position to move to, so a translation is emulated as a drive at a set
        // speed for a set time. The three axes are worked out together below and sent as one
        // intent.
        double distance[3] = {0, 0, 0};  // pan, tilt, zoom
        double speed[3] = {kDefaultSpeed, kDefaultSpeed, kDefaultSpeed};
        if (const pugi::xml_node panTilt = child(translation, "PanTilt")) {
            checkSpace(panTilt, kPanTiltTranslationSpace, "PanTilt");
            distance[0] = numberIn(panTilt, "x", -1, 1, "PanTilt");
            distance[1] = numberIn(panTilt, "y", -1, 1, "PanTilt");
        }
        if (const pugi::xml_node zoom = child(translation, "Zoom")) {
            checkSpace(zoom, kZoomTranslationSpace, "Zoom");
            distance[2] = numberIn(zoom, "x", -1, 1, "Zoom");
        }
        const pugi::xml_node speeds = child(call.operation, "Speed");
        if (const pugi::xml_node panTilt = child(speeds, "PanTilt")) {
            checkSpace(panTilt, kPanTiltSpeedSpace, "Speed PanTilt");
            // x may be left out and y then follows it, so Speed with x 0.3 alone gives 0.3 on both
            // axes. hasAttribute() has to come first, because numberIn() refuses a missing
            // attribute.
            speed[0] =
                hasAttribute(panTilt, "x") ? numberIn(panTilt, "x", 0, 1, "Speed PanTilt") : kDefaultSpeed;
            speed[1] = hasAttribute(panTilt, "y") ? numberIn(panTilt, "y", 0, 1, "Speed PanTilt") : speed[0];
        }
        if (const pugi::xml_node zoom = child(speeds, "Zoom")) {
            checkSpace(zoom, kZoomSpeedSpace, "Speed Zoom");
            speed[2] = numberIn(zoom, "x", 0, 1, "Speed Zoom");
        }
        // The axis that needs longest sets the time; the others go slower
        // so that all end together.
        double seconds = 0;
        // In this loop seconds is still a ratio, not a time: 1 means the whole range at full
        // speed. An axis that does not move is skipped, so a speed of 0 on it does no harm; on an
        // axis that has to move it would divide by zero and is refused.
        for (int axis = 0; axis < 3; ++axis) {
            if (distance[axis] == 0) continue;
            if (speed[axis] == 0)
                throw senderFault("ter:InvalidArgVal", "RelativeMove: a speed of 0 moves nothing");
            seconds = std::max(seconds, std::fabs(distance[axis]) / speed[axis]);
        }
        // No axis had a distance. Answering here sends nothing to the core, so a move already
        // running goes on.
        if (seconds == 0) return "<tptz:RelativeMoveResponse/>";
        const double full = std::chrono::duration<double>(kRelativeFullSpeed).count();
        // Turns the ratio into real time. Pan 0.5 and tilt 0.25, both at speed 0.5, have ratios 1
        // and 0.5; the larger wins, so the move takes kRelativeFullSpeed unless the limits change
        // that.
        seconds = std::clamp(seconds * full, std::chrono::duration<double>(kMinRelative).count(),
                             std::chrono::duration<double>(kMaxRelative).count());
        double velocity[3];
        for (int axis = 0; axis < 3; ++axis)
            velocity[axis] = std::clamp(distance[axis] * full / seconds, -1.0, 1.0);
        act(call, i,
            driveIntent(velocityDemand(DemandAxis::kPan, velocity[0]),
                        velocityDemand(DemandAxis::kTilt, velocity[1]),
                        velocityDemand(DemandAxis::kZoom, velocity[2]),
                        std::chrono::milliseconds(std::llround(seconds * 1000))));
        // Remembered like a continuous move, so GetStatus can tell which axes are turning and a
        // Stop for one part knows the speed of the other.
        CameraState &state = cameras_[i];
        state.driver = call.client;
        state.pan = velocity[0];
        state.tilt = velocity[1];
        state.zoom = velocity[2];
        return "<tptz:RelativeMoveResponse/>";
    }
    if (name == "GetStatus") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        const ClientId owner = core_.owner(i, Motion::kPanTiltZoom);
        const CameraState &state = cameras_[i];
        // Owner 0 means nobody is driving. When someone other than the recorded driver owns the
        // motion, perhaps a client outside ONVIF, the speeds per axis are unknown and both parts
        // count as moving.
        bool panTilt = owner != 0, zoom = owner != 0;
        // The recorded speeds apply only while their driver is still the owner. After a Stop they
        // are all 0, so the answer is IDLE even if the core still names this client as owner.
        if (owner != 0 && owner == state.driver) {
            panTilt = state.pan != 0 || state.tilt != 0;
            zoom = state.zoom != 0;
        }
        return std::string("<tptz:GetStatusResponse><tptz:PTZStatus><tt:MoveStatus><tt:PanTilt>") +
               (panTilt ? "MOVING" : "IDLE") + "</tt:PanTilt><tt:Zoom>" + (zoom ? "MOVING" : "IDLE") +
               "</tt:Zoom></tt:MoveStatus><tt:UtcTime>" + utcText(clock_()) +
               "</tt:UtcTime></tptz:PTZStatus></tptz:GetStatusResponse>";
    }

    // Shared by the operations that take a PresetToken. Tokens are the preset numbers as text, one
    // or two digits, so "7" and "07" both mean 7. A missing token and one that is no such number
    // get the same ter:NoToken fault.
    auto presetNumber = [&call](const pugi::xml_node &token) {
        const std::string text = textOf(token);
        int number = 0;
        bool digits = !text.empty() && text.size() <= 2;
        for (char c : text) {
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
            number = number * 10 + (c - '0');
        }
        if (!token || !digits || number < kMinPreset || number > kMaxPreset)
            throw senderFault("ter:NoToken",
                              call.name + ": PresetToken " + quoted(text) + " is not a number from 1 to 99");
        return number;
    };
    if (name == "GetPresets") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        std::string out = "<tptz:GetPresetsResponse>";
        // Lists the names known here, in order of number; the camera is not asked which positions
        // it has stored.
        for (const auto &[number, preset] : cameras_[i].presets)
            out += "<tptz:Preset token=\"" + std::to_string(number) + "\"><tt:Name>" + xmlEscaped(preset) +
                   "</tt:Name></tptz:Preset>";
        return out + "</tptz:GetPresetsResponse>";
    }
    if (name == "GotoPreset") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        // The number is not looked up among the names, so a position stored in the camera can be
        // recalled even if it is not listed by GetPresets.
        const int number = presetNumber(child(call.operation, "PresetToken"));
        act(call, i, presetIntent(IntentKind::kPresetRecall, number));
        return "<tptz:GotoPresetResponse/>";
    }
    if (name == "SetPreset") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        // The reference is taken after camera(), which may have resized cameras_ or refilled this
        // map.
        std::map<int, std::string> &presets = cameras_[i].presets;
        const pugi::xml_node nameNode = child(call.operation, "PresetName");
        std::string presetName = textOf(nameNode);
        if (presetName.size() > 64)
            throw senderFault("ter:InvalidPresetName", "PresetName is longer than 64 characters");
        for (char c : presetName) {
            if (static_cast<unsigned char>(c) < ' ')
                throw senderFault("ter:InvalidPresetName", "PresetName holds a control character");
        }
        int number = 0;
        // A token overwrites that preset. Without one the lowest number that has no name is taken:
        // with 1 and 3 named, 2. Free means without a name here, not that the camera holds nothing
        // under that number.
        if (const pugi::xml_node token = child(call.operation, "PresetToken")) {
            number = presetNumber(token);
        } else {
            for (int candidate = kMinPreset; candidate <= kMaxPreset && number == 0; ++candidate) {
                if (presets.count(candidate) == 0) number = candidate;
            }
            if (number == 0)
                throw SoapFault{false, "ter:Action", "ter:TooManyPresets", "all 99 presets have names"};
        }
        // Two numbers may not share a name that a client gives, but a preset may be stored again
        // under its own name, which is why its own number is left out of the comparison.
        if (!presetName.empty()) {
            for (const auto &[other, otherName] : presets) {
                if (other != number && otherName == presetName)
                    throw senderFault("ter:PresetExist",
                                      "preset " + std::to_string(other) + " is named " + quoted(presetName));
            }
        }
        // Storing again without a name keeps the old one; a new preset 7 is called "preset 7", so
        // it still shows up in GetPresets.
        if (presetName.empty())
            presetName = presets.count(number) ? presets[number] : "preset " + std::to_string(number);
        // The camera stores first. If act() throws, the name is not written and the list does not
        // show a preset that was refused.
        act(call, i, presetIntent(IntentKind::kPresetStore, number));
        presets[number] = presetName;
        return "<tptz:SetPresetResponse><tptz:PresetToken>" + std::to_string(number) +
               "</tptz:PresetToken></tptz:SetPresetResponse>";
    }
    if (name == "RemovePreset") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        const int number = presetNumber(child(call.operation, "PresetToken"));
        // Takes away the name alone; nothing is sent to the camera, which keeps its stored
        // position. The number then counts as free for the next SetPreset without a token.
        if (cameras_[i].presets.erase(number) == 0)
            throw senderFault("ter:NoToken", "preset " + std::to_string(number) + " has no name to remove");
        return "<tptz:RemovePresetResponse/>";
    }
    if (name == "SendAuxiliaryCommand") {
        const std::size_t i = camera(call, "ProfileToken", "ter:NoProfile");
        const std::string data = textOf(child(call.operation, "AuxiliaryData"));
        // The text has to match a table row exactly, with its case. The first match acts and
        // returns, so the fault below is reached only by text that is in no row.
        for (const AuxiliaryCommand &command : kAuxiliaryCommands) {
            if (data != command.text) continue;
            act(call, i, switchIntent(command.which, command.on));
            return std::string("<tptz:SendAuxiliaryCommandResponse><tptz:AuxiliaryResponse>") + command.text +
                   "</tptz:AuxiliaryResponse></tptz:SendAuxiliaryCommandResponse>";
        }
        throw senderFault(
            "ter:InvalidArgVal",
            "AuxiliaryData " + quoted(data) + " is none of SwitchA|On, SwitchA|Off, SwitchB|On, SwitchB|Off");
    }
    throw notSupported(name);
}

// ---- imaging ----

std::string OnvifService::imaging(Call &call) {
    // The imaging service is used for focus alone, and focus is lens A in the core. It has a
    // motion of its own there, apart from pan, tilt and zoom, so nothing is written to the drive
    // state in cameras_.
    const std::string &name = call.name;
    if (name == "GetServiceCapabilities")
        return "<timg:GetServiceCapabilitiesResponse><timg:Capabilities ImageStabilization=\"false\"/>"
               "</timg:GetServiceCapabilitiesResponse>";
    if (name == "GetMoveOptions") {
        camera(call, "VideoSourceToken", "ter:NoSource");
        return "<timg:GetMoveOptionsResponse><timg:MoveOptions><tt:Continuous>" + rangeXml("Speed", -1, 1) +
               "</tt:Continuous></timg:MoveOptions></timg:GetMoveOptionsResponse>";
    }
    if (name == "Move") {
        const std::size_t i = camera(call, "VideoSourceToken", "ter:NoSource");
        const pugi::xml_node focus = child(call.operation, "Focus");
        if (!focus) throw senderFault("ter:InvalidArgVal", "Move: Focus is missing");
        const pugi::xml_node continuous = child(focus, "Continuous");
        // Absolute or relative focus is a valid request that this device cannot serve and gives a
        // 500; a Focus with none of the three kinds is malformed and gives a 400.
        if (!continuous) {
            if (child(focus, "Absolute") || child(focus, "Relative"))
                throw notSupported("absolute and relative focus (this camera's focus has no position)");
            throw senderFault("ter:InvalidArgVal", "Move: Focus holds no Continuous move");
        }
        // Here the speed is the element's text and not an attribute, so numberIn() does not fit
        // and the range is tested by hand. A missing Speed reads as empty and is refused.
        const std::string text = textOf(child(continuous, "Speed"));
        const std::optional<double> speed = realOf(text);
        if (!speed || *speed < -1 || *speed > 1)
            throw senderFault("ter:InvalidArgVal",
                              "Move: Speed " + quoted(text) + " is no number from -1 to 1");
        // This operation reads no timeout from the request, so the lens gets kDefaultTimeout and a
        // client that wants to go on focusing has to send Move again.
        act(call, i, lensIntent(Lens::kA, velocityDemand(DemandAxis::kLensA, *speed), kDefaultTimeout));
        return "<timg:MoveResponse/>";
    }
    if (name == "Stop") {
        const std::size_t i = camera(call, "VideoSourceToken", "ter:NoSource");
        // A lens speed of 0 is the stop; it leaves a pan, tilt or zoom in progress alone.
        act(call, i, lensIntent(Lens::kA, 0));
        return "<timg:StopResponse/>";
    }
    throw notSupported(name);
}

}  // namespace jvc::ptzhost::serve::onvif
