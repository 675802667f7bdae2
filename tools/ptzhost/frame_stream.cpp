/*
 * Buffers incoming bytes and cuts frames off the front once they are complete. push() keeps asking
 * frameAtStart() about the front: a length cuts off a frame, kNotAFrame moves one byte to
 * skipped_, and 0 waits for more input. Skipped bytes are handed out before the next frame, so the
 * pieces keep the order of the stream. finish() belongs at the end of the input, to bring out an
 * unfinished frame.
 */
#include "frame_stream.h"

#include <algorithm>

#include "frame_decoder.h"

namespace jvc::ptzhost {

std::size_t FrameStream::frameAtStart() const {
    const std::size_t have = buffer_.size();
    if (have == 0) return 0;
    if (buffer_[0] != kFrameStart) return kNotAFrame;
    if (have < 2) return 0;
    if (buffer_[1] != kFrameConstant) return kNotAFrame;
    if (have < kHeaderLength) return 0;

    std::size_t length;
    if (buffer_[3] == kMarkLong) {
        length = kLongFrameLength;
    } else if (buffer_[3] == kMarkShort) {
        // This marker does not settle the length: bytes 4 and 5 decide between six and seven, so
        // they must have arrived first.
        if (have < kShortFrameLength) return 0;
        length = isLongFrameWithShortMark(buffer_[4], buffer_[5]) ? kLongFrameLength
                                                                  : kShortFrameLength;
    } else {
        return kNotAFrame;
    }
    if (have < length) return 0;

    // B1 01 03 83 45 B1 01 has the layout of a seven-byte frame, but command 0xB1 is unknown and a
    // start byte sits at index 5, so the first byte is skipped and the search reaches the second
    // B1. An unknown frame without such a byte is still cut as a frame.
    if (!decodeFrame(buffer_.data(), length).inCatalogue &&
        std::find(buffer_.begin() + 1, buffer_.begin() + static_cast<std::ptrdiff_t>(length),
                  kFrameStart) != buffer_.begin() + static_cast<std::ptrdiff_t>(length))
        return kNotAFrame;
    return length;
}

void FrameStream::skipFirst() {
    skipped_.push_back(buffer_.front());
    buffer_.erase(buffer_.begin());
}

void FrameStream::flushSkipped(std::vector<StreamPiece> &out) {
    if (skipped_.empty()) return;
    out.push_back({std::move(skipped_), false});
    // A moved-from vector has no specified content, so it is emptied explicitly before more bytes
    // are collected.
    skipped_.clear();
}

void FrameStream::push(const std::uint8_t *bytes, std::size_t length,
                       std::vector<StreamPiece> &out) {
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    for (;;) {
        const std::size_t frame = frameAtStart();
        if (frame == 0) break;
        if (frame == kNotAFrame) {
            skipFirst();
            continue;
        }
        flushSkipped(out);
        out.push_back({std::vector<std::uint8_t>(buffer_.begin(),
                                                 buffer_.begin() + static_cast<std::ptrdiff_t>(frame)),
                       true});
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frame));
    }
    flushSkipped(out);
}

void FrameStream::finish(std::vector<StreamPiece> &out) {
    skipped_.insert(skipped_.end(), buffer_.begin(), buffer_.end());
    buffer_.clear();
    flushSkipped(out);
}

}  // namespace jvc::ptzhost
