// The Host header of a request to the web panel, against DNS rebinding: a
// page of another site whose name is made to point at 127.0.0.1 sends its
// own name as Host, which the panel does not answer.
#ifndef JVC_PTZHOST_SERVE_PANEL_KNOWN_HOST_H
#define JVC_PTZHOST_SERVE_PANEL_KNOWN_HOST_H

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace jvc::ptzhost::serve {

// Whether host names this server as its users reach it: localhost,
// 127.0.0.1 or [::1], or the address it listens on, each with its port (or
// without one when the port is 80); names in any case. With a token every
// name is taken: the token is the guard then, and a server beyond loopback
// is reached by names it cannot know.
bool knownHost(const std::string &host, const boost::asio::ip::tcp::endpoint &local, bool tokenSet);

}  // namespace jvc::ptzhost::serve

#endif
