/*
 * Scans incoming bytes for frames, keeping an unfinished candidate in buffer_ and a run of
 * rejected bytes in skipped_ between calls. push() asks candidateAt() about the current position
 * and then waits, skips one byte or puts out a frame. Pieces leave in stream order because the
 * skipped run is flushed before a frame. After the last push(), finish() empties both stores.
 */
#include "frame_stream.h"

#include "camera/frame_catalogue.h"

namespace jvc::ptzhost {

FrameStream::Candidate FrameStream::candidateAt(std::size_t from, std::size_t &length) const {
    const std::uint8_t *b = buffer_.data() + from;
    const std::size_t have = buffer_.size() - from;
    if (b[0] != kFrameStart) return Candidate::kNotAFrame;
    if (have < 2) return Candidate::kNeedMore;
    if (b[1] != kFrameConstant) return Candidate::kNotAFrame;
    if (have < kHeaderLength) return Candidate::kNeedMore;
    if (b[3] == kMarkShort) {
        length = kShortFrameLength;
    } else if (b[3] == kMarkLong) {
        length = kLongFrameLength;
    } else {
        return Candidate::kNotAFrame;
    }
    // Six bytes reach b[5] for either length, so a seven-byte candidate can be rejected before its
    // last byte arrives.
    if (have < kShortFrameLength) return Candidate::kNeedMore;
    // Group and command must name a frame of this length before the last
    // byte is waited for.
    const CatalogueEntry *entry = findFrame(b[4], b[5]);
    if (entry == nullptr || entry->length != length || entry->mark != b[3]) return Candidate::kNotAFrame;
    if (have < length) return Candidate::kNeedMore;
    return isCataloguedFrame(b, length) ? Candidate::kFrame : Candidate::kNotAFrame;
}

void FrameStream::flushSkipped(std::vector<StreamPiece> &out) {
    if (skipped_.empty()) return;
    out.push_back({std::move(skipped_), false});
    // A moved-from vector has no guaranteed content, so it is emptied explicitly.
    skipped_.clear();
}

void FrameStream::skip(std::uint8_t byte, std::vector<StreamPiece> &out) {
    skipped_.push_back(byte);
    if (skipped_.size() == kLongestSkippedPiece) flushSkipped(out);
}

void FrameStream::push(const std::uint8_t *bytes, std::size_t length, std::vector<StreamPiece> &out) {
    buffer_.insert(buffer_.end(), bytes, bytes + length);
    // from moves forward only: one byte on a failed candidate, a whole frame
    // on a good one; the consumed bytes are dropped once, at the end.
    std::size_t from = 0;
    while (from < buffer_.size()) {
        std::size_t frame = 0;
        const Candidate candidate = candidateAt(from, frame);
        if (candidate == Candidate::kNeedMore) break;
        if (candidate == Candidate::kNotAFrame) {
            skip(buffer_[from], out);
            ++from;
            continue;
        }
        flushSkipped(out);
        const auto start = buffer_.begin() + static_cast<std::ptrdiff_t>(from);
        out.push_back({std::vector<std::uint8_t>(start, start + static_cast<std::ptrdiff_t>(frame)), true});
        from += frame;
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(from));
    // After 41 B1 the 41 stays in skipped_ and B1 in buffer_: if the next byte is not 01, both
    // belong to one run.
    if (buffer_.empty()) flushSkipped(out);
}

void FrameStream::finish(std::vector<StreamPiece> &out) {
    // Going through skip() keeps the piece size limit for held bytes too.
    for (std::uint8_t byte : buffer_) skip(byte, out);
    buffer_.clear();
    flushSkipped(out);
}

}  // namespace jvc::ptzhost
