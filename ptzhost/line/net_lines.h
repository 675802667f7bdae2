// Lines to a converter on the network: raw TCP (a device server's raw
// mode, ser2net's raw accepter), RFC 2217 over TCP (the client sets the
// line) and UDP (one datagram per frame).
#ifndef JVC_PTZHOST_NET_LINES_H
#define JVC_PTZHOST_NET_LINES_H

#include <memory>

#include "line_name.h"
#include "serial_line.h"

namespace jvc::ptzhost {

struct NetOptions {
    LineName name;          // one of the network kinds
    std::string text;       // the name as given, for messages
    LineSettings settings;  // paces every kind; RFC 2217 also asks them of the server
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int writeTimeoutMs = kDefaultWriteTimeoutMs;
};

// Connects (TCP_NODELAY on TCP) and, for RFC 2217, has the server confirm
// the settings, all within the connect timeout. Throws HostError with a
// message naming the line.
std::unique_ptr<Line> openNetLine(const NetOptions &options);

}  // namespace jvc::ptzhost

#endif
