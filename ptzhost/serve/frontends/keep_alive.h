// TCP keepalive on an accepted connection: a peer that vanishes without a
// FIN or RST (a cable pulled, a laptop asleep) is declared dead within
// seconds, its reads fail, and what it moved is stopped.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_KEEP_ALIVE_H
#define JVC_PTZHOST_SERVE_FRONTENDS_KEEP_ALIVE_H

#include <chrono>

#include <boost/asio/ip/tcp.hpp>

namespace jvc::ptzhost::serve {

struct KeepAlive {
    std::chrono::seconds idle{10};     // silence before the first probe
    std::chrono::seconds interval{2};  // between probes
    int probes = 3;                    // unanswered probes that end the connection
    // Also the longest a write may go unacknowledged: idle + probes * interval.
    std::chrono::milliseconds unacknowledged() const { return idle + interval * probes; }
};

// Sets the keepalive options (and, where the system has it, the limit for
// unacknowledged writes) on socket. A system without one of them keeps its
// default for it; the error of the first that failed is returned.
boost::system::error_code keepAlive(boost::asio::ip::tcp::socket &socket, const KeepAlive &settings = {});

}  // namespace jvc::ptzhost::serve

#endif
