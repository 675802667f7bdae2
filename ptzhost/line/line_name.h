// What --line names: a local device or a converter on the network.
#ifndef JVC_PTZHOST_LINE_NAME_H
#define JVC_PTZHOST_LINE_NAME_H

#include <cstdint>
#include <string>
#include <string_view>

namespace jvc::ptzhost {

enum class LineKind {
    kDevice,   // /dev/ttyUSB0, COM3
    kTcp,      // tcp://HOST:PORT, raw bytes
    kRfc2217,  // rfc2217://HOST:PORT, Telnet with the COM-PORT-OPTION
    kUdp,      // udp://HOST:PORT, one datagram per frame
};

struct LineName {
    LineKind kind = LineKind::kDevice;
    std::string device;  // kDevice
    std::string host;    // the network kinds, without the brackets of [::1]
    std::uint16_t port = 0;
};

// The forms --line accepts, for messages.
extern const char *const kLineForms;

// Reads a line name. Throws UsageError naming the text, what is wrong and
// the accepted forms.
LineName parseLineName(std::string_view text);

}  // namespace jvc::ptzhost

#endif
