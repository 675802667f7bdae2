// The reader on byte streams written out by hand: whole frames of both
// forms, wrong checksums, cut frames, garbage between frames, the two
// protocols mixed, and streams cut into pieces anywhere.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pelco_reader.h"

namespace jvc::ptzhost::serve::pelco {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Lets a table row build its stream from whole frames, cut frames and loose bytes. The order of
// the parts is the order on the wire, and nothing is put between them.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pelco-D: address 1 pan right at 20h; the stop; address 2 tilt up.
const Bytes kPanRightD = {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23};
// The last byte of a Pelco-D frame is the sum of the five bytes between it and the sync byte,
// modulo 256: here 01 + 00 + 00 + 00 + 00 = 01.
const Bytes kStopD = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
// A speed byte equal to the sync byte. The sum 01 + 00 + 02 + FF + 00 is 102h, of which 02 is
// sent. A reader that started afresh at every FFh would lose this frame.
const Bytes kTurboD = {0xFF, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x02};
// The checksum itself is FFh (01 + 04 + FA). It must be used up with its own frame and not taken
// as the sync byte of the next.
const Bytes kChecksumFFD = {0xFF, 0x01, 0x00, 0x04, 0xFA, 0x00, 0xFF};
// Pelco-P: address 0 pan right at 20h; the stop.
const Bytes kPanRightP = {0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D};
// Pelco-P closes with the exclusive or of the seven bytes before it, start and end bytes included:
// A0 ^ AF = 0F when the rest are zero, and 0F ^ 02 ^ 20 = 2D for the pan above.
const Bytes kStopP = {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

// The address is the byte as sent. The reader does not level out the two protocols' numbering, so
// a Pelco-P frame with address byte 0 is expected as 0.
Frame d(std::uint8_t address, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t e) {
    return Frame{Protocol::kD, address, {a, b, c, e}};
}
Frame p(std::uint8_t address, std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t e) {
    return Frame{Protocol::kP, address, {a, b, c, e}};
}

struct ReaderCase {
    std::string name;
    Bytes stream;
    std::vector<Frame> frames;
    // Every byte ends up in one place: in each row, the lengths of the frames, the skipped bytes
    // and the pending bytes add up to the length of the stream.
    std::uint64_t skipped;
    // Counts starts that had the shape of a frame but the wrong sum, even when they ran into a
    // good frame. In FF 01 00 02 | FF 01 00 ... the first seven bytes sum to 03 against a last
    // byte of 00: one bad checksum, four bytes skipped, and the search finds the second frame
    // inside the bytes already tried.
    std::uint64_t badChecksums;
    std::size_t pending;  // bytes left waiting at the end
};

std::ostream &operator<<(std::ostream &out, const ReaderCase &c) { return out << c.name; }

// The streams above must stay defined before this table, since globals of one file are initialised
// in order. In the stray sync row, FF FF 01 00 00 00 00 would pass as a frame by its sum (FF + 01
// = 100h, so 00). The row expects one skipped byte and no bad checksum, so FFh has to be refused
// as a Pelco-D address before the sum counts.
const std::vector<ReaderCase> kReaderCases = {
    {"pelco_d_frame", kPanRightD, {d(1, 0x00, 0x02, 0x20, 0x00)}, 0, 0, 0},
    {"pelco_p_frame", kPanRightP, {p(0, 0x00, 0x02, 0x20, 0x00)}, 0, 0, 0},
    {"turbo_speed_ff_inside_a_frame", kTurboD, {d(1, 0x00, 0x02, 0xFF, 0x00)}, 0, 0, 0},
    {"checksum_ff_then_a_frame",
     join({kChecksumFFD, kStopD}),
     {d(1, 0x00, 0x04, 0xFA, 0x00), d(1, 0x00, 0x00, 0x00, 0x00)},
     0,
     0,
     0},
    {"pelco_d_wrong_checksum", {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x24}, {}, 7, 1, 0},
    {"pelco_p_wrong_checksum", {0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2C}, {}, 8, 1, 0},
    // 0x5F is not the end byte: not a Pelco-P frame at all.
    {"pelco_p_without_its_end_byte", {0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0x5F, 0x82}, {}, 8, 0, 0},
    {"wrong_checksum_then_a_good_frame",
     join({{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x24}, kStopD}),
     {d(1, 0x00, 0x00, 0x00, 0x00)},
     7,
     1,
     0},
    {"cut_pelco_d_then_a_whole_one",
     join({{0xFF, 0x01, 0x00, 0x02}, kStopD}),
     {d(1, 0x00, 0x00, 0x00, 0x00)},
     4,
     1,
     0},
    {"cut_pelco_p_then_a_pelco_d",
     join({{0xA0, 0x00, 0x00}, kStopD}),
     {d(1, 0x00, 0x00, 0x00, 0x00)},
     3,
     0,
     0},
    {"cut_pelco_d_then_a_pelco_p",
     join({{0xFF, 0x01, 0x00}, kPanRightP}),
     {p(0, 0x00, 0x02, 0x20, 0x00)},
     3,
     1,
     0},
    {"cut_at_the_end_waits", {0xFF, 0x01, 0x00, 0x02, 0x20}, {}, 0, 0, 5},
    {"cut_pelco_p_at_the_end_waits", {0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF}, {}, 0, 0, 7},
    {"garbage_between_frames",
     join({{0x00, 0x13, 0x7E}, kPanRightD, {0x55, 0xAA, 0x01}, kPanRightP, {0x42}}),
     {d(1, 0x00, 0x02, 0x20, 0x00), p(0, 0x00, 0x02, 0x20, 0x00)},
     7,
     0,
     0},
    {"a_stray_sync_byte_before_a_frame", join({{0xFF}, kStopD}), {d(1, 0x00, 0x00, 0x00, 0x00)}, 1, 0, 0},
    {"a_stray_start_byte_before_a_frame", join({{0xA0}, kStopD}), {d(1, 0x00, 0x00, 0x00, 0x00)}, 1, 0, 0},
    {"both_protocols_mixed",
     join({kPanRightD, kPanRightP, kStopD, kStopP}),
     {d(1, 0x00, 0x02, 0x20, 0x00), p(0, 0x00, 0x02, 0x20, 0x00), d(1, 0x00, 0x00, 0x00, 0x00),
      p(0, 0x00, 0x00, 0x00, 0x00)},
     0,
     0,
     0},
    {"only_garbage", {0x01, 0x02, 0x03, 0xAF, 0x80}, {}, 5, 0, 0},
};

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, InOneRead) {
    const ReaderCase &c = GetParam();
    Reader reader;
    EXPECT_EQ(reader.feed(c.stream), c.frames);
    EXPECT_EQ(reader.counts().frames, c.frames.size());
    EXPECT_EQ(reader.counts().skippedBytes, c.skipped);
    EXPECT_EQ(reader.counts().badChecksums, c.badChecksums);
    EXPECT_EQ(reader.pending(), c.pending);
}

// The same stream a byte at a time, as a slow serial line brings it: the
// same frames and the same counts.
TEST_P(ReaderTable, AByteAtATime) {
    const ReaderCase &c = GetParam();
    Reader reader;
    std::vector<Frame> frames;
    // This form of feed adds to the caller's vector, so the frames of all the one-byte reads
    // gather in one list.
    for (const std::uint8_t byte : c.stream) reader.feed(&byte, 1, frames);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(reader.counts().skippedBytes, c.skipped);
    EXPECT_EQ(reader.counts().badChecksums, c.badChecksums);
    EXPECT_EQ(reader.pending(), c.pending);
}

// The row names become test names, so they must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Streams, ReaderTable, ::testing::ValuesIn(kReaderCases),
                         [](const auto &info) { return info.param.name; });

TEST(Reader, AFrameCutAcrossReadsComesWhole) {
    Reader reader;
    EXPECT_TRUE(reader.feed(Bytes{0xA0, 0x00, 0x00}).empty());
    EXPECT_TRUE(reader.feed(Bytes{0x02, 0x20, 0x00, 0xAF}).empty());
    // 2D completes the eight bytes begun two reads earlier; FF 01 behind it already belongs to the
    // next frame and must wait, not be dropped.
    EXPECT_EQ(reader.feed(Bytes{0x2D, 0xFF, 0x01}), std::vector<Frame>{p(0, 0x00, 0x02, 0x20, 0x00)});
    EXPECT_EQ(reader.pending(), 2u);
    EXPECT_EQ(reader.feed(Bytes{0x00, 0x00, 0x00, 0x00, 0x01}),
              std::vector<Frame>{d(1, 0x00, 0x00, 0x00, 0x00)});
    EXPECT_EQ(reader.pending(), 0u);
    EXPECT_EQ(reader.counts().skippedBytes, 0u);
}

// Noise never grows the buffer: at most one frame's bytes wait.
TEST(Reader, NoiseKeepsNothingButAFramesWorth) {
    Reader reader;
    Bytes noise;
    // 37 is odd, so each run of 256 steps passes through every byte value once: both start bytes
    // turn up 16 times among the 4096.
    for (int i = 0; i < 4096; ++i) noise.push_back(static_cast<std::uint8_t>((i * 37 + 11) & 0xFF));
    reader.feed(noise);
    EXPECT_LT(reader.pending(), kLengthP);
    // Eight zeros are as long as the longer frame, so a start still waiting from the noise would
    // be filled up and settled before the stop arrives.
    EXPECT_EQ(reader.feed(join({Bytes(8, 0x00), kStopD})), std::vector<Frame>{d(1, 0x00, 0x00, 0x00, 0x00)});
}

}  // namespace
}  // namespace jvc::ptzhost::serve::pelco
