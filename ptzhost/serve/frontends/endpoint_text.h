// Addresses as serve prints them: 127.0.0.1:4500, [::1]:4500.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_ENDPOINT_TEXT_H
#define JVC_PTZHOST_SERVE_FRONTENDS_ENDPOINT_TEXT_H

#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "serve_config.h"

namespace jvc::ptzhost::serve {

inline std::string endpointText(const boost::asio::ip::tcp::endpoint &endpoint) {
    const boost::asio::ip::address address = endpoint.address();
    const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
    return host + ":" + std::to_string(endpoint.port());
}

// A listening TCP socket on endpoint. Throws HostError "cannot listen for
// the WHAT on HOST:PORT: why".
std::unique_ptr<boost::asio::ip::tcp::acceptor> listenOn(boost::asio::io_context &io, const Endpoint &endpoint,
                                                         const std::string &what);

}  // namespace jvc::ptzhost::serve

#endif
