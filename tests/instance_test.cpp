// Creating instances: the parameter text as a host passes it, the address
// it yields on the line, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

// The name becomes the last part of the gtest test name, so it must be unique in the table and
// hold nothing but letters, digits and underscores.
struct AddressCase {
    const char *name;
    const char *parameters;  // null stands for a null text
    // One byte on the line, so the number read from the text is cut to its low eight bits: 256
    // gives 0x00 and -1 gives 0xFF.
    uint8_t addressByte;     // byte 2 of the frames the instance sends
};

// Address 1 is expected whenever no usable address element is found. The two clamped rows tell
// clamping from wrapping: 4294967299 is 2^32 + 3, which would wrap to 0x03, but clamped to
// 2147483647 its low byte is 0xFF. Likewise -4294967295 would wrap to 0x01, but clamped to
// -2147483648 it gives 0x00.
const AddressCase kAddressCases[] = {
    {"NullText", nullptr, 0x01},
    {"EmptyText", "", 0x01},
    {"NoElement", "address=7", 0x01},
    {"CapabilityForm", "<parameter name='address'>3</parameter>", 0x03},
    {"DoubleQuotesAndSpaces", "<parameter  name = \"address\" >4</parameter>", 0x04},
    {"NoSpaceBeforeName", "<parametername='address'>5</parameter>", 0x05},
    {"CapitalisedNameIgnored", "<parameter name='Address'>9</parameter>", 0x01},
    {"EmptyValueIgnored", "<parameter name='address'></parameter>", 0x01},
    {"TrailingSpace", "<parameter name='address'>7 </parameter>", 0x07},
    {"TrailingLetters", "<parameter name='address'>7abc</parameter>", 0x07},
    {"LeadingLetterGivesZero", "<parameter name='address'>x7</parameter>", 0x00},
    {"MinusOneIsFF", "<parameter name='address'>-1</parameter>", 0xFF},
    {"Address255", "<parameter name='address'>255</parameter>", 0xFF},
    {"Address256WrapsToZero", "<parameter name='address'>256</parameter>", 0x00},
    {"ClampedHigh", "<parameter name='address'>4294967299</parameter>", 0xFF},
    {"ClampedLow", "<parameter name='address'>-4294967295</parameter>", 0x00},
    {"LaterElementWins",
     "<parameter name='address'>2</parameter> other text <parameter name='address'>6</parameter>", 0x06},
    {"BackToBackElements", "<parameter name='address'>2</parameter><parameter name='address'>8</parameter>",
     0x08},
    {"OtherNamesPassedOver", "<parameter name='address'>12</parameter><parameter name='speed'>3</parameter>",
     0x0C},
    {"UnclosedElementPassedOver", "<parameter name='address'>2<parameter name='address'>10</parameter>",
     0x0A},
    {"ElementAtEndOfText", "xx<parameter name='address'>11</parameter>", 0x0B},
    {"CutShort", "<parameter name='address'>11</param", 0x01},
};

class InstanceAddress : public DriverFixture, public ::testing::WithParamInterface<AddressCase> {};

TEST_P(InstanceAddress, FramesCarryTheAddress) {
    open(GetParam().parameters);
    // Must come before the events, or their frames would be mixed with anything sent during
    // creation.
    EXPECT_TRUE(take().empty()) << "creating an instance must be silent";
    event("EAST", "press");
    event("EAST", "release");
    const uint8_t a = GetParam().addressByte;
    // The press gives a seven-byte frame and the release a six-byte one, so the address is checked
    // in both lengths.
    EXPECT_EQ(take(), (std::vector<Bytes>{frame(a, {0x83, 0x45, 0x00, 0x16}), frame(a, {0x82, 0x45, 0x02})}));
}

INSTANTIATE_TEST_SUITE_P(ParameterTexts, InstanceAddress, ::testing::ValuesIn(kAddressCases),
                         [](const auto &info) { return std::string(info.param.name); });

class Instance : public DriverFixture {};

// The parameter text is a valid one, which leaves the null function as the reason for the refusal.
TEST_F(Instance, NullSendFunctionIsRefused) {
    EXPECT_EQ(driver().init(&host, nullptr, "<parameter name='address'>3</parameter>", nullptr, nullptr),
              nullptr);
}

// There is nothing to compare; the test passes if the call returns without crashing.
TEST_F(Instance, ReleaseOfNullDoesNothing) { driver().release(nullptr); }

TEST_F(Instance, EveryFrameCarriesTheHostContext) {
    move(8000, 0, 0);
    move(0, 0, 0);
    // Stops the test on a wrong count, since the loop below would pass on an empty list.
    ASSERT_EQ(host.frames.size(), 2u);
    for (const SentFrame &sent : host.frames) EXPECT_EQ(sent.context, &host);
}

TEST_F(Instance, ReservedArgumentsAreNotUsed) {
    int dummy = 0;
    // Non-null pointers go into the second and fifth arguments, where the other tests pass null.
    DriverInstance *other =
        driver().init(&host, &dummy, "<parameter name='address'>2</parameter>", &RecordingHost::send, &dummy);
    ASSERT_NE(other, nullptr);
    driver().movePtz(other, 1, 0, 0);
    ASSERT_EQ(host.frames.size(), 1u);
    EXPECT_EQ(host.frames[0].bytes, frame(0x02, {0x83, 0x45, 0x00, 0x10}));
    // Made directly through the driver rather than with open(), so the test releases it itself.
    driver().release(other);
}

// The address sits between 800,000 characters of other elements and 20,000 openings that no quote
// ever follows, so the reader must pass over the first part and give up on the second without
// losing 42.
TEST_F(Instance, LongTextWithManyElementsIsRead) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "<parameter name='other'>1</parameter><x>";
    text += "<parameter name='address'>42</parameter>";
    for (int i = 0; i < 20000; ++i) text += "<<<parameter name=";
    open(text.c_str());
    move(1, 0, 0);
    EXPECT_EQ(take(), std::vector<Bytes>{frame(42, {0x83, 0x45, 0x00, 0x10})});
}

}  // namespace
}  // namespace jvc_test
