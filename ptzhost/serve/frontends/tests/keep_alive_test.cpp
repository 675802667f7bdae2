// Keepalive on a real loopback connection, read back with getsockopt.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "keep_alive.h"

namespace jvc::ptzhost::serve {
namespace {

using tcp = boost::asio::ip::tcp;

// A failed getsockopt leaves the initial -1 in the result, a value that matches none of the
// expectations here, and the failure message carries the option's number.
int option(tcp::socket &socket, int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    EXPECT_EQ(getsockopt(socket.native_handle(), level, name, &value, &size), 0) << name;
    return value;
}

TEST(KeepAliveTest, AnAcceptedConnectionDeclaresASilentPeerDeadWithinSeconds) {
    boost::asio::io_context io;
    // Port 0 lets the kernel pick a free port, which the client then learns from local_endpoint.
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io);
    // One thread is enough: the kernel completes the handshake from the listen backlog, so connect
    // returns before accept is called.
    client.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();
    // The option is off on a fresh connection, so the 1 expected below can come from keepAlive and
    // not from a system default.
    ASSERT_EQ(option(accepted, SOL_SOCKET, SO_KEEPALIVE), 0);

    // The result is an error that tests false on success.
    EXPECT_FALSE(keepAlive(accepted));
    struct Case {
        const char *name;
        int level;
        int option;
        int value;
    };
    // The user timeout follows from the other three: 10 s idle + 3 probes * 2 s = 16 s, given in
    // milliseconds.
    const Case cases[] = {
        {"SO_KEEPALIVE", SOL_SOCKET, SO_KEEPALIVE, 1},
        {"TCP_KEEPIDLE (s)", IPPROTO_TCP, TCP_KEEPIDLE, 10},
        {"TCP_KEEPINTVL (s)", IPPROTO_TCP, TCP_KEEPINTVL, 2},
        {"TCP_KEEPCNT", IPPROTO_TCP, TCP_KEEPCNT, 3},
        {"TCP_USER_TIMEOUT (ms)", IPPROTO_TCP, TCP_USER_TIMEOUT, 16000},
    };
    for (const Case &c : cases) EXPECT_EQ(option(accepted, c.level, c.option), c.value) << c.name;
}

TEST(KeepAliveTest, OtherTimersAreTakenAsGiven) {
    boost::asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket client(io);
    client.connect(acceptor.local_endpoint());
    tcp::socket accepted = acceptor.accept();
    KeepAlive settings;
    settings.idle = std::chrono::seconds(30);
    settings.interval = std::chrono::seconds(5);
    settings.probes = 4;
    EXPECT_FALSE(keepAlive(accepted, settings));
    EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_KEEPCNT), 4);
    // This one is derived, not set above: 30 s + 4 * 5 s = 50 s.
    EXPECT_EQ(option(accepted, IPPROTO_TCP, TCP_USER_TIMEOUT), 50000);
}

TEST(KeepAliveTest, ASocketNotOpenGivesAnErrorAndNoCrash) {
    boost::asio::io_context io;
    // Constructed without a protocol, the socket has no open descriptor for an option to be set
    // on.
    tcp::socket never(io);
    EXPECT_TRUE(keepAlive(never));
}

}  // namespace
}  // namespace jvc::ptzhost::serve
