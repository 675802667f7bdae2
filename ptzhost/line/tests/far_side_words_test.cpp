/*
 * Checks how readable words are picked out of the bytes a serial converter sends, so that an error
 * text can quote its reason. Bytes gather in a buffer of at most 200 through keepHeard;
 * converterSaid turns such a buffer into a phrase or an empty string, and withConverterWords
 * appends that phrase to an error text. onlyText answers a separate question: whether a whole
 * buffer is words rather than bus frames. The tests pass plain byte vectors, so no line or clock
 * is needed.
 */
#include "far_side_words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jvc::ptzhost {
namespace {

struct SaidCase {
    const char *name;
    std::vector<std::uint8_t> heard;
    std::string said;
};

std::vector<std::uint8_t> text(const std::string &words) { return {words.begin(), words.end()}; }

class ConverterSaid : public ::testing::TestWithParam<SaidCase> {};

TEST_P(ConverterSaid, QuotesThePrintablePart) {
    EXPECT_EQ(converterSaid(GetParam().heard), GetParam().said);
}

// A printable run counts from two characters on: in the Tab row 'a' and 'b' are runs of one, so
// nothing is quoted, while "no" and "pe" around two high bytes survive. Whatever separates two
// kept runs, be it line ends, control bytes or high bytes, shrinks to one space, and spaces at the
// outer ends go.
const SaidCase kSaidCases[] = {
    {"Ser2netBusy", text("Port already in use\r\n"), "the converter said: Port already in use"},
    {"Nothing", {}, ""},
    {"OnlyLineEnds", {0x0D, 0x0A, 0x0D, 0x0A}, ""},
    {"BusFrame", {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0x16}, ""},  // its lone 'E' is no text
    {"FrameThenText", {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02, 'b', 'u', 's', 'y', 0x0D, 0x0A},
     "the converter said: busy"},
    {"LinesJoined", text("\r\nPort in use\r\n\r\nby 10.0.0.7\r\n"), "the converter said: Port in use by 10.0.0.7"},
    {"ControlInside", {'o', 'f', 'f', 0x07, 0x1B, 'l', 'i', 'n', 'e'}, "the converter said: off line"},
    {"SpacesAtTheEnds", text("   closed  \r\n"), "the converter said: closed"},
    {"HighBytesAreNoText", {'n', 'o', 0xC3, 0xA9, 'p', 'e'}, "the converter said: no pe"},
    {"Tab", text("a\tb"), ""},
};

INSTANTIATE_TEST_SUITE_P(Table, ConverterSaid, ::testing::ValuesIn(kSaidCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ConverterSaid, LooksAtTheFirst200BytesOnly) {
    // Zeros fill the whole window of kHeardKept bytes, so the words after them start just past it.
    std::vector<std::uint8_t> heard(kHeardKept, 0x00);
    const std::vector<std::uint8_t> late = text("too late");
    heard.insert(heard.end(), late.begin(), late.end());
    EXPECT_EQ(converterSaid(heard), "");
    const std::vector<std::uint8_t> x(250, 'x');
    EXPECT_EQ(converterSaid(x), "the converter said: " + std::string(200, 'x'));
}

TEST(KeepHeard, KeepsTheFirst200Bytes) {
    std::vector<std::uint8_t> heard;
    const std::vector<std::uint8_t> chunk(150, 'a');
    keepHeard(heard, chunk.data(), chunk.size());
    const std::vector<std::uint8_t> more(150, 'b');
    // Room is left for 50 of these 150 bytes, so the last 'a' sits at index 149 and the first 'b'
    // at 150.
    keepHeard(heard, more.data(), more.size());
    ASSERT_EQ(heard.size(), 200u);
    EXPECT_EQ(heard[149], 'a');
    EXPECT_EQ(heard[150], 'b');
    // A full buffer drops a further chunk whole, without an error.
    keepHeard(heard, more.data(), more.size());
    EXPECT_EQ(heard.size(), 200u);
}

TEST(OnlyText, TellsWordsFromBusTraffic) {
    EXPECT_TRUE(onlyText(text("Port already in use\r\n")));
    // A tab passes as text here, although converterSaid quotes nothing from the same bytes.
    EXPECT_TRUE(onlyText(text("a\tb")));
    EXPECT_FALSE(onlyText({}));
    EXPECT_FALSE(onlyText({0xB1, 0x01, 0x01, 0x82, 0x45, 0x02}));
    // One zero byte is enough to make the whole buffer count as traffic.
    EXPECT_FALSE(onlyText({'o', 'k', 0x00}));
}

TEST(WithConverterWords, AddsWhatWasSaidOnly) {
    EXPECT_EQ(withConverterWords("tcp://127.0.0.1:4001: closed the connection", text("Port already in use\r\n")),
              "tcp://127.0.0.1:4001: closed the connection; the converter said: Port already in use");
    EXPECT_EQ(withConverterWords("tcp://127.0.0.1:4001: closed the connection", {}),
              "tcp://127.0.0.1:4001: closed the connection");
}

}  // namespace
}  // namespace jvc::ptzhost
