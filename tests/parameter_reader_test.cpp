// The parameter reader on its own: which elements it finds, what it stores,
// and where it stops.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver/device_description.h"
#include "driver/parameter_reader.h"

namespace {

using jvc::ParameterReader;

struct Element {
    std::string name, value;
    // Needed by EXPECT_EQ, which compares whole vectors of elements.
    bool operator==(const Element &o) const { return name == o.name && value == o.value; }
};

// Lets gtest print a mismatch as {address=1} instead of raw bytes.
std::ostream &operator<<(std::ostream &out, const Element &e) {
    return out << "{" << e.name << "=" << e.value << "}";
}

// start() already stands on the first element if there is one, so valid() is asked before anything
// is read and advance() comes after. The names and values are copied into strings that outlive the
// local reader.
std::vector<Element> readAll(const char *text) {
    std::vector<Element> out;
    ParameterReader reader;
    for (reader.start(text); reader.valid(); reader.advance()) out.push_back({reader.name(), reader.value()});
    return out;
}

struct ReaderCase {
    const char *name;
    std::string text;
    std::vector<Element> expected;
};

// One string at the length limit and one just past it, used for names and values alike. They are
// defined before the table because its rows are built from them.
const std::string k64(64, 'n');
const std::string k65(65, 'n');

// Whatever single character follows the equals sign and any white space opens the name, which then
// runs to the first quote of either kind. So name=address' loses its a and yields "ddress", while
// |x|> never meets a quote and yields nothing. An element that fails does not end the search: in
// MissingCloseThenGood the value of a runs into another tag, and b is still found.
const ReaderCase kReaderCases[] = {
    {"Empty", "", {}},
    {"NoLessThan", "plain text", {}},
    {"AtVeryStart", "<parameter name='a'>1</parameter>", {{"a", "1"}}},
    {"BackToBackAllFound",
     "<parameter name='a'>1</parameter><parameter name='b'>2</parameter><parameter name='c'>3</parameter>",
     {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
    {"AllWhiteSpaceKinds", "<parameter \t\n\v\f\rname\t=\n\"x\"\r>v</parameter>", {{"x", "v"}}},
    {"NoWhiteSpaceAnywhere", "<parametername=\"x\">v</parameter>", {{"x", "v"}}},
    {"HighByteIsNotSpace", "<parameter\xA0name='x'>v</parameter>", {}},
    {"MissingOpeningQuoteLosesFirstLetter", "<parameter name=address'>3</parameter>", {{"ddress", "3"}}},
    {"AnyCharacterOpensTheName", "<parameter name=|x\">v</parameter>", {{"x", "v"}}},
    {"NameRunsToTheFirstQuote", "<parameter name=|x|>v</parameter>", {}},
    {"NameOf64Accepted", "<parameter name='" + k64 + "'>v</parameter>", {{k64, "v"}}},
    {"NameOf65Refused", "<parameter name='" + k65 + "'>v</parameter>", {}},
    {"ValueOf64Accepted", "<parameter name='a'>" + k64 + "</parameter>", {{"a", k64}}},
    {"ValueOf65Refused", "<parameter name='a'>" + k65 + "</parameter>", {}},
    {"EmptyNameRefused", "<parameter name=''>v</parameter>", {}},
    {"EmptyValueRefused", "<parameter name='a'></parameter>", {}},
    {"MissingCloseThenGood", "<parameter name='a'>1 <parameter name='b'>2</parameter>", {{"b", "2"}}},
    {"WrongCloseTag", "<parameter name='a'>1</Parameter>", {}},
    {"SpaceBeforeGreaterThan", "<parameter name='a'   >1</parameter>", {{"a", "1"}}},
    {"ValueKeepsSpaces", "<parameter name='a'> 1 </parameter>", {{"a", " 1 "}}},
    {"TextEndsInsidePattern", "<parameter name='a", {}},
    {"TextEndsAfterOpeningQuote", "<parameter name=", {}},
    {"TextEndsAfterName", "<parameter name='a'", {}},
    {"LessThanInsideName", "<parameter name='<a'>1</parameter>", {{"<a", "1"}}},
    {"OtherElementsBetween", "<a><b/><parameter name='a'>1</parameter><c>", {{"a", "1"}}},
};

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(ReaderTable, FindsExactlyTheseElements) {
    // Comparing the whole vector also catches surplus elements and a wrong order.
    EXPECT_EQ(readAll(GetParam().text.c_str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReaderTable, ::testing::ValuesIn(kReaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ParameterReader, NullTextIsExhaustedAtOnce) {
    ParameterReader reader;
    reader.start(nullptr);
    EXPECT_FALSE(reader.valid());
    // Advancing a reader that has no element is allowed and reports false again.
    EXPECT_FALSE(reader.advance());
}

TEST(ParameterReader, NeverReadsPastTheTerminator) {
    // Every prefix of a valid element, in a buffer that ends exactly at the
    // terminator; AddressSanitizer and valgrind catch a read beyond it.
    const std::string full = "<parameter name='address'>12</parameter>";
    // Runs from the empty text to all 40 characters, so the upper bound is inclusive.
    for (std::size_t n = 0; n <= full.size(); ++n) {
        std::vector<char> exact(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
        exact.push_back('\0');
        const auto found = readAll(exact.data());
        // Even the 39-character prefix, which lacks just the final >, must yield nothing.
        EXPECT_EQ(found.size(), n == full.size() ? 1u : 0u) << n;
    }
}

TEST(ParameterReader, ReadsTheCapabilityDocumentsOwnParameter) {
    // The setting the device description announces is the one the reader
    // finds in it: one element, "address" with its default "1".
    const std::vector<Element> expected = {{"address", "1"}};
    EXPECT_EQ(readAll(jvc::kCapabilityDocument), expected);
    ParameterReader reader;
    reader.start(jvc::kCapabilityDocument);
    // intValue() needs a current element, so the test stops here if there is none.
    ASSERT_TRUE(reader.valid());
    EXPECT_EQ(reader.intValue(), 1);
}

struct NumberCase {
    const char *text;
    int32_t expected;
};

// Out-of-range numbers are clamped, not wrapped: 4294967299 would wrap to 3 but gives 2147483647.
// One sign is accepted and a digit must follow it directly, so "+-1" and "- 1" give 0. The minimum
// is written -2147483647 - 1 because 2147483648 does not fit a 32-bit int literal. The last text
// is split in two because the 5 would otherwise be read as part of the hex escape.
const NumberCase kNumberCases[] = {
    {"0", 0},
    {"7", 7},
    {"+7", 7},
    {"-1", -1},
    {" \t\n\v\f\r42", 42},
    {"7 ", 7},
    {"7abc", 7},
    {"abc", 0},
    {"-", 0},
    {"+-1", 0},
    {"- 1", 0},
    {"2147483647", 2147483647},
    {"2147483648", 2147483647},
    {"-2147483648", -2147483647 - 1},
    {"-2147483649", -2147483647 - 1},
    {"4294967299", 2147483647},
    {"-4294967295", -2147483647 - 1},
    {"99999999999999999999999999999999", 2147483647},
    {"-99999999999999999999999999999999", -2147483647 - 1},
    {"000000000000000000000000000000012", 12},
    {"\xA0"
     "5",
     0},
};

class NumberTable : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberTable, ConvertsLikeClampedStrtol) {
    // The text is added to the message because these tests have no name function, so gtest just
    // numbers them.
    EXPECT_EQ(jvc::parseDecimal(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Numbers, NumberTable, ::testing::ValuesIn(kNumberCases));

}  // namespace
