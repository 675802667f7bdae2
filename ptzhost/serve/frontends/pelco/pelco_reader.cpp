/*
 * Cuts an input's byte stream into checked frames. Each feed adds the new bytes to pending_, walks
 * it once with a cursor and finally erases what the cursor has passed, so a frame cut between two
 * calls is completed by the next. The start byte selects the form; a position that fails a test
 * gives up one byte and the walk goes on behind it.
 */
#include "pelco_reader.h"

namespace jvc::ptzhost::serve::pelco {

namespace {

// FF 01 00 02 20 00 23 holds, as 01 + 02 + 20 = 23h; the cast keeps the low byte of a larger sum.
std::uint8_t sumD(const std::uint8_t *frame) {
    unsigned sum = 0;
    for (std::size_t i = 1; i < kLengthD - 1; ++i) sum += frame[i];
    return static_cast<std::uint8_t>(sum & 0xFFu);
}

std::uint8_t xorP(const std::uint8_t *frame) {
    std::uint8_t value = 0;
    for (std::size_t i = 0; i < kLengthP - 1; ++i) value = static_cast<std::uint8_t>(value ^ frame[i]);
    return value;
}

}  // namespace

void Reader::feed(const std::uint8_t *bytes, std::size_t length, std::vector<Frame> &out) {
    pending_.insert(pending_.end(), bytes, bytes + length);
    std::size_t at = 0;  // the first byte not yet decided on
    const std::size_t size = pending_.size();
    const auto skip = [&] {
        ++counts_.skippedBytes;
        ++at;
    };
    while (at < size) {
        const std::uint8_t *head = pending_.data() + at;
        const std::size_t left = size - at;
        if (head[0] == kSyncD) {
            if (left >= 2 && head[1] == kSyncD) {
                skip();  // a stray sync byte: the second one starts the frame
                continue;
            }
            if (left < kLengthD) break;
            if (sumD(head) != head[kLengthD - 1]) {
                ++counts_.badChecksums;
                // Only the start byte goes: a real frame may begin among the bytes behind it.
                skip();
                continue;
            }
            Frame frame;
            frame.protocol = Protocol::kD;
            frame.address = head[1];
            for (std::size_t i = 0; i < 4; ++i) frame.body[i] = head[2 + i];
            out.push_back(frame);
            ++counts_.frames;
            at += kLengthD;
        } else if (head[0] == kStartP) {
            // Tested before the last byte is in, so a false A0 does not hold back what follows it.
            if (left >= kLengthP - 1 && head[kLengthP - 2] != kEndP) {
                skip();  // no end byte where it belongs: not a frame
                continue;
            }
            if (left < kLengthP) break;
            if (xorP(head) != head[kLengthP - 1]) {
                ++counts_.badChecksums;
                skip();
                continue;
            }
            Frame frame;
            frame.protocol = Protocol::kP;
            frame.address = head[1];
            for (std::size_t i = 0; i < 4; ++i) frame.body[i] = head[2 + i];
            out.push_back(frame);
            ++counts_.frames;
            at += kLengthP;
        } else {
            skip();
        }
    }
    // At most seven bytes stay, a Pelco-P frame lacking its checksum.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace jvc::ptzhost::serve::pelco
