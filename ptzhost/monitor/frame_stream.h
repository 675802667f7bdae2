// Cuts a byte stream read off a line into frames, and sets aside the bytes
// between them that are not part of one.
#ifndef JVC_PTZHOST_FRAME_STREAM_H
#define JVC_PTZHOST_FRAME_STREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jvc::ptzhost {

struct StreamPiece {
    std::vector<std::uint8_t> bytes;
    bool isFrame = false;  // false: bytes skipped while looking for a frame
};

// A candidate is a frame only when it is one of the catalogue: B1 01, any
// address byte, the marker of its length, a known group and command, and an
// allowed parameter byte (a speed of its axis, a preset number 1 to 99,
// switch B 00 or 01). The stream never makes up a frame: a candidate that
// fails is not one, its first byte is skipped and the search starts again at
// the next, so a frame cut short does not swallow the frame behind it.
//
// Every byte is looked at a bounded number of times: time is linear in the
// input, whatever it holds.
class FrameStream {
public:
    // The most bytes in one skipped piece: a longer run comes out in pieces
    // of this size as its bytes come, whatever follows them.
    static constexpr std::size_t kLongestSkippedPiece = 16;

    // Takes bytes as they arrive and appends every piece completed by them.
    // A run of skipped bytes comes out as one piece (of at most
    // kLongestSkippedPiece bytes), before the frame that follows it or at
    // the end of the call; while an unfinished candidate is held the rest
    // of the run waits for it, since its bytes may join the run.
    void push(const std::uint8_t *bytes, std::size_t length, std::vector<StreamPiece> &out);

    // The skipped bytes and those still held (an unfinished frame) as
    // skipped pieces.
    void finish(std::vector<StreamPiece> &out);

    // How many bytes are held waiting for the rest of a frame.
    std::size_t pending() const { return buffer_.size(); }

private:
    enum class Candidate { kNeedMore, kNotAFrame, kFrame };
    // What the bytes at from hold; with kFrame, length is the frame's.
    Candidate candidateAt(std::size_t from, std::size_t &length) const;
    void flushSkipped(std::vector<StreamPiece> &out);
    void skip(std::uint8_t byte, std::vector<StreamPiece> &out);

    std::vector<std::uint8_t> buffer_;   // at most one unfinished candidate between calls
    std::vector<std::uint8_t> skipped_;  // the run of skipped bytes not yet put out, shorter than a piece
};

}  // namespace jvc::ptzhost

#endif
