// Cuts a byte stream read off a line into frames, and sets aside the bytes
// between them that cannot be part of one.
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

// Frames are found by their layout: B1 01, any address byte, then 0x82 for a
// six-byte frame or 0x83 for a seven-byte one (the switch B frame is seven
// bytes under either marker). A frame that fits the layout but not the
// catalogue, and holds another start byte, is taken for garbage in front of
// a real frame: the stream skips its first byte and looks again.
class FrameStream {
public:
    // Takes bytes as they arrive and appends every piece completed by them.
    // Bytes skipped in this call come out as one piece before the frame that
    // follows them, or at the end of the call.
    void push(const std::uint8_t *bytes, std::size_t length, std::vector<StreamPiece> &out);

    // The bytes still held (an unfinished frame) as one skipped piece.
    void finish(std::vector<StreamPiece> &out);

    // How many bytes are held waiting for the rest of a frame.
    std::size_t pending() const { return buffer_.size(); }

private:
    // Length of the frame at the start of the buffer, 0 when more bytes are
    // needed, or kNotAFrame when its first byte is garbage.
    std::size_t frameAtStart() const;
    void skipFirst();
    void flushSkipped(std::vector<StreamPiece> &out);

    static constexpr std::size_t kNotAFrame = static_cast<std::size_t>(-1);

    std::vector<std::uint8_t> buffer_;
    std::vector<std::uint8_t> skipped_;
};

}  // namespace jvc::ptzhost

#endif
