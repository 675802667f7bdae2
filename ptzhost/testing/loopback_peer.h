// The far side of a network line for the runs of ptzhost and serve: a
// socket of the test on 127.0.0.0/8, on a port the system picks, TCP (a
// converter's raw or RFC 2217 port) or UDP. A TCP peer takes the
// connection the program makes, reads what comes on it, and can go away
// and come back on the same port, as a converter switched off and on.
#ifndef JVC_PTZHOST_TESTING_LOOPBACK_PEER_H
#define JVC_PTZHOST_TESTING_LOOPBACK_PEER_H

#include <sys/socket.h>

#include <cstddef>
#include <string>

#include "pseudo_terminal.h"  // Bytes

namespace jvc_test {

class LoopbackPeer {
public:
    // type: SOCK_STREAM or SOCK_DGRAM; backlog: the TCP accept queue (0
    // leaves a connect that finds it full hanging). port() is 0 when the
    // socket could not be made.
    explicit LoopbackPeer(int type = SOCK_STREAM, int backlog = 4, const char *host = "127.0.0.1");
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer &) = delete;
    LoopbackPeer &operator=(const LoopbackPeer &) = delete;

    int port() const { return port_; }
    int fd() const { return fd_; }

    // The connection the program made, taken within timeoutMs; -1 when
    // none came.
    int accepted(int timeoutMs);
    void closeClient();

    // What arrives within timeoutMs on the connection (taken first when
    // not yet), at most count bytes.
    Bytes read(std::size_t count, int timeoutMs);

    // Sends byte after byte of fill on the connection (taken first when not
    // yet) as fast as the program takes them, until it closes the
    // connection or timeoutMs have passed; what the program sends meanwhile
    // goes to heard. The count of bytes sent.
    std::size_t flood(std::uint8_t fill, int timeoutMs, Bytes &heard);

    // Closes the connection and stops listening; comeBack() listens again
    // on the same port, false when it cannot.
    void goAway();
    bool comeBack();

private:
    bool open(int port);

    int type_;
    int backlog_;
    std::string host_;
    int fd_ = -1;
    int client_ = -1;
    int port_ = 0;
};

}  // namespace jvc_test

#endif
