// Cutting a byte stream into frames: garbage before, between and inside
// frames, and bytes arriving in any chunks.
#include "frame_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame_decoder.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::FrameStream;
using jvc::ptzhost::hexBytes;
using jvc::ptzhost::StreamPiece;

using Bytes = std::vector<std::uint8_t>;

// "F:B1 01 ..." for a frame, "S:FF ..." for skipped bytes.
std::vector<std::string> describe(const std::vector<StreamPiece> &pieces) {
    // Turns pieces into short texts, so a failed comparison shows readable bytes and tells frames
    // from skipped ones.
    std::vector<std::string> out;
    for (const StreamPiece &p : pieces)
        out.push_back((p.isFrame ? "F:" : "S:") + hexBytes(p.bytes.data(), p.bytes.size()));
    return out;
}

// Pushes everything in one call. finish then gives out what is still held back, such as the
// unfinished B1 01 01 at the end of a stream.
std::vector<StreamPiece> cutWhole(const Bytes &bytes) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    stream.push(bytes.data(), bytes.size(), pieces);
    stream.finish(pieces);
    return pieces;
}

// Pieces as they come when the bytes arrive one at a time, with runs of
// skipped bytes joined (they may come out in several pieces then).
std::vector<std::string> cutByteByByte(const Bytes &bytes) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    // A push of one byte at a time puts a chunk border at every possible place.
    for (std::uint8_t b : bytes) stream.push(&b, 1, pieces);
    stream.finish(pieces);
    std::vector<StreamPiece> joined;
    for (StreamPiece &p : pieces) {
        // Only neighbouring skipped pieces are joined: "S:00", "S:FF", "S:12" become "S:00 FF 12".
        // Frames are left alone, so a frame that came out in two parts would still fail the
        // comparison.
        if (!p.isFrame && !joined.empty() && !joined.back().isFrame)
            joined.back().bytes.insert(joined.back().bytes.end(), p.bytes.begin(), p.bytes.end());
        else
            joined.push_back(std::move(p));
    }
    return describe(joined);
}

// One input and the pieces expected from it, in stream order. Together the pieces hold every input
// byte, skipped ones included.
struct StreamCase {
    const char *name;
    Bytes bytes;
    std::vector<std::string> pieces;
};

// In these cases a frame starts with B1 01, has the address third and 82 or 83 fourth. With 82 it
// is six bytes long, with 83 seven; 82 45 11 01 is the exception with seven. In
// TruncatedFrameDoesNotSwallowTheNext, seven bytes counted from the first B1 would take in the B1
// 01 of the next frame, so the five bytes before it must be skipped instead.
const StreamCase kStreamCases[] = {
    {"TwoFramesBackToBack",
     {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16, 0xB1, 0x01, 0x03, 0x82, 0x45, 0x02},
     {"F:B1 01 03 83 45 00 16", "F:B1 01 03 82 45 02"}},
    {"GarbageBeforeAndBetween",
     {0x00, 0xFF, 0x12, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x29, 0x55, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x2A},
     {"S:00 FF 12", "F:B1 01 01 82 45 29", "S:55", "F:B1 01 01 82 45 2A"}},
    {"FalseStartBytes",
     {0xB1, 0x77, 0xB1, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x02},
     {"S:B1 77 B1", "F:B1 01 01 82 45 02"}},
    {"WrongMarkerIsSkipped",
     {0xB1, 0x01, 0x01, 0x99, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x05},
     {"S:B1 01 01 99", "F:B1 01 01 82 45 05"}},
    {"TruncatedFrameDoesNotSwallowTheNext",
     {0xB1, 0x01, 0x03, 0x83, 0x45, 0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05},
     {"S:B1 01 03 83 45", "F:B1 01 03 83 42 00 05"}},
    {"AddressByteMayBeTheStartByte",
     {0xB1, 0x01, 0xB1, 0x82, 0x45, 0x02},
     {"F:B1 01 B1 82 45 02"}},
    {"SwitchBWithShortMarkIsSevenBytes",
     {0xB1, 0x01, 0x01, 0x82, 0x45, 0x11, 0x01, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x1F},
     {"F:B1 01 01 82 45 11 01", "F:B1 01 01 82 45 1F"}},
    {"UnknownFrameOfTheLayoutIsAFrame",
     {0xB1, 0x01, 0x01, 0x82, 0x45, 0x30},
     {"F:B1 01 01 82 45 30"}},
    {"UnfinishedFrameAtTheEndIsSkipped",
     {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02, 0xB1, 0x01, 0x01},
     {"F:B1 01 01 82 45 02", "S:B1 01 01"}},
    {"OnlyGarbage", {0x10, 0x20, 0x30}, {"S:10 20 30"}},
    {"Nothing", {}, {}},
};

class FrameStreamCutting : public ::testing::TestWithParam<StreamCase> {};

// Runs over the same table as the byte-by-byte test below; both expect identical pieces, which
// shows that the cut does not depend on the chunks.
TEST_P(FrameStreamCutting, GivesThesePieces) {
    EXPECT_EQ(describe(cutWhole(GetParam().bytes)), GetParam().pieces);
}

TEST_P(FrameStreamCutting, GivesTheSamePiecesByteByByte) {
    EXPECT_EQ(cutByteByByte(GetParam().bytes), GetParam().pieces);
}

// The case name becomes part of the test name, so it must be unique and made of letters and digits
// only.
INSTANTIATE_TEST_SUITE_P(Streams, FrameStreamCutting, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FrameStream, HoldsAnUnfinishedFrameUntilItsLastByte) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    // Six bytes would complete a frame with 82, but this one has 83 and needs a seventh.
    const Bytes head = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00};
    stream.push(head.data(), head.size(), pieces);
    EXPECT_TRUE(pieces.empty());
    // All six bytes are held back, neither given out as a frame nor skipped.
    EXPECT_EQ(stream.pending(), head.size());
    const std::uint8_t last = 0x16;
    stream.push(&last, 1, pieces);
    EXPECT_EQ(describe(pieces), std::vector<std::string>{"F:B1 01 03 83 45 00 16"});
    // The whole frame has left the stream, so nothing carries over into the next one.
    EXPECT_EQ(stream.pending(), 0u);
}

}  // namespace
}  // namespace jvc_test
