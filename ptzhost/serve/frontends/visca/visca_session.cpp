/*
 * Turns the bytes of one VISCA peer into calls on the camera core and sends back the answers.
 * datagram and stream cut the input into messages, with the header form passing a sequence check
 * first; message picks the camera, onCamera answers what needs no drive, and command drives. A
 * command holds a socket until the core reports its write to wired, which finds the socket again
 * by camera, slot and token. The ACK has to leave before the completion, so a report that comes
 * early is parked in the socket until the ACK has gone.
 */
#include "visca_session.h"

#include <utility>

namespace jvc::ptzhost::serve::visca {

// The constructor is private, so make_shared cannot reach it. A shared_ptr must own the session:
// command uses weak_from_this, which stays empty without such an owner, and the core's reports
// would then be lost.
std::shared_ptr<ViscaSession> ViscaSession::make(CameraCore &core, ClientId client,
                                                 std::vector<ViscaCamera> cameras, Transport transport,
                                                 Send send) {
    return std::shared_ptr<ViscaSession>(
        new ViscaSession(core, client, std::move(cameras), transport, std::move(send)));
}

// cameras must not be empty, because cameras_.front() is taken without a check below. The vector
// keeps its size afterwards, so the positions handed to the core's callbacks stay good.
ViscaSession::ViscaSession(CameraCore &core, ClientId client, std::vector<ViscaCamera> cameras,
                           Transport transport, Send send)
    : core_(core), client_(client), transport_(transport), send_(std::move(send)) {
    for (const ViscaCamera &camera : cameras) {
        CameraState state;
        state.camera = camera;
        cameras_.push_back(state);
    }
}

void ViscaSession::datagram(const std::uint8_t *data, std::size_t size) {
    if (closed_) return;
    if (looksLikeHeaderForm(data, size)) {
        header(data, size);
        return;
    }
    // An empty datagram names no camera, so the error comes from address 1 with socket 0.
    if (size == 0) {
        reply(errorReply(1, 0, kSyntaxError), Request{});
        return;
    }
    for (const Bytes &piece : cutDatagram(data, size)) message(piece, Request{});
}

void ViscaSession::stream(const std::uint8_t *data, std::size_t size) {
    if (closed_) return;
    // The cutter lives as long as the session, so a message split over two reads can be put
    // together.
    for (const MessageCutter::Piece &piece : cutter_.feed(data, size)) {
        if (piece.overlong) {
            // The low four bits of the first byte are the destination: 0x83 gives 3. On a chain
            // without a camera 3, the first camera answers for it.
            const CameraState *state = cameraFor(piece.bytes.empty() ? 0 : piece.bytes[0] & 0x0F);
            reply(errorReply(state ? replyAddress(*state) : replyAddress(cameras_.front()), 0, kSyntaxError),
                  Request{});
            continue;
        }
        message(piece.bytes, Request{});
    }
}

// Nothing is stopped at the camera here. With the sockets cleared and closed_ set, a report that
// still comes in finds nothing to answer.
void ViscaSession::close() {
    closed_ = true;
    for (CameraState &state : cameras_) clearSockets(state);
}

void ViscaSession::control(std::uint8_t a, std::optional<std::uint8_t> b, std::uint32_t sequence) {
    Bytes payload{a};
    if (b) payload.push_back(*b);
    // Sent past reply, so control answers are not kept in lastReplies_ for a retry.
    send_(withHeader(kTypeControlReply, sequence, payload));
}

void ViscaSession::header(const std::uint8_t *data, std::size_t size) {
    const HeaderParse parse = parseHeader(data, size);
    const std::uint32_t sequence = parse.packet.sequence;
    if (parse.status != HeaderStatus::kOk) {
        control(kControlError, kAbnormalMessage, sequence);
        return;
    }
    const HeaderPacket &packet = parse.packet;
    if (packet.type == kTypeControl) {
        // Control packets are handled before the sequence check, so a reset gets through whatever
        // its number. With lastSequence_ empty, the next command may carry any number.
        if (packet.payload.size() == 1 && packet.payload[0] == kControlReset) {
            lastSequence_.reset();
            lastReplies_.clear();
            control(kControlReset, std::nullopt, sequence);
        } else {
            control(kControlError, kAbnormalMessage, sequence);
        }
        return;
    }
    if (packet.type != kTypeCommand && packet.type != kTypeInquiry && packet.type != kTypeDeviceSetting) {
        control(kControlError, kAbnormalMessage, sequence);
        return;
    }
    if (lastSequence_) {
        if (sequence == *lastSequence_) {
            // A retry: what was answered is answered again, nothing is done twice.
            const std::vector<Bytes> replies = lastReplies_;
            // Only what has been sent so far is repeated: if the completion is still due, the
            // retry gets the ACK alone and the completion follows later through reply.
            for (const Bytes &sent : replies) send_(sent);
            return;
        }
        // Behind the last one (counting round the 32-bit wrap): out of order.
        if (static_cast<std::uint32_t>(*lastSequence_ - sequence) < 0x80000000u) {
            // Last 5 and now 3 differ by 2, so 3 is refused. Last 0xFFFFFFFF and now 0 differ by
            // 0xFFFFFFFF, which is past the half, so 0 counts as newer.
            control(kControlError, kAbnormalSequence, sequence);
            return;
        }
    }
    // Set before the message is handled, since reply records only answers that carry this number.
    lastSequence_ = sequence;
    lastReplies_.clear();
    const Request request{Form::kHeader, sequence};
    const std::vector<Bytes> pieces = cutDatagram(packet.payload.data(), packet.payload.size());
    // A header packet holds exactly one message; with none or several, nothing is carried out and
    // a single error goes back.
    if (pieces.size() != 1 || packet.payload.size() > kMaxMessage) {
        reply(errorReply(1, 0, kSyntaxError), request);
        return;
    }
    message(pieces.front(), request);
}

// On IP the destination is ignored, so null comes back only on a chain.
ViscaSession::CameraState *ViscaSession::cameraFor(int destination) {
    if (transport_ == Transport::kIp) return &cameras_.front();
    for (CameraState &state : cameras_) {
        if (state.camera.address == destination) return &state;
    }
    return nullptr;
}

int ViscaSession::replyAddress(const CameraState &state) const {
    return transport_ == Transport::kIp ? 1 : state.camera.address;
}

void ViscaSession::reply(const Bytes &message, const Request &request) {
    if (closed_) return;
    if (request.form == Form::kRaw) {
        send_(message);
        return;
    }
    Bytes datagram = withHeader(kTypeReply, request.sequence, message);
    // A completion for sequence 7 that comes after 8 was accepted is still sent with number 7, but
    // not recorded, so a retry of 8 does not repeat it.
    if (lastSequence_ && *lastSequence_ == request.sequence) lastReplies_.push_back(datagram);
    send_(datagram);
}

void ViscaSession::message(const Bytes &bytes, const Request &request) {
    const Decoded decoded = decodeMessage(bytes);
    if (decoded.what == What::kSyntaxError) {
        const CameraState *state = cameraFor(decoded.destination);
        reply(errorReply(replyAddress(state ? *state : cameras_.front()), 0, kSyntaxError), request);
        return;
    }
    // Must come before cameraFor, which looks for one camera by address. On IP, other broadcast
    // messages go on to the single camera.
    if (decoded.destination == kBroadcast) {
        if (decoded.what == What::kIfClear) {
            for (CameraState &state : cameras_) clearSockets(state);
            reply(Bytes{0x88, 0x01, 0x00, 0x01, kTerminator}, request);
            return;
        }
        if (decoded.what == What::kAddressSet) {
            // Each camera of the chain takes the address it is handed and
            // hands on the next one.
            const int next = decoded.address + static_cast<int>(cameras_.size());
            // With address 1 handed in and three cameras, the reply carries 4. The addresses in
            // cameras_ stay as configured.
            reply(Bytes{0x88, 0x30, static_cast<std::uint8_t>(next), kTerminator}, request);
            return;
        }
        if (transport_ == Transport::kChain) {
            // Other commands to every camera of a chain are not carried out.
            reply(errorReply(replyAddress(cameras_.front()), 0, kNotExecutable), request);
            return;
        }
    }
    CameraState *state = cameraFor(decoded.destination);
    if (state == nullptr) {
        // No camera of ours at that address: the message goes round the
        // chain and back to the controller, as it would past real cameras.
        reply(bytes, request);
        return;
    }
    onCamera(*state, decoded, request);
}

// Sockets are numbered from 1 as in the replies, so 0 is free to mean that both are busy.
int ViscaSession::freeSocket(const CameraState &state) const {
    for (std::size_t i = 0; i < state.sockets.size(); ++i) {
        if (!state.sockets[i].busy) return static_cast<int>(i) + 1;
    }
    return 0;
}

// The commands themselves are not undone; their later reports are dropped by wired because the
// socket is no longer busy.
void ViscaSession::clearSockets(CameraState &state) {
    for (Socket &socket : state.sockets) socket = Socket{};
}

void ViscaSession::onCamera(CameraState &state, const Decoded &decoded, const Request &request) {
    const int address = replyAddress(state);
    switch (decoded.what) {
    case What::kIfClear:
        clearSockets(state);
        reply(inquiryReply(address, {}), request);
        return;
    // Cancelling ends the wait for an answer and does not reach the core, so a drive already
    // handed over stands. The range check guards the array index.
    case What::kCancel: {
        const int socket = decoded.socket;
        if (socket >= 1 && socket <= 2 && state.sockets[static_cast<std::size_t>(socket - 1)].busy) {
            state.sockets[static_cast<std::size_t>(socket - 1)] = Socket{};
            reply(errorReply(address, socket, kCancelled), request);
        } else {
            reply(errorReply(address, socket, kNoSocket), request);
        }
        return;
    }
    case What::kInquiry: reply(inquiryReply(address, decoded.data), request); return;
    case What::kNotExecutable:
    case What::kAccepted: {
        if (decoded.inquiry) {
            reply(errorReply(address, 0, kNotExecutable), request);
            return;
        }
        // An accepted command has no effect at the camera. The socket is borrowed for its number
        // and never marked busy, as both replies go out at once.
        const int socket = freeSocket(state);
        if (socket == 0) {
            reply(errorReply(address, 0, kBufferFull), request);
        } else if (decoded.what == What::kNotExecutable) {
            // Taken on a socket, then found not executable: controllers
            // that pair ACKs with what they sent stay in step.
            reply(ackReply(address, socket), request);
            reply(errorReply(address, socket, kNotExecutable), request);
        } else {
            reply(ackReply(address, socket), request);
            reply(completionReply(address, socket), request);
        }
        return;
    }
    case What::kAddressSet:  // only to the broadcast address, answered above
    case What::kSyntaxError: reply(errorReply(address, 0, kSyntaxError), request); return;
    case What::kPanTilt:
    case What::kZoom:
    case What::kLens:
    case What::kPreset: command(state, decoded, request); return;
    }
}

void ViscaSession::command(CameraState &state, const Decoded &decoded, const Request &request) {
    const int address = replyAddress(state);
    const std::size_t index = state.camera.index;
    Intent intent;
    Group group = Group::kNone;
    bool stop = false;
    // What this peer set before counts only while the motion is still its own.
    const bool owned = core_.owner(index, Motion::kPanTiltZoom) == client_;
    // One drive carries all three axes. With zoom 3 held, a pan of 5 is sent as (5, 0, 3) while
    // this peer owns the motion, and as (5, 0, 0) once another has taken it.
    std::int32_t pan = owned ? state.pan : 0, tilt = owned ? state.tilt : 0, zoom = owned ? state.zoom : 0;
    switch (decoded.what) {
    case What::kPanTilt:
        pan = decoded.pan;
        tilt = decoded.tilt;
        break;
    case What::kZoom: zoom = decoded.zoom; break;
    default: break;
    }
    if (decoded.what == What::kPanTilt || decoded.what == What::kZoom) {
        intent = driveIntent(pan, tilt, zoom);
        group = Group::kPanTiltZoom;
        stop = pan == 0 && tilt == 0 && zoom == 0;
    } else if (decoded.what == What::kLens) {
        intent = lensIntent(decoded.lens, decoded.value, decoded.holdFor);
        group = decoded.lens == Lens::kA ? Group::kLensA : Group::kLensB;
        stop = decoded.value == 0;
    } else {
        // A preset keeps Group::kNone, so it supersedes no waiting drive and no later drive
        // supersedes it.
        intent = presetIntent(decoded.presetKind, decoded.preset);
    }
    // The driver starts a zoom only on a call after pan and tilt were at
    // rest: a pan-tilt stop while this peer's zoom is held is followed by
    // that call, so the zoom goes on as on a VISCA camera.
    const bool zoomWaits = group == Group::kPanTiltZoom && owned && pan == 0 && tilt == 0 && zoom != 0 &&
                           (state.pan != 0 || state.tilt != 0);
    // Called only once the core has taken the intent, so a refused drive leaves the old speeds.
    // zoomWaits is worked out earlier because this overwrites the speeds it compares.
    const auto remember = [&] {
        if (group == Group::kPanTiltZoom) {
            state.pan = pan;
            state.tilt = tilt;
            state.zoom = zoom;
        }
    };

    // A newer drive of the same motion supersedes the one still waiting:
    // that one is complete, the camera does what the newer one says.
    if (group != Group::kNone) {
        // Runs before freeSocket so that a quick row of drives does not fill both sockets. Sockets
        // without an ACK are passed over, since their completion would go out first.
        for (std::size_t i = 0; i < state.sockets.size(); ++i) {
            Socket &socket = state.sockets[i];
            if (socket.busy && socket.group == group && socket.acknowledged) finish(state, i, true);
        }
    }
    const int number = freeSocket(state);
    if (number == 0) {
        // A stop is carried out all the same: a controller that retries it
        // stops twice, which is harmless; one that does not still stops.
        if (stop && core_.act(client_, index, intent)) remember();
        reply(errorReply(address, 0, kBufferFull), request);
        return;
    }
    const std::size_t slot = static_cast<std::size_t>(number - 1);
    // Tells this use of the slot from later ones: a report for a cancelled command finds another
    // token and is dropped.
    const std::uint64_t token = nextToken_++;
    Socket &socket = state.sockets[slot];
    socket = Socket{};
    socket.busy = true;
    socket.token = token;
    socket.group = group;
    socket.request = request;
    // The callback holds a position and a weak pointer, so it neither keeps the session alive nor
    // touches it after its end. The socket is filled in before act because the callback may run
    // inside it.
    const std::size_t position = static_cast<std::size_t>(&state - cameras_.data());
    const std::weak_ptr<ViscaSession> weak = weak_from_this();
    const Outcome outcome = core_.act(client_, index, intent, [weak, position, slot, token](bool written) {
        if (const std::shared_ptr<ViscaSession> self = weak.lock())
            self->wired(position, slot, token, written);
    });
    if (!outcome) {
        state.sockets[slot] = Socket{};
        reply(ackReply(address, number), request);
        reply(errorReply(address, number, kNotExecutable), request);
        return;
    }
    remember();
    // From (5, 0, 3), a pan-tilt stop sends (0, 0, 3) twice. The second call has no callback, as
    // the socket's completion hangs on the first.
    if (zoomWaits) core_.act(client_, index, intent);
    // The core may have called back already (nothing to send); the ACK
    // still goes first.
    Socket &after = state.sockets[slot];
    // If the socket was cleared or reused while act ran, this command is owed no answer.
    if (!after.busy || after.token != token) return;
    after.acknowledged = true;
    reply(ackReply(address, number), request);
    if (after.written) finish(state, slot, *after.written);
}

void ViscaSession::wired(std::size_t camera, std::size_t slot, std::uint64_t token, bool written) {
    if (closed_ || camera >= cameras_.size()) return;
    CameraState &state = cameras_[camera];
    Socket &socket = state.sockets[slot];
    if (!socket.busy || socket.token != token) return;
    if (!socket.acknowledged) {
        socket.written = written;
        return;
    }
    finish(state, slot, written);
}

void ViscaSession::finish(CameraState &state, std::size_t slot, bool written) {
    const int address = replyAddress(state);
    const int number = static_cast<int>(slot) + 1;
    // The request is copied out before the slot is cleared, and the slot is freed before the reply
    // goes out.
    const Request request = state.sockets[slot].request;
    state.sockets[slot] = Socket{};
    reply(written ? completionReply(address, number) : errorReply(address, number, kNotExecutable), request);
}

}  // namespace jvc::ptzhost::serve::visca
