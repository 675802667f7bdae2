#include "keep_alive.h"

#include <cerrno>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace jvc::ptzhost::serve {

namespace {

void setInt(boost::asio::ip::tcp::socket &socket, int level, int name, int value,
            boost::system::error_code &first) {
    const int result = ::setsockopt(socket.native_handle(), level, name, reinterpret_cast<const char *>(&value),
                                    static_cast<socklen_t>(sizeof value));
#ifdef _WIN32
    if (result != 0 && !first) first = boost::system::error_code(WSAGetLastError(), boost::system::system_category());
#else
    if (result != 0 && !first) first = boost::system::error_code(errno, boost::system::system_category());
#endif
}

}  // namespace

boost::system::error_code keepAlive(boost::asio::ip::tcp::socket &socket, const KeepAlive &settings) {
    boost::system::error_code first;
    socket.set_option(boost::asio::socket_base::keep_alive(true), first);
#if defined(TCP_KEEPIDLE)
    setInt(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(settings.idle.count()), first);
#elif defined(TCP_KEEPALIVE)
    setInt(socket, IPPROTO_TCP, TCP_KEEPALIVE, static_cast<int>(settings.idle.count()), first);
#endif
#if defined(TCP_KEEPINTVL)
    setInt(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(settings.interval.count()), first);
#endif
#if defined(TCP_KEEPCNT)
    setInt(socket, IPPROTO_TCP, TCP_KEEPCNT, settings.probes, first);
#endif
#if defined(TCP_USER_TIMEOUT)
    // Keepalive probes wait while a write is unacknowledged: this bounds
    // that case (a subscriber's events to a peer that has gone).
    setInt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(settings.unacknowledged().count()), first);
#endif
    return first;
}

}  // namespace jvc::ptzhost::serve
