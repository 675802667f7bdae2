/*
 * Opens a listening TCP socket in steps that share one error code: the first failure skips the
 * remaining steps and ends in a single HostError.
 */
#include "endpoint_text.h"

#include "errors.h"

namespace jvc::ptzhost::serve {

std::unique_ptr<boost::asio::ip::tcp::acceptor> listenOn(boost::asio::io_context &io, const Endpoint &endpoint,
                                                         const std::string &what) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    boost::system::error_code error;
    // Host must be a numeric address, since make_address does no name lookup.
    const tcp::endpoint where(asio::ip::make_address(endpoint.host, error), endpoint.port);
    auto acceptor = std::make_unique<tcp::acceptor>(io);
    if (!error) acceptor->open(where.protocol(), error);
    // Address reuse has to be set before bind to have an effect on it.
    if (!error) acceptor->set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor->bind(where, error);
    if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error)
        throw HostError("cannot listen for the " + what + " on " + endpointText(where) + ": " + error.message());
    return acceptor;
}

}  // namespace jvc::ptzhost::serve
