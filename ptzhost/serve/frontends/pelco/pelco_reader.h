// Pelco frames out of a byte stream: Pelco-D and Pelco-P, mixed on one
// input as a shared RS-485 bus or a recorder may carry them. No I/O here:
// the front-end hands over what it read, the reader hands back whole frames
// whose form and checksum hold.
//
//   Pelco-D, 7 bytes: FF ADDR CMD1 CMD2 DATA1 DATA2 SUM
//            SUM = ADDR + CMD1 + CMD2 + DATA1 + DATA2, modulo 256
//   Pelco-P, 8 bytes: A0 ADDR DATA1 DATA2 DATA3 DATA4 AF XOR
//            XOR = the exclusive-or of the seven bytes before it, A0 and AF
//            included
//
// A byte that does not start a frame of either form, and the first byte of
// a frame whose checksum is wrong, are skipped and counted; the reader then
// looks for the next start byte, so a frame right after garbage or after a
// cut frame is found. Two FF in a row are read as a stray sync byte and the
// frame that follows: a Pelco-D frame never has address FF.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_READER_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_PELCO_READER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace jvc::ptzhost::serve::pelco {

enum class Protocol { kD, kP };

constexpr std::uint8_t kSyncD = 0xFF;
constexpr std::uint8_t kStartP = 0xA0;
constexpr std::uint8_t kEndP = 0xAF;
constexpr std::size_t kLengthD = 7;
constexpr std::size_t kLengthP = 8;

// One frame whose checksum held, without its start, end and checksum bytes.
// Pelco-D: body = CMD1 CMD2 DATA1 DATA2; Pelco-P: body = DATA1..DATA4.
struct Frame {
    Protocol protocol = Protocol::kD;
    std::uint8_t address = 0;  // the byte as sent (Pelco-P counts from 0)
    std::array<std::uint8_t, 4> body{};
    bool operator==(const Frame &other) const {
        return protocol == other.protocol && address == other.address && body == other.body;
    }
};

struct ReaderCounts {
    std::uint64_t frames = 0;        // whole frames handed back
    std::uint64_t skippedBytes = 0;  // bytes that were not part of one
    std::uint64_t badChecksums = 0;  // frames of the right form with a wrong checksum
};

class Reader {
public:
    // Appends the frames that bytes complete to out. A frame cut at the end
    // waits for the next call.
    void feed(const std::uint8_t *bytes, std::size_t length, std::vector<Frame> &out);
    std::vector<Frame> feed(const std::vector<std::uint8_t> &bytes) {
        std::vector<Frame> out;
        feed(bytes.data(), bytes.size(), out);
        return out;
    }

    const ReaderCounts &counts() const { return counts_; }
    // Bytes waiting for the rest of a frame.
    std::size_t pending() const { return pending_.size(); }

private:
    std::vector<std::uint8_t> pending_;
    ReaderCounts counts_;
};

}  // namespace jvc::ptzhost::serve::pelco

#endif
