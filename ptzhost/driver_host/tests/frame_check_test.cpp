// The one check of a frame handed to transmit, for the CLI's session and
// serve's core alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "frame_check.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::acceptableFrame;
using jvc::ptzhost::frameRefusal;

// One byte more than the limit, so the case of 17 has real memory behind it; the bytes not listed
// are zero.
const std::uint8_t kBytes[17] = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};

struct FrameCase {
    const char *name;
    // Passes a null pointer in place of kBytes and leaves the length as it is.
    bool null;
    std::int32_t length;
    const char *refusal;  // "" when the frame is accepted
};

// 1 and 16 are accepted, their neighbours 0 and 17 refused. The last case breaks both rules and
// expects the message on the pointer, which fixes the order of the checks.
const FrameCase kFrameCases[] = {
    {"OneByte", false, 1, ""},
    {"SevenBytes", false, 7, ""},
    {"SixteenBytes", false, 16, ""},
    {"SeventeenBytes", false, 17, "the driver handed over a frame of 17 bytes (a frame has 1 to 16)"},
    {"Empty", false, 0, "the driver handed over a frame of 0 bytes (a frame has 1 to 16)"},
    {"Negative", false, -1, "the driver handed over a frame of -1 bytes (a frame has 1 to 16)"},
    {"Lowest", false, std::numeric_limits<std::int32_t>::min(),
     "the driver handed over a frame of -2147483648 bytes (a frame has 1 to 16)"},
    {"Highest", false, std::numeric_limits<std::int32_t>::max(),
     "the driver handed over a frame of 2147483647 bytes (a frame has 1 to 16)"},
    {"NullPointer", true, 7, "the driver handed over a frame of 7 bytes at a null pointer"},
    {"NullPointerAndNoLength", true, 0, "the driver handed over a frame of 0 bytes at a null pointer"},
};

class FrameCheck : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameCheck, AcceptsOrSaysWhyNot) {
    const FrameCase &c = GetParam();
    // Highest claims far more than the 17 bytes here, which works because neither function reads
    // through the pointer.
    const std::uint8_t *bytes = c.null ? nullptr : kBytes;
    // Holds both functions to one answer: a frame is accepted exactly when its refusal is empty.
    EXPECT_EQ(acceptableFrame(bytes, c.length), std::string(c.refusal).empty());
    EXPECT_EQ(frameRefusal(bytes, c.length), c.refusal);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameCheck, ::testing::ValuesIn(kFrameCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc_test
