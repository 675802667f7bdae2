// The JSON writer: escaping, objects and arrays, written as bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "json_writer.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::JsonArray;
using jvc::ptzhost::JsonObject;
using jvc::ptzhost::jsonString;

// One row of the escape table. The label becomes part of the test's name, so it must be unique and
// hold letters and digits only.
struct EscapeCase {
    const char *label;
    std::string text;
    const char *json;
};

class JsonEscapes : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscapes, AsJsonRequires) { EXPECT_EQ(jsonString(GetParam().text), GetParam().json); }

INSTANTIATE_TEST_SUITE_P(Table, JsonEscapes,
                         ::testing::ValuesIn(std::vector<EscapeCase>{
                             {"Plain", "lobby", "\"lobby\""},
                             {"Empty", "", "\"\""},
                             {"QuoteAndBackslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
                             {"Tab", "a\tb", "\"a\\u0009b\""},
                             {"CarriageReturnNewline", "a\r\n", "\"a\\u000d\\u000a\""},
                             {"Escape", "\x1b[0m", "\"\\u001b[0m\""},
                             {"UnitSeparator", "\x1f", "\"\\u001f\""},
                             {"Delete", "\x7f", "\"\x7f\""},
                             {"Utf8", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
                             {"Slash", "a/b", "\"a/b\""},
                         }),
                         [](const auto &info) { return std::string(info.param.label); });

// With no members, str() must still give a complete object, and no comma may stand before the
// first member or after the last.
TEST(JsonWriter, AnObjectKeepsTheOrderOfItsMembers) {
    EXPECT_EQ(JsonObject().str(), "{}");
    EXPECT_EQ(JsonObject()
                  .text("camera", "lobby")
                  .number("address", 3)
                  .boolean("moving", false)
                  .boolean("held", true)
                  .raw("presets", "[]")
                  .str(),
              "{\"camera\":\"lobby\",\"address\":3,\"moving\":false,\"held\":true,\"presets\":[]}");
}

// The key goes through jsonString() too, so a quote inside it can't end it early.
TEST(JsonWriter, KeysAreEscapedAsValuesAre) {
    EXPECT_EQ(JsonObject().text("a\"b", "\n").str(), "{\"a\\\"b\":\"\\u000a\"}");
}

TEST(JsonWriter, NumbersAtTheEndsOfTheirRange) {
    EXPECT_EQ(JsonArray()
                  .number(std::numeric_limits<std::int64_t>::min())
                  .number(0)
                  .number(std::numeric_limits<std::int64_t>::max())
                  .str(),
              "[-9223372036854775808,0,9223372036854775807]");
}

// raw() adds its text without quotes, which is why null comes out as the JSON literal and the
// inner object as an object; text() would have made strings of them.
TEST(JsonWriter, ArraysHoldTextsAndWrittenValues) {
    EXPECT_EQ(JsonArray().str(), "[]");
    EXPECT_EQ(JsonArray().text("a").raw(JsonObject().number("n", 5).str()).raw("null").str(),
              "[\"a\",{\"n\":5},null]");
}

}  // namespace
}  // namespace jvc_test
