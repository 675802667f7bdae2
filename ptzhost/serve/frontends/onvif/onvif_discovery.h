// WS-Discovery for the ONVIF front-end (--onvif-discovery ADDRESS): the
// device answers Probe on UDP 3702, multicast 239.255.255.250, on the
// interface with that IPv4 address, and says Hello when it starts and Bye
// when it ends. The messages are built and read here; the socket is the
// front-end's.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_DISCOVERY_H
#define JVC_PTZHOST_SERVE_FRONTENDS_ONVIF_ONVIF_DISCOVERY_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jvc::ptzhost::serve::onvif {

constexpr std::uint16_t kDiscoveryPort = 3702;
constexpr const char *kDiscoveryGroup = "239.255.255.250";
// Probes longer than this are passed over.
constexpr std::size_t kMaxProbe = 8192;
// Answers at most this many probes a second.
constexpr int kMaxProbeMatchesPerSecond = 20;

// Who the device is in its messages.
struct DiscoveryIdentity {
    std::string endpoint;  // "urn:uuid:..."
    std::vector<std::string> scopes;
    std::string xaddr;           // "http://192.0.2.1:8899/onvif/device_service"
    std::uint64_t instance = 1;  // AppSequence's InstanceId: serve's start
};

// A stable endpoint address for an address and port: the same device
// after a restart.
std::string endpointFor(const std::string &address, std::uint16_t port);

// The ProbeMatches answer to a probe, or nothing when the bytes are no
// Probe, or the Probe asks for types or scopes this device does not have.
std::optional<std::string> probeMatches(const std::string &probe, const DiscoveryIdentity &identity,
                                        const std::string &messageId, std::uint64_t messageNumber);
std::string helloMessage(const DiscoveryIdentity &identity, const std::string &messageId,
                         std::uint64_t messageNumber);
std::string byeMessage(const DiscoveryIdentity &identity, const std::string &messageId,
                       std::uint64_t messageNumber);

}  // namespace jvc::ptzhost::serve::onvif

#endif
