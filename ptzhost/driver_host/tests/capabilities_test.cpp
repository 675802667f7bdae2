// Reading a capability document the way a host does, and drawing its panel.
#include "capabilities.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "errors.h"
#include "info.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::Capabilities;
using jvc::ptzhost::drawPanel;
using jvc::ptzhost::HostError;
using jvc::ptzhost::readCapabilities;

// A document of a made-up camera with two settings, a three-button panel
// with one position that cannot be read, and a line of its own.
constexpr const char *kDocument =
    "<caps><presetRange>5-20</presetRange><supports ptz='1' focus='auto'/>"
    "<parameter name='address'>4</parameter><parameter name='speed'>fast</parameter>"
    "<element type='button' id='UP' icon='U' pos='32,0'></element>"
    "<element type='button' id='HOME' icon='H' pos='32,32' label='Go home'></element>"
    "<element type='button' id='LEFT' icon='L' pos='0,32'></element>"
    "<element type='button' id='LOST' icon='X' pos='here'></element>"
    "<interface><type>RS232</type><settings>19200,8N1</settings></interface></caps>";

TEST(CapabilityReading, ReadsEveryPart) {
    const Capabilities caps = readCapabilities(kDocument);
    EXPECT_EQ(caps.presetRange, "5-20");
    ASSERT_EQ(caps.supports.size(), 2u);
    EXPECT_EQ(caps.supports[0], std::make_pair(std::string("ptz"), std::string("1")));
    EXPECT_EQ(caps.supports[1], std::make_pair(std::string("focus"), std::string("auto")));
    ASSERT_EQ(caps.settings.size(), 2u);
    EXPECT_EQ(caps.settings[0].name, "address");
    EXPECT_EQ(caps.settings[0].defaultValue, "4");
    EXPECT_EQ(caps.settings[1].name, "speed");
    // Four elements, one more than can be drawn: an unreadable pos costs LOST its place on the
    // grid, but it stays in the list and in buttonIds(), so it can still be pressed by id.
    ASSERT_EQ(caps.elements.size(), 4u);
    EXPECT_EQ(caps.elements[1].id, "HOME");
    EXPECT_EQ(caps.elements[1].label, "Go home");
    EXPECT_EQ(caps.elements[1].position, std::make_optional(std::make_pair(32, 32)));
    EXPECT_FALSE(caps.elements[3].position.has_value());
    EXPECT_EQ(caps.buttonIds(), (std::vector<std::string>{"UP", "HOME", "LEFT", "LOST"}));
    EXPECT_EQ(caps.lineType, "RS232");
    EXPECT_EQ(caps.lineSettings, "19200,8N1");
}

TEST(CapabilityReading, BuildsTheDefaultParameterText) {
    // Rebuilt from the settings in document order. A default is carried as text, so "fast" passes
    // through as well as "4".
    EXPECT_EQ(jvc::ptzhost::defaultParameterText(readCapabilities(kDocument)),
              "<parameter name='address'>4</parameter><parameter name='speed'>fast</parameter>");
}

TEST(CapabilityReading, TakesTheLineSettingsOfASerialLine) {
    // The text "19200,8N1" is taken apart: the number before the comma is the baud rate, and the N
    // gives no parity.
    const auto settings = jvc::ptzhost::announcedLineSettings(readCapabilities(kDocument));
    EXPECT_EQ(settings.baud, 19200u);
    EXPECT_EQ(settings.parity, jvc::ptzhost::Parity::kNone);
}

struct BadLineCase {
    const char *interface;
    const char *message;  // part of the message
};

// Without a type there is no line, even where settings are given, and USB is refused although it
// has settings. With RS485 the settings decide: "9600-8E1" lacks the comma, and absent settings
// are quoted as an empty string.
const BadLineCase kBadLines[] = {
    {"", "announces no line"},
    {"<interface><settings>9600,8E1</settings></interface>", "announces no line"},
    {"<interface><type>USB</type><settings>9600,8E1</settings></interface>", "type 'USB'"},
    {"<interface><type>RS485</type><settings>9600-8E1</settings></interface>", "'9600-8E1'"},
    {"<interface><type>RS485</type></interface>", "line settings '' not understood"},
};

class AnnouncedLineRefusal : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(AnnouncedLineRefusal, SaysWhatIsMissing) {
    const std::string document = std::string("<caps>") + GetParam().interface + "</caps>";
    // Read outside the try, so that a document which cannot be read ends the test as an uncaught
    // error and is not mistaken for the refusal of its line.
    const Capabilities caps = readCapabilities(document.c_str());
    try {
        jvc::ptzhost::announcedLineSettings(caps);
        FAIL();
    } catch (const HostError &e) {
        // Only a part is looked for, so the wording around it may change; the full text is printed
        // when the part is missing.
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, AnnouncedLineRefusal, ::testing::ValuesIn(kBadLines));

struct BadDocumentCase {
    const char *document;
    const char *message;  // part of the message
};

// A null pointer has its own message, while an empty text fails as XML, as does the bare word
// "caps". "<capabilities/>" is well-formed and fails only because its root has the wrong name.
const BadDocumentCase kBadDocuments[] = {
    {nullptr, "no capability document"},
    {"", "not well-formed"},
    {"<caps><presetRange>1-99</caps>", "not well-formed"},
    {"<capabilities/>", "no <caps> element"},
    {"caps", "not well-formed"},
};

class CapabilityRefusal : public ::testing::TestWithParam<BadDocumentCase> {};

TEST_P(CapabilityRefusal, SaysWhatIsWrong) {
    try {
        readCapabilities(GetParam().document);
        FAIL();
    } catch (const HostError &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Documents, CapabilityRefusal, ::testing::ValuesIn(kBadDocuments));

TEST(PanelGrid, PutsEachButtonAtItsPosition) {
    // A cell covers 32 units of pos, given as x,y: UP at 32,0 is row 0, column 1, and LEFT at 0,32
    // is row 1, column 0. Ids are padded to the longest, here 4, so a cell takes 6 characters with
    // its brackets and 1 space after it, and UP starts after 7 spaces.
    EXPECT_EQ(drawPanel(readCapabilities(kDocument).elements),
              (std::vector<std::string>{"       [ UP ]", "[LEFT] [HOME]"}));
}

TEST(PanelGrid, StartsAtTheFirstCellInUseAndJoinsSharedCells) {
    const Capabilities caps = readCapabilities(
        "<caps><element type='button' id='A' pos='64,64'></element>"
        "<element type='button' id='B' pos='90,70'></element>"
        "<element type='button' id='CC' pos='160,128'></element></caps>");
    // A at 64,64 and B at 90,70 both divide down to column 2, row 2, and share a cell. That is the
    // first cell in use and becomes the corner, so CC at 160,128 moves from column 5, row 4 to
    // column 3, row 2. The row between stays as an empty string. Cells are 3 + 2 + 1 = 6 wide,
    // which gives CC its 18 spaces.
    EXPECT_EQ(drawPanel(caps.elements),
              (std::vector<std::string>{"[A/B]", "", std::string(18, ' ') + "[CC ]"}));
}

TEST(PanelGrid, StaysBoundedAndSaysWhatIsLeftOff) {
    // 24 rows by 16 columns at most, from the top-left cell in use.
    const Capabilities caps = readCapabilities(
        "<caps><element type='button' id='A' pos='0,0'></element>"
        "<element type='button' id='EDGE' pos='480,736'></element>"
        "<element type='button' id='RIGHT' pos='512,0'></element>"
        "<element type='button' id='DOWN' pos='0,768'></element>"
        "<element type='button' id='FAR' pos='999999,999999'></element></caps>");
    const std::vector<std::string> rows = drawPanel(caps.elements);
    // 24 rows and the closing note. EDGE is at 480 / 32 = 15 and 736 / 32 = 23, the last column
    // and row; RIGHT (column 16) and DOWN (row 24) are one past them, and with FAR make the 3 left
    // off.
    ASSERT_EQ(rows.size(), 25u);
    // The five letters of RIGHT do not widen the cells, since it is not drawn; EDGE sets the width
    // of 4.
    EXPECT_EQ(rows.front(), "[ A  ]");
    EXPECT_EQ(rows[23], std::string(15 * 7, ' ') + "[EDGE]");
    EXPECT_EQ(rows.back(), "(3 elements lie beyond 24 rows or 16 columns: left off the grid)");
}

TEST(PanelGrid, CutsLongIdsAndEscapesThem) {
    const Capabilities caps = readCapabilities(
        "<caps><element type='button' id='A&#10;B' pos='0,0'></element>"
        "<element type='button' id='ABCDEFGHIJKLMNOPQRSTUVWXYZ' pos='32,0'></element></caps>");
    // The long id is cut to 21 letters and three dots, 24 characters, which sets the width for
    // both cells. The line feed becomes the four characters \x0A, so the first id is 6 long and
    // gets 9 spaces on each side.
    EXPECT_EQ(drawPanel(caps.elements),
              (std::vector<std::string>{"[         A\\x0AB         ] [ABCDEFGHIJKLMNOPQRSTU...]"}));
}

struct PresetRangeCase {
    const char *range;
    std::optional<std::pair<std::int32_t, std::int32_t>> numbers;
};

// The upper end may reach 2147483647, and one more gives nothing. "0-0" is a range of one, while
// "99-1" runs backwards and is refused. The dash is only a separator, so "-99" lacks its first
// number, and spaces are not skipped.
const PresetRangeCase kPresetRanges[] = {
    {"1-99", std::make_pair(1, 99)},
    {"0-0", std::make_pair(0, 0)},
    {"5-2147483647", std::make_pair(5, 2147483647)},
    {"", std::nullopt},
    {"99", std::nullopt},
    {"99-1", std::nullopt},
    {"1-", std::nullopt},
    {"-99", std::nullopt},
    {"1 - 99", std::nullopt},
    {"1-2147483648", std::nullopt},
    {"a-b", std::nullopt},
};

class PresetRangeReading : public ::testing::TestWithParam<PresetRangeCase> {};

TEST_P(PresetRangeReading, GivesTheNumbersOrNothing) {
    // presetNumbers() works from the text alone, so no document is needed; a bad range has to come
    // back as nothing, not as an exception.
    Capabilities caps;
    caps.presetRange = GetParam().range;
    EXPECT_EQ(caps.presetNumbers(), GetParam().numbers) << "'" << GetParam().range << "'";
}

INSTANTIATE_TEST_SUITE_P(Table, PresetRangeReading, ::testing::ValuesIn(kPresetRanges));

TEST(PanelGrid, NoPlacedElementsNoRows) {
    EXPECT_TRUE(drawPanel(readCapabilities("<caps/>").elements).empty());
    // A pos without a comma leaves X unplaced, and with no cell in use there is no corner to start
    // from, so the result has no rows and not one blank row.
    EXPECT_TRUE(drawPanel(readCapabilities("<caps><element id='X' pos='1'/></caps>").elements).empty());
}

}  // namespace
}  // namespace jvc_test
