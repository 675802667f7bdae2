// Cutting a byte stream into frames: garbage before, between and inside
// frames, and bytes arriving in any chunks.
#include "frame_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "frame_decoder.h"
#include "monitor.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::FrameStream;
using jvc::ptzhost::hexBytes;
using jvc::ptzhost::StreamPiece;

using Bytes = std::vector<std::uint8_t>;

// "F:B1 01 ..." for a frame, "S:FF ..." for skipped bytes.
std::vector<std::string> describe(const std::vector<StreamPiece> &pieces) {
    std::vector<std::string> out;
    for (const StreamPiece &p : pieces)
        out.push_back((p.isFrame ? "F:" : "S:") + hexBytes(p.bytes.data(), p.bytes.size()));
    return out;
}

// The closing finish() turns an unfinished tail into skipped bytes. Without it the B1 01 01 that
// ends UnfinishedFrameAtTheEndIsSkipped would be missing from the result.
std::vector<StreamPiece> cutWhole(const Bytes &bytes) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    stream.push(bytes.data(), bytes.size(), pieces);
    stream.finish(pieces);
    return pieces;
}

// Pieces as they come when the bytes arrive one at a time, with runs of
// skipped bytes joined (a run cut by a frame that never completes may come
// out in several pieces then).
std::vector<std::string> cutByteByByte(const Bytes &bytes) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    // With one byte per call, a candidate has to survive from call to call, and a frame can come
    // out only on the call that brings its last byte.
    for (std::uint8_t b : bytes) stream.push(&b, 1, pieces);
    stream.finish(pieces);
    std::vector<StreamPiece> joined;
    for (StreamPiece &p : pieces) {
        // Only neighbouring skipped pieces are merged; a frame ends the run, so the order and the
        // borders of frames stay visible to the comparison.
        if (!p.isFrame && !joined.empty() && !joined.back().isFrame)
            joined.back().bytes.insert(joined.back().bytes.end(), p.bytes.begin(), p.bytes.end());
        else
            joined.push_back(std::move(p));
    }
    return describe(joined);
}

struct StreamCase {
    const char *name;
    Bytes bytes;
    std::vector<std::string> pieces;
};

// Both tests below share these expected pieces, but only the byte-by-byte one joins skipped runs.
// A run in this table must therefore stay within sixteen bytes, or the whole cut would give two
// pieces where the joined one gives one. In TruncatedFrameDoesNotSwallowTheNext the first
// candidate would be B1 01 03 83 45 B1 01; it is rejected, the search goes on behind its first
// byte, and the sixth byte starts the real frame: 5 bytes skipped, 7 in the frame.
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
    {"AddressByteMayBeTheStartByte", {0xB1, 0x01, 0xB1, 0x82, 0x45, 0x02}, {"F:B1 01 B1 82 45 02"}},
    {"SwitchBWithShortMarkIsNotAFrame",
     {0xB1, 0x01, 0x01, 0x82, 0x45, 0x11, 0x01, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x1F},
     {"S:B1 01 01 82 45 11 01", "F:B1 01 01 82 45 1F"}},
    {"UnknownFrameOfTheLayoutIsNotAFrame", {0xB1, 0x01, 0x01, 0x82, 0x45, 0x30}, {"S:B1 01 01 82 45 30"}},
    // A candidate that fails is not a frame: its first byte is skipped and
    // the frame that the truncated bytes ran into is found.
    {"TruncatedPanEastThenPanStop",
     {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x02},
     {"S:B1 01 01 83 45 00", "F:B1 01 01 82 45 02"}},
    {"PanEastWithSpeedFF", {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0xFF}, {"S:B1 01 01 83 45 00 FF"}},
    {"Preset1Number200", {0xB1, 0x01, 0x01, 0x83, 0x42, 0x00, 0xC8}, {"S:B1 01 01 83 42 00 C8"}},
    {"SwitchBOnShortMarkAlone", {0xB1, 0x01, 0x01, 0x82, 0x45, 0x11, 0x01}, {"S:B1 01 01 82 45 11 01"}},
    {"SwitchBState02", {0xB1, 0x01, 0x01, 0x83, 0x45, 0x11, 0x02}, {"S:B1 01 01 83 45 11 02"}},
    {"StrayRunBeforeUnfinishedFrameIsOnePiece",
     {0xFF, 0x12, 0xB1, 0x01, 0x01, 0x83},
     {"S:FF 12 B1 01 01 83"}},
    {"StrayBytesAreOnePiece", {0xFF, 0x12}, {"S:FF 12"}},
    {"FrameInsideRejectedCandidate",
     {0xB1, 0x01, 0xB1, 0x01, 0x02, 0x82, 0x45, 0x29},
     {"S:B1 01", "F:B1 01 02 82 45 29"}},
    {"TiltSpeedOnPanIsNotAFrame",
     {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0x1E, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x05},
     {"S:B1 01 01 83 45 00 1E", "F:B1 01 01 82 45 05"}},
    {"UnfinishedFrameAtTheEndIsSkipped",
     {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02, 0xB1, 0x01, 0x01},
     {"F:B1 01 01 82 45 02", "S:B1 01 01"}},
    {"OnlyGarbage", {0x10, 0x20, 0x30}, {"S:10 20 30"}},
    {"Nothing", {}, {}},
};

class FrameStreamCutting : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameStreamCutting, GivesThesePieces) {
    EXPECT_EQ(describe(cutWhole(GetParam().bytes)), GetParam().pieces);
}

// The same expected list as for the whole cut shows that the borders between reads have no
// influence on where frames are found.
TEST_P(FrameStreamCutting, GivesTheSamePiecesByteByByte) {
    EXPECT_EQ(cutByteByByte(GetParam().bytes), GetParam().pieces);
}

// The case name becomes part of the test name, so GoogleTest needs it unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Streams, FrameStreamCutting, ::testing::ValuesIn(kStreamCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FrameStream, HoldsAnUnfinishedFrameUntilItsLastByte) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    // A frame with 83 in its fourth byte is seven bytes long here, so these six are all held: no
    // piece yet, and six pending.
    const Bytes head = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00};
    stream.push(head.data(), head.size(), pieces);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(stream.pending(), head.size());
    const std::uint8_t last = 0x16;
    stream.push(&last, 1, pieces);
    EXPECT_EQ(describe(pieces), std::vector<std::string>{"F:B1 01 03 83 45 00 16"});
    EXPECT_EQ(stream.pending(), 0u);
}

// FF 12 can no longer be part of a frame, but it is kept back while B1 01 is undecided. The second
// push completes B1 01 01 83 45 00 FF, which is rejected, so all nine bytes come out as one piece,
// without a call to finish().
TEST(FrameStream, ARunOfStrayBytesWaitsForTheCandidateBehindIt) {
    FrameStream stream;
    std::vector<StreamPiece> pieces;
    const Bytes first = {0xFF, 0x12, 0xB1, 0x01};
    stream.push(first.data(), first.size(), pieces);
    EXPECT_TRUE(pieces.empty()) << "B1 01 may begin a frame";
    const Bytes rest = {0x01, 0x83, 0x45, 0x00, 0xFF};
    stream.push(rest.data(), rest.size(), pieces);
    EXPECT_EQ(describe(pieces), std::vector<std::string>{"S:FF 12 B1 01 01 83 45 00 FF"});
    EXPECT_EQ(stream.pending(), 0u);
}

TEST(FrameStream, ALongRunComesOutInPiecesOfSixteen) {
    Bytes bytes;
    // The values run from 0x10 to 0x23, so none is the start byte B1. The first sixteen fill a
    // piece, and the remaining four come out before the frame.
    for (int i = 0; i < 20; ++i) bytes.push_back(static_cast<std::uint8_t>(0x10 + i));
    bytes.insert(bytes.end(), {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02});
    EXPECT_EQ(describe(cutWhole(bytes)),
              (std::vector<std::string>{"S:10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F", "S:20 21 22 23",
                                        "F:B1 01 01 82 45 02"}));
}

// Reads that each end in the first bytes of a frame keep a candidate held
// after every call; the skipped bytes before it still come out as they
// come, in pieces of at most sixteen, never kept up to the end.
struct HeldRunCase {
    const char *name;
    Bytes chunk;  // pushed again and again
};

class FrameStreamHeldRun : public ::testing::TestWithParam<HeldRunCase> {};

TEST_P(FrameStreamHeldRun, SkippedBytesComeOutInBoundedPiecesAsTheyCome) {
    const Bytes &chunk = GetParam().chunk;
    FrameStream stream;
    std::size_t in = 0;
    std::size_t out = 0;
    for (int i = 0; i < 1000; ++i) {
        // A fresh vector for each push makes out count only what has been handed over so far, so
        // in - out is the backlog inside the stream.
        std::vector<StreamPiece> pieces;
        stream.push(chunk.data(), chunk.size(), pieces);
        in += chunk.size();
        for (const StreamPiece &p : pieces) {
            EXPECT_FALSE(p.isFrame);
            ASSERT_LE(p.bytes.size(), 16u);
            out += p.bytes.size();
        }
        // At most a piece short of full, and the candidate held.
        ASSERT_LE(in - out, 15u + stream.pending()) << "after push " << i;
        // The longest frame in these tests has seven bytes, so a candidate still undecided holds
        // at most six.
        ASSERT_LT(stream.pending(), 7u);
    }
    std::vector<StreamPiece> rest;
    stream.finish(rest);
    for (const StreamPiece &p : rest) {
        ASSERT_LE(p.bytes.size(), 16u);
        out += p.bytes.size();
    }
    // No byte may be lost or given twice: in the first case 1000 pushes of 256 bytes must add up
    // to 256000.
    EXPECT_EQ(out, in);
}

// Each chunk ends in bytes that may begin a frame, so a candidate is open at the end of a push. A
// stream that kept the skipped run until no candidate was left would let its backlog grow with
// every push, and the bound above would fail.
const HeldRunCase kHeldRunCases[] = {
    {"ZerosThenTheStartByte", [] {
         // Parentheses ask for 255 zero bytes; braces would make a list of two bytes.
         Bytes chunk(255, 0x00);
         chunk.push_back(0xB1);
         return chunk;
     }()},
    {"OnlyStartBytes", Bytes(256, 0xB1)},
    {"StartByteAlone", {0xB1}},
    {"AHeaderAtTheEnd", {0x00, 0x00, 0x00, 0xB1, 0x01, 0x01, 0x83}},
    {"ATruncatedFrameAtTheEnd", {0x55, 0xB1, 0x01, 0x01, 0x83, 0x45, 0x00}},
};

INSTANTIATE_TEST_SUITE_P(Reads, FrameStreamHeldRun, ::testing::ValuesIn(kHeldRunCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What `decode` prints: the decoder never makes up a frame.
struct DecodeOutputCase {
    const char *name;
    Bytes bytes;
    const char *output;
    // What decodeBytes must return: true only when every piece is a frame of the catalogue.
    bool allFrames;
};

// The first case prints a valid pan stop and still expects false, because the piece before it was
// skipped. The two switch B cases differ in the fourth byte alone: 83 makes the seven bytes a
// frame, 82 does not.
const DecodeOutputCase kDecodeOutputCases[] = {
    {"TruncatedPanEastThenPanStop",
     {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0xB1, 0x01, 0x01, 0x82, 0x45, 0x02},
     "B1 01 01 83 45 00  skipped, not a frame\nB1 01 01 82 45 02  pan stop\n",
     false},
    {"PanSpeedFF",
     {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0xFF},
     "B1 01 01 83 45 00 FF  skipped, not a frame\n",
     false},
    {"Preset200",
     {0xB1, 0x01, 0x01, 0x83, 0x42, 0x00, 0xC8},
     "B1 01 01 83 42 00 C8  skipped, not a frame\n",
     false},
    {"SwitchBOnShortMark",
     {0xB1, 0x01, 0x01, 0x82, 0x45, 0x11, 0x01},
     "B1 01 01 82 45 11 01  skipped, not a frame\n",
     false},
    {"StrayBytes", {0xFF, 0x12}, "FF 12  skipped, not a frame\n", false},
    {"SwitchBOn", {0xB1, 0x01, 0x01, 0x83, 0x45, 0x11, 0x01}, "B1 01 01 83 45 11 01  switch B on\n", true},
};

class DecodeOutput : public ::testing::TestWithParam<DecodeOutputCase> {};

TEST_P(DecodeOutput, PrintsTheseLines) {
    std::ostringstream out;
    // Without the json argument the lines are plain text and carry no time, so the output can be
    // compared whole.
    EXPECT_EQ(jvc::ptzhost::decodeBytes(GetParam().bytes, out), GetParam().allFrames);
    EXPECT_EQ(out.str(), GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(Examples, DecodeOutput, ::testing::ValuesIn(kDecodeOutputCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Bytes that keep the stream searching cost the same per byte however many
// there are: a megabyte of them is cut in one pass. Counted, not timed: the
// stream holds at most one unfinished candidate between calls.
TEST(FrameStream, HoldsNoMoreThanOneCandidateWhateverTheInput) {
    struct Filler {
        // Shown when a check fails, since all fillers run in one test.
        const char *name;
        Bytes pattern;
    };
    const Filler fillers[] = {
        {"zeros", {0x00}},
        {"start bytes", {0xB1}},
        {"headers", {0xB1, 0x01, 0x01, 0x83}},
        {"truncated frames", {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00}},
    };
    for (const Filler &filler : fillers) {
        FrameStream stream;
        std::vector<StreamPiece> pieces;
        // Whole patterns are added until 4096 is reached, so the size may pass it: six-byte
        // patterns give 683 * 6 = 4098. The final sum therefore uses chunk.size().
        Bytes chunk;
        while (chunk.size() < 4096) chunk.insert(chunk.end(), filler.pattern.begin(), filler.pattern.end());
        for (int i = 0; i < 256; ++i) {
            // pieces is not cleared between pushes, so after finish() it holds the output of the
            // entire run and can be summed at once.
            stream.push(chunk.data(), chunk.size(), pieces);
            ASSERT_LT(stream.pending(), 7u) << filler.name;
        }
        stream.finish(pieces);
        std::size_t total = 0;
        for (const StreamPiece &p : pieces) {
            EXPECT_FALSE(p.isFrame) << filler.name;
            total += p.bytes.size();
        }
        // For zeros this is 4096 * 256 = 1048576 bytes, all of which must come back as skipped.
        EXPECT_EQ(total, chunk.size() * 256) << filler.name;
    }
}

}  // namespace
}  // namespace jvc_test
