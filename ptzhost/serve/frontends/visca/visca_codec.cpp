/*
 * Turns received bytes into VISCA messages and builds the bytes that go back. A stream goes
 * through MessageCutter, which carries an unfinished message over from one call to the next, while
 * a datagram is cut in one go with no state kept. parseHeader and withHeader mirror each other
 * around the 8-byte header, whose numbers are big-endian. The reply builders give bare messages
 * that withHeader can wrap.
 */
#include "visca_codec.h"

namespace jvc::ptzhost::serve::visca {

std::vector<MessageCutter::Piece> MessageCutter::feed(const std::uint8_t *data, std::size_t size) {
    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t byte = data[i];
        if (skipping_) {
            // The terminator that ends an overlong run is swallowed too, so the run yields one
            // piece and the next byte starts a fresh message.
            if (byte == kTerminator) skipping_ = false;
            continue;
        }
        // The terminator counts toward the limit: fifteen bytes and 0xFF pass as a whole message,
        // while a sixteenth byte other than 0xFF makes the piece overlong.
        buffer_.push_back(byte);
        if (byte == kTerminator) {
            pieces.push_back(Piece{std::move(buffer_), false});
            // A moved-from vector has no guaranteed contents, so it is cleared before the next
            // message starts.
            buffer_.clear();
        } else if (buffer_.size() >= kMaxMessage) {
            // Sixteen bytes and still no terminator: the message is over
            // long whatever follows.
            pieces.push_back(Piece{std::move(buffer_), true});
            buffer_.clear();
            skipping_ = true;
        }
    }
    return pieces;
}

std::vector<Bytes> cutDatagram(const std::uint8_t *data, std::size_t size) {
    std::vector<Bytes> pieces;
    Bytes current;
    for (std::size_t i = 0; i < size; ++i) {
        current.push_back(data[i]);
        if (data[i] == kTerminator) {
            pieces.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

bool looksLikeHeaderForm(const std::uint8_t *data, std::size_t size) {
    return size > 0 && (data[0] == 0x01 || data[0] == 0x02);
}

HeaderParse parseHeader(const std::uint8_t *data, std::size_t size) {
    HeaderParse parse;
    if (size < kHeaderLength) return parse;
    parse.packet.type = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
    const std::size_t length = static_cast<std::size_t>((data[2] << 8) | data[3]);
    parse.packet.sequence = (static_cast<std::uint32_t>(data[4]) << 24) |
                            (static_cast<std::uint32_t>(data[5]) << 16) |
                            (static_cast<std::uint32_t>(data[6]) << 8) | static_cast<std::uint32_t>(data[7]);
    // Type and sequence are already filled in here, so a caller can answer a bad length with the
    // right sequence. A 14-byte datagram must carry length 6.
    if (length == 0 || length != size - kHeaderLength) {
        parse.status = HeaderStatus::kBadLength;
        return parse;
    }
    parse.packet.payload.assign(data + kHeaderLength, data + size);
    parse.status = HeaderStatus::kOk;
    return parse;
}

Bytes withHeader(std::uint16_t type, std::uint32_t sequence, const Bytes &payload) {
    Bytes out;
    out.reserve(kHeaderLength + payload.size());
    out.push_back(static_cast<std::uint8_t>(type >> 8));
    out.push_back(static_cast<std::uint8_t>(type & 0xFF));
    out.push_back(static_cast<std::uint8_t>((payload.size() >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(sequence >> 24));
    out.push_back(static_cast<std::uint8_t>((sequence >> 16) & 0xFF));
    out.push_back(static_cast<std::uint8_t>((sequence >> 8) & 0xFF));
    out.push_back(static_cast<std::uint8_t>(sequence & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

Bytes ackReply(int address, int socket) {
    // Address 1 and socket 2 give 90 42 FF.
    return {replyLead(address), static_cast<std::uint8_t>(0x40 | (socket & 0x0F)), kTerminator};
}

Bytes completionReply(int address, int socket) {
    return {replyLead(address), static_cast<std::uint8_t>(0x50 | (socket & 0x0F)), kTerminator};
}

Bytes inquiryReply(int address, const Bytes &data) {
    Bytes out;
    out.reserve(data.size() + 3);
    out.push_back(replyLead(address));
    out.push_back(0x50);
    // The data goes out unescaped, so it must not contain 0xFF, which would end the reply early.
    for (const std::uint8_t byte : data) out.push_back(byte);
    out.push_back(kTerminator);
    return out;
}

Bytes errorReply(int address, int socket, std::uint8_t code) {
    return {replyLead(address), static_cast<std::uint8_t>(0x60 | (socket & 0x0F)), code, kTerminator};
}

}  // namespace jvc::ptzhost::serve::visca
