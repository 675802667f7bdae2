/*
 * Turns the front-end's options into checked settings, or throws a UsageError that opens with the
 * option at fault. mqttSettings looks up the options, parses the broker's URL first and then fills
 * in the rest, because the CA check needs to know whether the broker uses TLS. The defaults for
 * prefix and client id are made from the host name and pass the same checks as given values. No
 * state is kept between calls.
 */
#include "mqtt_settings.h"

#include <fstream>
#include <iterator>

#include "errors.h"
#include "file_option.h"
#include "mqtt_messages.h"
#include "user_text.h"

namespace jvc::ptzhost::serve::mqtt {

namespace {

constexpr std::size_t kMaxPasswordFile = 4096;

// Null means not given; an option given as an empty text comes back as a pointer to an empty
// string and is checked like any other value. The pointer leads into options, which must outlive
// its use.
const std::string *optionText(const ServeOptions &options, const char *name) {
    const auto found = options.frontEndOptions.find(name);
    if (found == options.frontEndOptions.end() || found->second.empty()) return nullptr;
    return &found->second.front();  // the command line comes first
}

[[noreturn]] void refuse(const std::string &option, const std::string &why) {
    throw UsageError(option + ": " + why);
}

std::string readPasswordFile(const std::string &path) {
    checkReadableFile("--mqtt-password-file", path);
    std::ifstream file(path, std::ios::binary);
    if (!file) refuse("--mqtt-password-file", "cannot read " + inQuotes(path));
    std::string text;
    // The size is tested before the next byte is read, so at most 4097 bytes are kept: 4096 pass,
    // one more is refused below, and a huge file without a line end is not read whole.
    char c = 0;
    while (text.size() <= kMaxPasswordFile && file.get(c) && c != '\n') text += c;
    if (text.size() > kMaxPasswordFile)
        refuse("--mqtt-password-file", inQuotes(path) + " holds more than " +
                                           std::to_string(kMaxPasswordFile) + " bytes on its first line");
    // A line ended with CR LF leaves its '\r' here, which would otherwise become part of the
    // password.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) refuse("--mqtt-password-file", inQuotes(path) + " holds no password on its first line");
    return text;
}

}  // namespace

std::string BrokerUrl::text() const {
    const bool v6 = host.find(':') != std::string::npos;
    return std::string(tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + host + "]" : host) + ":" +
           std::to_string(port);
}

BrokerUrl parseBrokerUrl(const std::string &text) {
    BrokerUrl url;
    std::string rest;
    if (text.rfind("mqtt://", 0) == 0) {
        rest = text.substr(7);
    } else if (text.rfind("mqtts://", 0) == 0) {
        url.tls = true;
        url.port = 8883;
        rest = text.substr(8);
    } else {
        refuse("--mqtt", inQuotes(text) + " is not mqtt://HOST[:PORT] or mqtts://HOST[:PORT]");
    }
    // This refusal leaves out the URL, as it may hold a password; it stands ahead of the checks
    // below, which quote the text.
    if (rest.find('@') != std::string::npos)
        refuse("--mqtt",
               "a user or password does not go in the URL; give --mqtt-user and --mqtt-password-file");
    // One closing slash is accepted: box/ becomes box, while box// still holds one and is refused
    // as a path.
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    if (rest.find_first_of("/?#") != std::string::npos)
        refuse("--mqtt", inQuotes(text) + " holds a path; give mqtt://HOST[:PORT]");
    std::string port;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string::npos) refuse("--mqtt", inQuotes(text) + ": an IPv6 address lacks its ']'");
        // [::1]:8883 has close at 4, so the host is ::1, after is :8883 and port is 8883.
        url.host = rest.substr(1, close - 1);
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            refuse("--mqtt", inQuotes(text) + ": ':' must follow ']'");
        if (!after.empty()) port = after.substr(1);
        if (url.host.find(':') == std::string::npos)
            refuse("--mqtt", inQuotes(text) + ": only an IPv6 address goes in brackets");
    } else {
        const std::size_t colon = rest.find(':');
        url.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.find(':') != std::string::npos)
                refuse("--mqtt", inQuotes(text) + ": an IPv6 address goes in brackets ([::1]:1883)");
        }
    }
    if (url.host.empty()) refuse("--mqtt", inQuotes(text) + " names no host");
    for (char c : url.host) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == ':' || c == '_' || c == '%';
        if (!fits)
            refuse("--mqtt", inQuotes(text) + ": " + inQuotes(url.host) + " is not a host name or address");
    }
    // For "box:" the port text is empty, but rest is longer than the host and ends in ':', so it
    // is still read as a port instead of quietly taking the default. "[::1]" ends in ']' and keeps
    // the default.
    if (!port.empty() || (rest.size() > url.host.size() && rest.back() == ':')) {
        const IntegerText read = readInteger(port, 1, 65535, false);
        if (read.status != IntegerText::kOk)
            refuse("--mqtt", inQuotes(text) + ": the port " + inQuotes(port) + " is not 1 to 65535");
        url.port = static_cast<std::uint16_t>(read.value);
    }
    return url;
}

std::optional<MqttSettings> mqttSettings(const ServeOptions &options, const std::string &hostname,
                                         bool readPassword) {
    const std::string *url = optionText(options, "mqtt");
    const std::string *prefix = optionText(options, "mqtt-prefix");
    const std::string *id = optionText(options, "mqtt-id");
    const std::string *user = optionText(options, "mqtt-user");
    const std::string *passwordFile = optionText(options, "mqtt-password-file");
    const std::string *ca = optionText(options, "mqtt-ca");
    const std::string *discovery = optionText(options, "mqtt-discovery");
    if (!url) {
        const std::pair<const char *, const std::string *> others[] = {
            {"--mqtt-prefix", prefix}, {"--mqtt-id", id},
            {"--mqtt-user", user},     {"--mqtt-password-file", passwordFile},
            {"--mqtt-ca", ca},         {"--mqtt-discovery", discovery}};
        for (const auto &[name, given] : others)
            if (given) refuse(name, "needs --mqtt URL");
        return std::nullopt;
    }

    MqttSettings settings;
    settings.broker = parseBrokerUrl(*url);

    std::string host = hostname;
    // A host name unfit as an id, or one with a colon, gives way to ptzhost, making ptz/ptzhost
    // and ptzhost-ptzhost.
    if (!isClientId(host) || host.find(':') != std::string::npos) host = "ptzhost";
    settings.prefix = prefix ? *prefix : "ptz/" + host;
    const std::string problem = prefixProblem(settings.prefix);
    if (!problem.empty()) refuse("--mqtt-prefix", inQuotes(settings.prefix) + " " + problem);

    settings.clientId = id ? *id : "ptzhost-" + host;
    if (!isClientId(settings.clientId))
        refuse("--mqtt-id", inQuotes(settings.clientId) + " is not 1 to " + std::to_string(kMaxClientId) +
                                " letters, digits, '-', '_', '.', ':'");

    if (user) {
        if (user->empty() || user->size() > 256 || user->find('\0') != std::string::npos)
            refuse("--mqtt-user", inQuotes(*user) + " is not 1 to 256 bytes");
        settings.user = *user;
    }
    if (passwordFile) {
        // MQTT 3.1.1 does not allow a password without a user name.
        if (!user) refuse("--mqtt-password-file", "needs --mqtt-user");
        settings.passwordFile = *passwordFile;
        // With readPassword false the path is kept but the file is not opened or checked, and
        // password stays empty.
        if (readPassword) settings.password = readPasswordFile(*passwordFile);
    }
    if (ca) {
        if (!settings.broker.tls) refuse("--mqtt-ca", "needs an mqtts:// broker");
        checkReadableFile("--mqtt-ca", *ca);
        settings.caFile = *ca;
    }
    if (discovery) {
        const std::string why = prefixProblem(*discovery);
        if (!why.empty()) refuse("--mqtt-discovery", inQuotes(*discovery) + " " + why);
        settings.discoveryPrefix = *discovery;
    }
    return settings;
}

}  // namespace jvc::ptzhost::serve::mqtt
