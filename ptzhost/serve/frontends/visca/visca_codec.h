// VISCA bytes: cutting a stream into messages at the terminator, the
// 8-byte header of VISCA over IP, and the replies a camera sends. No I/O
// and no camera here.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_CODEC_H
#define JVC_PTZHOST_SERVE_FRONTENDS_VISCA_VISCA_CODEC_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace jvc::ptzhost::serve::visca {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kTerminator = 0xFF;
constexpr std::size_t kMaxMessage = 16;  // a longer message is a syntax error
constexpr std::uint8_t kBroadcast = 8;   // destination 8: every camera

// The payload types of the VISCA-over-IP header.
constexpr std::uint16_t kTypeCommand = 0x0100;
constexpr std::uint16_t kTypeInquiry = 0x0110;
constexpr std::uint16_t kTypeReply = 0x0111;
constexpr std::uint16_t kTypeDeviceSetting = 0x0120;
constexpr std::uint16_t kTypeControl = 0x0200;
constexpr std::uint16_t kTypeControlReply = 0x0201;
constexpr std::size_t kHeaderLength = 8;

// Error codes of a VISCA error reply (y0 6z CC FF).
constexpr std::uint8_t kSyntaxError = 0x02;
constexpr std::uint8_t kBufferFull = 0x03;
constexpr std::uint8_t kCancelled = 0x04;
constexpr std::uint8_t kNoSocket = 0x05;
constexpr std::uint8_t kNotExecutable = 0x41;

// Cuts a byte stream (TCP, a serial chain) into messages at 0xFF. A run of
// more than kMaxMessage bytes without a terminator is given out as one
// overlong piece (a syntax error for the caller) and the rest up to the
// next terminator is skipped.
class MessageCutter {
public:
    struct Piece {
        Bytes bytes;            // with its terminator, unless overlong
        bool overlong = false;  // more than kMaxMessage bytes
    };
    // Appends bytes and returns the pieces they complete.
    std::vector<Piece> feed(const std::uint8_t *data, std::size_t size);
    // Bytes waiting for their terminator.
    std::size_t pending() const { return buffer_.size(); }

private:
    Bytes buffer_;
    bool skipping_ = false;
};

// The pieces of one datagram's raw VISCA: each message up to its
// terminator; bytes after the last terminator are a piece of their own
// (without terminator, a syntax error for the caller).
std::vector<Bytes> cutDatagram(const std::uint8_t *data, std::size_t size);

// A datagram in the header form.
struct HeaderPacket {
    std::uint16_t type = 0;
    std::uint32_t sequence = 0;
    Bytes payload;
};

enum class HeaderStatus {
    kOk,
    kTooShort,   // fewer than 8 bytes: no header to answer to
    kBadLength,  // the length field is 0 or disagrees with the datagram
};
struct HeaderParse {
    HeaderStatus status = HeaderStatus::kTooShort;
    HeaderPacket packet;  // type and sequence are read whenever there are 8 bytes
};
HeaderParse parseHeader(const std::uint8_t *data, std::size_t size);

// Whether a datagram is in the header form: its first byte is 0x01 or 0x02
// (a payload type's high byte); raw VISCA starts with 0x8X.
bool looksLikeHeaderForm(const std::uint8_t *data, std::size_t size);

Bytes withHeader(std::uint16_t type, std::uint32_t sequence, const Bytes &payload);

// The first byte of a reply from camera address (1..7) to the controller.
constexpr std::uint8_t replyLead(int address) {
    return static_cast<std::uint8_t>(0x80 | ((address & 0x07) << 4));
}
Bytes ackReply(int address, int socket);         // y0 4z FF
Bytes completionReply(int address, int socket);  // y0 5z FF
// An inquiry's answer: y0 50 DATA... FF.
Bytes inquiryReply(int address, const Bytes &data);
Bytes errorReply(int address, int socket, std::uint8_t code);  // y0 6z CC FF

// The control replies of the header form.
constexpr std::uint8_t kControlReset = 0x01;
constexpr std::uint8_t kControlError = 0x0F;
constexpr std::uint8_t kAbnormalSequence = 0x01;
constexpr std::uint8_t kAbnormalMessage = 0x02;

}  // namespace jvc::ptzhost::serve::visca

#endif
