// Reading the line settings text of a capability document.
#include "line_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "errors.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::HostError;
using jvc::ptzhost::LineSettings;
using jvc::ptzhost::Parity;
using jvc::ptzhost::parseLineSettings;

struct GoodCase {
    const char *text;
    std::uint32_t baud;
    int dataBits;
    Parity parity;
    int stopBits;
};

// The rows cover both ends of the baud range, 1 and 4000000, data bits from 5 to 8, both stop bit
// counts, and parity letters in either case: "5e1" reads like "5E1".
const GoodCase kGoodCases[] = {
    {"9600,8E1", 9600, 8, Parity::kEven, 1}, {"19200,8N1", 19200, 8, Parity::kNone, 1},
    {"2400,7O2", 2400, 7, Parity::kOdd, 2},  {"115200,5e1", 115200, 5, Parity::kEven, 1},
    {"300,6n2", 300, 6, Parity::kNone, 2},   {"4000000,8o1", 4000000, 8, Parity::kOdd, 1},
    {"1,8N1", 1, 8, Parity::kNone, 1},
};

class LineSettingsReading : public ::testing::TestWithParam<GoodCase> {};

TEST_P(LineSettingsReading, GivesTheseSettings) {
    const GoodCase &c = GetParam();
    const LineSettings s = parseLineSettings(c.text);
    EXPECT_EQ(s.baud, c.baud);
    EXPECT_EQ(s.dataBits, c.dataBits);
    EXPECT_EQ(s.parity, c.parity);
    EXPECT_EQ(s.stopBits, c.stopBits);
}

// No name function is given, so GoogleTest numbers these tests by their position in the table; a
// row put in the middle shifts the numbers of those after it.
INSTANTIATE_TEST_SUITE_P(Good, LineSettingsReading, ::testing::ValuesIn(kGoodCases));

struct BadCase {
    const char *text;
    const char *why;  // part of the message
};

// The text is split at the first comma, and the part after it must be exactly three characters
// before their values are looked at: "8E1 " with a trailing space and "8E1,x" both fail on length.
// Spaces are not skipped, so " 9600" is no decimal number, and "96OO" holds two letters O. The
// twenty-digit rate does not fit in 64 bits and is still told as above 4000000.
const BadCase kBadCases[] = {
    {"", "expected BAUD,DPS"},
    {"9600", "expected BAUD,DPS"},
    {"9600 8E1", "expected BAUD,DPS"},
    {",8E1", "baud rate is missing"},
    {"96OO,8E1", "decimal number"},
    {"-9600,8E1", "decimal number"},
    {" 9600,8E1", "decimal number"},
    {"0,8E1", "above 0"},
    {"4000001,8E1", "above 4000000"},
    {"99999999999999999999,8E1", "above 4000000"},
    {"9600,", "three characters"},
    {"9600,8E", "three characters"},
    {"9600,8E1 ", "three characters"},
    {"9600,8E1,x", "three characters"},
    {"9600,9E1", "data bits"},
    {"9600,4E1", "data bits"},
    {"9600,8X1", "parity"},
    {"9600,8M1", "parity"},
    {"9600,8E3", "stop bits"},
    {"9600,8E0", "stop bits"},
};

class LineSettingsRefusal : public ::testing::TestWithParam<BadCase> {};

TEST_P(LineSettingsRefusal, NamesTheTextAndTheFault) {
    const BadCase &c = GetParam();
    try {
        parseLineSettings(c.text);
        FAIL() << "accepted '" << c.text << "'";
    } catch (const HostError &e) {
        const std::string message = e.what();
        // The refused text must stand in quotes, whole, so that stray spaces show; an empty text
        // appears as ''.
        EXPECT_NE(message.find("'" + std::string(c.text) + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(c.why), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Bad, LineSettingsRefusal, ::testing::ValuesIn(kBadCases));

// The two texts also cover the singular "1 stop bit" against the plural "2 stop bits".
TEST(LineSettingsDescription, SpellsEverythingOut) {
    EXPECT_EQ(jvc::ptzhost::describeLineSettings(parseLineSettings("9600,8E1")),
              "9600 baud, 8 data bits, even parity, 1 stop bit");
    EXPECT_EQ(jvc::ptzhost::describeLineSettings(parseLineSettings("1200,7O2")),
              "1200 baud, 7 data bits, odd parity, 2 stop bits");
}

}  // namespace
}  // namespace jvc_test

namespace jvc_test {
namespace {

// A byte costs one start bit, the data bits, a parity bit if there is one, and the stop bits. For
// 8E1 that is 1 + 8 + 1 + 1 = 11, so seven bytes are 77 bits, and 77 / 9600 s is 8020833.3 ns.
// Fractions go up to the next nanosecond, here 8020834, so the computed time is never shorter than
// the real one. No bytes take no time.
struct WireCase {
    const char *settings;
    std::size_t bytes;
    long long nanoseconds;
};

// Worked out by hand: bits per byte times bytes over the baud rate.
const WireCase kWireCases[] = {
    {"9600,8E1", 7, 8020834},  // 77 bits: 8.0208 ms, rounded up
    {"9600,8E1", 6, 6875000},  // 66 bits
    {"9600,8N1", 7, 7291667},  // 70 bits
    {"1200,7O2", 1, 9166667},  // 11 bits
    {"115200,8N1", 0, 0},
};

class WireTime : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTime, IsTheBitsOverTheRate) {
    const WireCase &c = GetParam();
    // count() drops the unit, so the numbers in the table hold only as long as wireTime returns
    // nanoseconds.
    EXPECT_EQ(jvc::ptzhost::wireTime(parseLineSettings(c.settings), c.bytes).count(), c.nanoseconds);
}

INSTANTIATE_TEST_SUITE_P(Frames, WireTime, ::testing::ValuesIn(kWireCases));

}  // namespace
}  // namespace jvc_test
