#include "keep_alive.h"

#include <cerrno>

#ifdef _WIN32
#  include <winsock2.h>
#  include <mstcpip.h>
#else
#  include <netinet/in.h>
#  include <netinet/tcp.h>
#  include <sys/socket.h>
#endif

namespace jvc::ptzhost::serve {

#ifdef _WIN32

// Windows takes the idle time and the interval in one call, in
// milliseconds; it sends 10 probes, which it does not let us change.
boost::system::error_code keepAlive(boost::asio::ip::tcp::socket &socket, const KeepAlive &settings) {
    boost::system::error_code first;
    socket.set_option(boost::asio::socket_base::keep_alive(true), first);
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = static_cast<ULONG>(settings.idle.count() * 1000);
    values.keepaliveinterval = static_cast<ULONG>(settings.interval.count() * 1000);
    DWORD returned = 0;
    if (WSAIoctl(socket.native_handle(), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
                 nullptr, nullptr) != 0 &&
        !first)
        first = boost::system::error_code(WSAGetLastError(), boost::system::system_category());
    return first;
}

#else

namespace {

void setInt(boost::asio::ip::tcp::socket &socket, int level, int name, int value,
            boost::system::error_code &first) {
    const int result = ::setsockopt(socket.native_handle(), level, name, &value, sizeof value);
    if (result != 0 && !first) first = boost::system::error_code(errno, boost::system::system_category());
}

}  // namespace

boost::system::error_code keepAlive(boost::asio::ip::tcp::socket &socket, const KeepAlive &settings) {
    boost::system::error_code first;
    socket.set_option(boost::asio::socket_base::keep_alive(true), first);
#  if defined(TCP_KEEPIDLE)
    setInt(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(settings.idle.count()), first);
#  elif defined(TCP_KEEPALIVE)
    setInt(socket, IPPROTO_TCP, TCP_KEEPALIVE, static_cast<int>(settings.idle.count()), first);
#  endif
#  if defined(TCP_KEEPINTVL)
    setInt(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(settings.interval.count()), first);
#  endif
#  if defined(TCP_KEEPCNT)
    setInt(socket, IPPROTO_TCP, TCP_KEEPCNT, settings.probes, first);
#  endif
#  if defined(TCP_USER_TIMEOUT)
    // Keepalive probes wait while a write is unacknowledged: this bounds
    // that case (a subscriber's events to a peer that has gone).
    setInt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(settings.unacknowledged().count()), first);
#  endif
    return first;
}

#endif

}  // namespace jvc::ptzhost::serve
