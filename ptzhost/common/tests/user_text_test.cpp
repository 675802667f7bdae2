// The one integer reader and the quoting of user text in messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "user_text.h"

namespace {

using jvc::ptzhost::escaped;
using jvc::ptzhost::inQuotes;
using jvc::ptzhost::IntegerText;
using jvc::ptzhost::oneLine;
using jvc::ptzhost::readInteger;

// One call of readInteger() and its result. low, high and signs are passed on as they stand; value
// is compared only for kOk rows, so the 0 in the others is a filler.
struct IntegerCase {
    const char *text;
    std::int64_t low, high;
    bool signs;
    IntegerText::Status status;
    std::int64_t value;  // when kOk
};

constexpr std::int64_t kMin32 = -2147483648LL;
constexpr std::int64_t kMax32 = 2147483647LL;

// Out of range is reached in two ways: 256 is read and then found above high, while the 26-digit
// number already overflows in from_chars. Signs matter as well: -1 is not a number where signs are
// off, but -5 with signs on and a low of 0 is a number out of range.
const IntegerCase kIntegerCases[] = {
    {"0", 0, 255, false, IntegerText::kOk, 0},
    {"255", 0, 255, false, IntegerText::kOk, 255},
    {"256", 0, 255, false, IntegerText::kOutOfRange, 0},
    {"007", 0, 255, false, IntegerText::kOk, 7},
    {"", 0, 255, false, IntegerText::kNotANumber, 0},
    {"-1", 0, 255, false, IntegerText::kNotANumber, 0},
    {"+1", 0, 255, false, IntegerText::kNotANumber, 0},
    {" 1", 0, 255, false, IntegerText::kNotANumber, 0},
    {"1 ", 0, 255, false, IntegerText::kNotANumber, 0},
    {"0x10", 0, 255, false, IntegerText::kNotANumber, 0},
    {"three", 0, 255, false, IntegerText::kNotANumber, 0},
    {"-8000", kMin32, kMax32, true, IntegerText::kOk, -8000},
    {"+8000", kMin32, kMax32, true, IntegerText::kOk, 8000},
    {"-2147483648", kMin32, kMax32, true, IntegerText::kOk, kMin32},
    {"2147483647", kMin32, kMax32, true, IntegerText::kOk, kMax32},
    {"2147483648", kMin32, kMax32, true, IntegerText::kOutOfRange, 0},
    {"-2147483649", kMin32, kMax32, true, IntegerText::kOutOfRange, 0},
    {"-9223372036854775808", kMin32, kMax32, true, IntegerText::kOutOfRange, 0},
    {"99999999999999999999999999", kMin32, kMax32, true, IntegerText::kOutOfRange, 0},
    {"-", kMin32, kMax32, true, IntegerText::kNotANumber, 0},
    {"+", kMin32, kMax32, true, IntegerText::kNotANumber, 0},
    {"+-1", kMin32, kMax32, true, IntegerText::kNotANumber, 0},
    {"--1", kMin32, kMax32, true, IntegerText::kNotANumber, 0},
    {"1e3", kMin32, kMax32, true, IntegerText::kNotANumber, 0},
    {"-5", 0, 3600000, true, IntegerText::kOutOfRange, 0},
    {"3600001", 0, 3600000, true, IntegerText::kOutOfRange, 0},
    {"4000000", 0, 4000000, false, IntegerText::kOk, 4000000},
};

class IntegerReading : public ::testing::TestWithParam<IntegerCase> {};

// The text is added to each failure message because the rows have no names of their own, only
// their index in the table.
TEST_P(IntegerReading, GivesThisResult) {
    const IntegerCase &c = GetParam();
    const IntegerText got = readInteger(c.text, c.low, c.high, c.signs);
    EXPECT_EQ(got.status, c.status) << "'" << c.text << "'";
    if (c.status == IntegerText::kOk) {
        EXPECT_EQ(got.value, c.value) << "'" << c.text << "'";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, IntegerReading, ::testing::ValuesIn(kIntegerCases));

// Hex digits, as decode reads its bytes: either case, no prefix.
const IntegerCase kHexCases[] = {
    {"B1", 0, 255, false, IntegerText::kOk, 0xB1},
    {"b1", 0, 255, false, IntegerText::kOk, 0xB1},
    {"00", 0, 255, false, IntegerText::kOk, 0},
    {"FF", 0, 255, false, IntegerText::kOk, 255},
    {"100", 0, 255, false, IntegerText::kOutOfRange, 0},
    {"G0", 0, 255, false, IntegerText::kNotANumber, 0},
    {"0x1", 0, 255, false, IntegerText::kNotANumber, 0},
    {"", 0, 255, false, IntegerText::kNotANumber, 0},
    {"-1", -255, 255, true, IntegerText::kOk, -1},
    {"7fffffffffffffff", 0, INT64_MAX, false, IntegerText::kOk, INT64_MAX},
    {"8000000000000000", 0, INT64_MAX, false, IntegerText::kOutOfRange, 0},
};

// A type of its own, so that the hex rows run through a body that passes base 16 while the rows
// keep the same shape as the decimal ones.
class HexReading : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(HexReading, GivesThisResult) {
    const IntegerCase &c = GetParam();
    const IntegerText got = readInteger(c.text, c.low, c.high, c.signs, 16);
    EXPECT_EQ(got.status, c.status) << "'" << c.text << "'";
    if (c.status == IntegerText::kOk) {
        EXPECT_EQ(got.value, c.value) << "'" << c.text << "'";
    }
}

// The last two rows straddle the top of the 64-bit range: sixteen digits starting with 7f still
// fit, and one more, 8 followed by fifteen zeros, overflows.
INSTANTIATE_TEST_SUITE_P(Table, HexReading, ::testing::ValuesIn(kHexCases));

// 11 would be valid in base 2 and in base 10, so only the base itself can be the reason it is
// refused.
TEST(IntegerReading, DecimalTakesNoHexDigitsAndOtherBasesNothing) {
    EXPECT_EQ(readInteger("B1", 0, 255, false).status, IntegerText::kNotANumber);
    EXPECT_EQ(readInteger("11", 0, 255, false, 2).status, IntegerText::kNotANumber);
}

// The view covers "12" but the bytes after it are digits too. A reader that ran on to the
// terminating zero would give 12345.
TEST(IntegerReading, StopsAtTheEndOfTheViewNotOfTheString) {
    const std::string text = "12345";
    EXPECT_EQ(readInteger(std::string_view(text).substr(0, 2), 0, 99, false).value, 12);
}

// text is a std::string, not a char pointer, so that a row can hold a zero byte with its length
// given.
struct QuoteCase {
    const char *name;
    std::string text;
    std::string escaped;
};

// One text exactly as long as the default limit and one a character longer. They must stay above
// kQuoteCases, which copies them when it is initialized, in order of definition.
const std::string k80(80, 'a');
const std::string k81(81, 'a');

const QuoteCase kQuoteCases[] = {
    {"Plain", "jump", "jump"},
    {"Empty", "", ""},
    {"SpaceAndQuotePrint", "it's a b", "it's a b"},
    {"Newline", "ju\nmp", "ju\\x0Amp"},
    {"ControlsAndDel", std::string("\x01\x1F\x7F", 3), "\\x01\\x1F\\x7F"},
    {"NulByte", std::string("a\0b", 3), "a\\x00b"},
    {"HighBytes", "\xC3\xA9t\xFF", "\\xC3\\xA9t\\xFF"},
    {"Backslash", "a\\x41", "a\\\\x41"},
    {"EightyFitsWhole", k80, k80},
    {"EightyOneIsCut", k81, std::string(77, 'a') + "..."},
    // An escape is never cut apart: the cut comes before it.
    {"CutBeforeAnEscape", std::string(75, 'a') + "\x01" + std::string(10, 'b'), std::string(75, 'a') + "..."},
    {"CutAfterAnEscapeThatFits", std::string(73, 'a') + "\x01" + std::string(10, 'b'),
     std::string(73, 'a') + "\\x01..."},
    {"LongLineOfControls", std::string(1000, '\n'),
     [] {
         // Each escape takes 4 characters and the cut mark 3, so 77 are left for text: 19 escapes
         // make 76, and a twentieth would make 80. The result is 79 long.
         std::string s;
         for (int i = 0; i < 19; ++i) s += "\\x0A";
         return s + "...";
     }()},
};

class Quoting : public ::testing::TestWithParam<QuoteCase> {};

// The limit applies to the escaped text with its cut mark; the two quotes of inQuotes() come on
// top, so a quoted text can be 82 long. The last check lets a message that already holds escaped
// text go through oneLine() without being escaped twice.
TEST_P(Quoting, EscapesAndCuts) {
    const QuoteCase &c = GetParam();
    const std::string got = escaped(c.text);
    EXPECT_EQ(got, c.escaped);
    EXPECT_LE(got.size(), 80u);
    EXPECT_EQ(inQuotes(c.text), "'" + c.escaped + "'");
    EXPECT_EQ(oneLine(got), got) << "escaped text passes oneLine unchanged";
}

INSTANTIATE_TEST_SUITE_P(Table, Quoting, ::testing::ValuesIn(kQuoteCases),
                         [](const auto &info) { return std::string(info.param.name); });

// With a limit of 8 the mark leaves room for 5 characters, so nine letters become five and the
// dots. A limit below 3 leaves no room for text, yet the mark is still written whole.
TEST(Quoting, TakesAnotherLimit) {
    EXPECT_EQ(escaped("abcdefgh", 8), "abcdefgh");
    EXPECT_EQ(escaped("abcdefghi", 8), "abcde...");
    EXPECT_EQ(escaped("abc", 2), "...");
}

// The typed \x41 keeps its single backslash, where escaped() would double it; the space prints,
// but tab and carriage return don't.
TEST(OneLine, EscapesWhatDoesNotPrintAndKeepsBackslashes) {
    EXPECT_EQ(oneLine("cannot open a\nb: No such file"), "cannot open a\\x0Ab: No such file");
    EXPECT_EQ(oneLine("a\\x41 \t\r"), "a\\x41 \\x09\\x0D");
}

}  // namespace
