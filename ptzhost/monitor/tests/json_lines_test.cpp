// The field trace forms: ISO 8601 local times with milliseconds and one
// JSON object per piece.
#include "json_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jvc_test {
namespace {

using jvc::ptzhost::frameJson;
using jvc::ptzhost::isoTimestamp;
using jvc::ptzhost::jsonString;
using jvc::ptzhost::pieceJson;
using jvc::ptzhost::StreamPiece;

// Takes the year and month as people write them and stores them as std::tm counts them, from 1900
// and from 0: December 2026 becomes 126 and 11. The weekday and the other fields stay zero, which
// isoTimestamp does not read.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(JsonLines, TimestampIsIso8601WithMilliseconds) {
    EXPECT_EQ(isoTimestamp(at(2026, 12, 22, 19, 5, 57), 123), "2026-12-22T19:05:57.123");
    // Small values are padded with zeros: 7 milliseconds must read .007, as .7 would mean 700.
    EXPECT_EQ(isoTimestamp(at(2027, 1, 2, 3, 4, 5), 7), "2027-01-02T03:04:05.007");
    // Second 60 is a leap second, which std::tm allows; it is written as it stands and not carried
    // into the next minute.
    EXPECT_EQ(isoTimestamp(at(1999, 12, 31, 23, 59, 60), 999), "1999-12-31T23:59:60.999");
}

TEST(JsonLines, LocalTimestampHasTheShape) {
    const std::string now = jvc::ptzhost::localTimestamp(std::chrono::system_clock::now());
    // Ten characters of date, the T and twelve of time. Fatal on failure, because the checks below
    // index into the text.
    ASSERT_EQ(now.size(), 23u) << now;
    // The value depends on the clock and the time zone, so the separators are checked and not the
    // digits.
    for (std::size_t i : {4u, 7u}) EXPECT_EQ(now[i], '-') << now;
    EXPECT_EQ(now[10], 'T') << now;
    EXPECT_EQ(now[13], ':') << now;
    EXPECT_EQ(now[16], ':') << now;
    EXPECT_EQ(now[19], '.') << now;
}

struct JsonStringCase {
    const char *label;
    // A std::string, because the Nul row has a zero byte inside, where a C string would end.
    std::string text;
    const char *json;
};

class JsonStringTable : public ::testing::TestWithParam<JsonStringCase> {};

TEST_P(JsonStringTable, EscapesWhatJsonRequires) { EXPECT_EQ(jsonString(GetParam().text), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(Table, JsonStringTable,
                         ::testing::ValuesIn(std::vector<JsonStringCase>{
                             {"Plain", "pan EAST, speed 0x16", "\"pan EAST, speed 0x16\""},
                             {"Empty", "", "\"\""},
                             {"Quote", "a\"b", "\"a\\\"b\""},
                             {"Backslash", "a\\b", "\"a\\\\b\""},
                             {"Newline", "a\nb", "\"a\\u000ab\""},
                             {"Nul", std::string("a\0b", 3), "\"a\\u0000b\""},
                         }),
                         [](const auto &info) { return std::string(info.param.label); });

struct PieceCase {
    const char *label;
    StreamPiece piece;
    // Empty when the object should have no time key.
    const char *time;
    const char *json;
};

class PieceJsonTable : public ::testing::TestWithParam<PieceCase> {};

// Compares the whole text, so the order of the keys is fixed as well as their values.
TEST_P(PieceJsonTable, OneObjectPerPiece) {
    const PieceCase &c = GetParam();
    EXPECT_EQ(pieceJson(c.piece, c.time), c.json);
}

// The address is a JSON number in decimal, so FF is expected as 255, while the bytes stay in hex.
INSTANTIATE_TEST_SUITE_P(
    Table, PieceJsonTable,
    ::testing::ValuesIn(std::vector<PieceCase>{
        {"Frame",
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16}, true},
         "2026-12-22T19:05:57.123",
         R"({"time":"2026-12-22T19:05:57.123","bytes":"B1 01 03 83 45 00 16","address":3,"frame":"pan EAST, speed 0x16"})"},
        {"Skipped",
         {{0xFF, 0x12}, false},
         "2026-12-22T19:05:57.123",
         R"({"time":"2026-12-22T19:05:57.123","bytes":"FF 12","skipped":true})"},
        {"FrameWithoutTime",
         {{0xB1, 0x01, 0xFF, 0x82, 0x45, 0x02}, true},
         "",
         R"({"bytes":"B1 01 FF 82 45 02","address":255,"frame":"pan stop"})"},
        {"SkippedWithoutTime", {{0x00}, false}, "", R"({"bytes":"00","skipped":true})"},
    }),
    [](const auto &info) { return std::string(info.param.label); });

// Calls frameJson directly, since pieceJson would write a piece marked as skipped without decoding
// it.
TEST(JsonLines, FrameOutsideTheCatalogueSaysSo) {
    const std::uint8_t bytes[] = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x30};
    EXPECT_EQ(
        frameJson(bytes, sizeof bytes, ""),
        R"({"bytes":"B1 01 03 82 45 30","address":3,"frame":"not in the catalogue: group 0x45, command 0x30"})");
}

}  // namespace
}  // namespace jvc_test
