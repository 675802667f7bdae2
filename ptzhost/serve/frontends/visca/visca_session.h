// One VISCA peer (a UDP address and port, a TCP connection, a serial
// chain): its two command sockets per camera, the sequence numbers of the
// header form, and the replies, as bytes handed to a send function. It
// acts through the camera core and knows no sockets, so the tests drive it
// with bytes and a recording core.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_SESSION_H
#define JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_SESSION_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "fleet.h"
#include "visca_codec.h"
#include "visca_mapper.h"

namespace jvc::ptzhost::serve::visca {

// A camera as this peer sees it: the core's index and its VISCA address
// (1 on IP; its visca_address on a serial chain).
struct ViscaCamera {
    std::size_t index = 0;
    int address = 1;
};

class ViscaSession : public std::enable_shared_from_this<ViscaSession> {
public:
    enum class Transport {
        kIp,     // one camera; replies come from address 1
        kChain,  // cameras by address; replies from their own address
    };
    // One datagram, or one write on a stream.
    using Send = std::function<void(const Bytes &)>;

    static std::shared_ptr<ViscaSession> make(CameraCore &core, ClientId client,
                                              std::vector<ViscaCamera> cameras, Transport transport,
                                              Send send);

    // A UDP datagram: the header form or raw VISCA, told apart by its
    // first byte; answered in the form it came in.
    void datagram(const std::uint8_t *data, std::size_t size);
    // Bytes from a stream (TCP, a serial chain): raw VISCA cut at 0xFF.
    void stream(const std::uint8_t *data, std::size_t size);
    // The peer has gone: nothing is sent any more, completions still due
    // are dropped. The front-end tells the core (CameraCore::leave).
    void close();

    ClientId client() const { return client_; }

private:
    enum class Form { kRaw, kHeader };
    struct Request {
        Form form = Form::kRaw;
        std::uint32_t sequence = 0;
    };
    enum class Group { kNone, kPanTiltZoom, kLensA, kLensB };
    struct Socket {
        bool busy = false;
        std::uint64_t token = 0;
        Group group = Group::kNone;
        Request request;
        bool acknowledged = false;
        std::optional<bool> written;  // OnWire came before the ACK went
    };
    struct CameraState {
        ViscaCamera camera;
        std::array<Socket, 2> sockets;
        std::int32_t pan = 0, tilt = 0, zoom = 0;  // what this peer last set
    };

    ViscaSession(CameraCore &core, ClientId client, std::vector<ViscaCamera> cameras, Transport transport,
                 Send send);

    void header(const std::uint8_t *data, std::size_t size);
    void message(const Bytes &message, const Request &request);
    void onCamera(CameraState &state, const Decoded &decoded, const Request &request);
    void command(CameraState &state, const Decoded &decoded, const Request &request);
    void wired(std::size_t camera, std::size_t socket, std::uint64_t token, bool written);
    void finish(CameraState &state, std::size_t socket, bool written);
    void clearSockets(CameraState &state);
    int freeSocket(const CameraState &state) const;
    CameraState *cameraFor(int destination);
    int replyAddress(const CameraState &state) const;
    void reply(const Bytes &message, const Request &request);
    void control(std::uint8_t a, std::optional<std::uint8_t> b, std::uint32_t sequence);

    CameraCore &core_;
    ClientId client_;
    Transport transport_;
    Send send_;
    std::vector<CameraState> cameras_;
    MessageCutter cutter_;
    std::optional<std::uint32_t> lastSequence_;  // header form; none after RESET
    std::vector<Bytes> lastReplies_;             // what was sent for lastSequence_
    std::uint64_t nextToken_ = 1;
    bool closed_ = false;
};

}  // namespace jvc::ptzhost::serve::visca

#endif
