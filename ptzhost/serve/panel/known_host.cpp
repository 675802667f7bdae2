/*
 * Decides whether a Host header names this server by comparing it, in lower case, with each
 * accepted name and the listening port.
 */
#include "known_host.h"

#include <cctype>

#include "endpoint_text.h"

namespace jvc::ptzhost::serve {

bool knownHost(const std::string &host, const boost::asio::ip::tcp::endpoint &local, bool tokenSet) {
    if (tokenSet) return true;
    std::string given;
    for (char c : host) given += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string port = std::to_string(local.port());
    const std::string listened = endpointText(local);
    // The cut is at the last colon because an IPv6 address has colons of its own: [::1]:8080 gives
    // [::1].
    const std::string listenedHost = listened.substr(0, listened.rfind(':'));
    for (const std::string &name :
         {std::string("localhost"), std::string("127.0.0.1"), std::string("[::1]"), listenedHost}) {
        if (given == name + ":" + port) return true;
        if (local.port() == 80 && given == name) return true;
    }
    return false;
}

}  // namespace jvc::ptzhost::serve
