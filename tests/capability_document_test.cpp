// The capability document read back with a real XML parser, and held
// against what the driver does: the buttons it announces are the ones the
// panel handler knows, its preset range is the one the command dispatch
// accepts, its parameter is the one morldll_init reads.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

// Gives each test the document both as raw text and as a parsed tree, beside the instance and
// recording host of DriverFixture. Tests read a value from the tree and then drive the instance
// with it, so the document and the behaviour cannot drift apart unnoticed.
class CapabilityXml : public DriverFixture {
protected:
    void SetUp() override {
        // This override replaces the base SetUp, so it has to call it explicitly or the tests
        // would run without the fixture's own preparation.
        DriverFixture::SetUp();
        text = driver().getCapabilities(nullptr);
        const pugi::xml_parse_result result = xml.load_string(text.c_str());
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // parsed tree.
        ASSERT_TRUE(result) << result.description() << " at offset " << result.offset;
        caps = xml.child("caps");
        // pugixml returns a null node for a missing child, and reading from one gives empty
        // strings rather than an error. Checking here keeps a wrong root from looking like empty
        // content.
        ASSERT_TRUE(caps);
    }

    std::vector<pugi::xml_node> buttons() const {
        std::vector<pugi::xml_node> out;
        for (pugi::xml_node e : caps.children("element")) {
            // A missing type attribute reads as an empty string, so such an element is simply left
            // out of the result.
            if (std::string(e.attribute("type").value()) == "button") out.push_back(e);
        }
        return out;
    }

    // An unknown id gives a null node, which tests false and whose attributes read as empty.
    pugi::xml_node button(const char *id) const { return caps.find_child_by_attribute("element", "id", id); }

    std::string text;
    pugi::xml_document xml;
    // This is only a handle into xml, so it is valid no longer than that document and must be
    // fetched again after another load.
    pugi::xml_node caps;
};

TEST_F(CapabilityXml, IsWellFormedWithOneRootAndTheAnnouncedChildren) {
    int roots = 0;
    for (pugi::xml_node n : xml.children()) {
        EXPECT_EQ(n.type(), pugi::node_element);
        ++roots;
    }
    EXPECT_EQ(roots, 1);
    std::vector<std::string> names;
    for (pugi::xml_node n : caps.children()) {
        EXPECT_EQ(n.type(), pugi::node_element) << "nothing but elements between elements";
        names.push_back(n.name());
    }
    // The order is part of the expectation. The six element entries are the two menu buttons and
    // the four arrows.
    const std::vector<std::string> expected = {"presetRange", "supports", "parameter", "element",
                                               "element",     "element",  "element",   "element",
                                               "element",     "interface"};
    EXPECT_EQ(names, expected);
}

TEST_F(CapabilityXml, ReadsTheSameUnderStrictParsing) {
    // Parsing again with every check pugixml offers, and with white space
    // kept, finds no stray text nodes either.
    pugi::xml_document strict;
    const pugi::xml_parse_result result =
        strict.load_string(text.c_str(), pugi::parse_full | pugi::parse_ws_pcdata);
    ASSERT_TRUE(result) << result.description();
    std::ostringstream out;
    // The flags follow the way the source is written: no declaration, apostrophes around values,
    // and button elements with a separate closing tag. Without the last flag pugixml would shorten
    // the empty button elements, and the texts would differ in six places.
    strict.save(out, "",
                pugi::format_raw | pugi::format_no_declaration | pugi::format_attribute_single_quote |
                    pugi::format_no_empty_element_tags);
    // Written back raw, the document differs from the original only where
    // XML allows: the empty supports element is written out in full.
    std::string expected = text;
    const std::string shortForm = "iris='manual'/>";
    const std::size_t at = expected.find(shortForm);
    // Replacing at npos would throw std::out_of_range, so the test stops here if the short form is
    // not found.
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, shortForm.size(), "iris='manual'></supports>");
    EXPECT_EQ(out.str(), expected);
}

TEST_F(CapabilityXml, EveryAnnouncedButtonIsHandled) {
    const std::vector<pugi::xml_node> all = buttons();
    ASSERT_FALSE(all.empty());
    // buttons() filters by type, so this loop over the unfiltered elements shows that the filter
    // dropped nothing.
    for (pugi::xml_node e : caps.children("element")) {
        EXPECT_STREQ(e.attribute("type").value(), "button") << e.attribute("id").value();
    }
    std::set<std::string> ids;
    for (pugi::xml_node b : all) {
        const std::string id = b.attribute("id").value();
        EXPECT_TRUE(ids.insert(id).second) << "announced twice: " << id;
        // Opening anew for each button keeps motion started by one from adding a frame to the
        // count of the next.
        open(nullptr);
        event(id.c_str(), "press");
        EXPECT_EQ(host.frames.size(), 1u) << "pressing " << id << " sends one frame";
        // Emptying the record here makes the later count cover just the release and the zero move.
        take();
        event(id.c_str(), "release");
        // A zero move stops whatever axis still runs. After an arrow's release the axis is already
        // stopped, so the two calls together may send one frame at most.
        move(0, 0, 0);
        // A menu button's press left no motion; an arrow's release stops it.
        EXPECT_LE(host.frames.size(), 1u) << id;
        take();
    }
    // Comparing whole sets catches a button missing from the document as well as one too many.
    EXPECT_EQ(ids, (std::set<std::string>{"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST"}));
}

TEST_F(CapabilityXml, ArrowButtonsMoveAndStop) {
    // The third listed byte is the direction and the last the speed: 0x16 for the two pan arrows,
    // 0x1E for the two tilt arrows.
    const std::pair<const char *, Bytes> arrows[] = {
        {"NORTH", frame(0x01, {0x83, 0x45, 0x03, 0x1E})},
        {"SOUTH", frame(0x01, {0x83, 0x45, 0x04, 0x1E})},
        {"WEST", frame(0x01, {0x83, 0x45, 0x01, 0x16})},
        {"EAST", frame(0x01, {0x83, 0x45, 0x00, 0x16})},
    };
    for (const auto &arrow : arrows) {
        const pugi::xml_node b = button(arrow.first);
        ASSERT_TRUE(b) << arrow.first;
        const std::string id = b.attribute("id").value();
        open(nullptr);
        event(id.c_str(), "press");
        // Comparing with a one-element vector checks the number of frames along with the bytes.
        EXPECT_EQ(take(), std::vector<Bytes>{arrow.second}) << id;
        event(id.c_str(), "release");
        EXPECT_EQ(take().size(), 1u) << id << " release sends its stop";
        // An absent attribute tests false, while an empty label='' would test true and fail here.
        EXPECT_FALSE(b.attribute("label")) << "arrows carry no label";
    }
}

TEST_F(CapabilityXml, MenuButtonsSendTheirFrames) {
    const std::pair<const char *, Bytes> menus[] = {
        {"OPEN_MENU", frame(0x01, {0x82, 0x45, 0x29})},
        {"CLOSE_MENU", frame(0x01, {0x82, 0x45, 0x2A})},
    };
    for (const auto &menu : menus) {
        const pugi::xml_node b = button(menu.first);
        ASSERT_TRUE(b) << menu.first;
        event(b.attribute("id").value(), "press");
        EXPECT_EQ(take(), std::vector<Bytes>{menu.second}) << menu.first;
    }
    EXPECT_STREQ(button("OPEN_MENU").attribute("label").value(), "Open menu");
    EXPECT_STREQ(button("CLOSE_MENU").attribute("label").value(), "OK/Close menu");
}

TEST_F(CapabilityXml, PresetRangeIsWhatExecuteAccepts) {
    const std::string range = caps.child("presetRange").text().get();
    int lo = 0, hi = 0, used = 0;
    // %n stores the characters consumed and is not counted in the return value, hence 2. For
    // "1-99" used becomes 4, the full length; trailing text would leave it short of range.size().
    ASSERT_EQ(std::sscanf(range.c_str(), "%d-%d%n", &lo, &hi, &used), 2) << range;
    ASSERT_EQ(static_cast<std::size_t>(used), range.size()) << range;
    EXPECT_EQ(lo, 1);
    EXPECT_EQ(hi, 99);
    for (int32_t command : {MORLDLL_CMD_PRESET_1, MORLDLL_CMD_PRESET_2}) {
        // Both sides of each limit are tried: 0 and 100 are refused without a frame, 1 and 99 are
        // accepted.
        EXPECT_EQ(execute(command, lo - 1), MORLDLL_ERR_PRESET_RANGE) << command;
        EXPECT_TRUE(take().empty());
        EXPECT_EQ(execute(command, lo), MORLDLL_OK) << command;
        std::vector<Bytes> sent = take();
        ASSERT_EQ(sent.size(), 1u);
        // The preset number travels as the last byte of the frame, so 99 arrives as 0x63.
        EXPECT_EQ(sent[0].back(), lo);
        EXPECT_EQ(execute(command, hi), MORLDLL_OK) << command;
        sent = take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].back(), hi);
        EXPECT_EQ(execute(command, hi + 1), MORLDLL_ERR_PRESET_RANGE) << command;
        EXPECT_TRUE(take().empty());
    }
}

TEST_F(CapabilityXml, SupportsManualFocusAndIrisThroughTheLensDrives) {
    const pugi::xml_node supports = caps.child("supports");
    EXPECT_STREQ(supports.attribute("ptz").value(), "1");
    EXPECT_STREQ(supports.attribute("focus").value(), "manual");
    EXPECT_STREQ(supports.attribute("iris").value(), "manual");
    EXPECT_EQ(execute(MORLDLL_CMD_LENS_A, 1000), MORLDLL_OK);
    EXPECT_EQ(execute(MORLDLL_CMD_LENS_B, 1), MORLDLL_OK);
    EXPECT_EQ(take().size(), 2u);
}

// The address a fresh instance made with this parameter text sends.
int addressFor(const std::string &parameters) {
    RecordingHost host;
    DriverInstance *h = driver().init(&host, nullptr, parameters.c_str(), &RecordingHost::send, nullptr);
    // Address bytes are unsigned, so -1 cannot be mistaken for one.
    if (h == nullptr) return -1;
    // A lens B stop sends exactly one frame and starts no continuous motion, which makes it a
    // plain probe for the address in byte 2.
    driver().execute(h, MORLDLL_CMD_LENS_B, 0);
    driver().release(h);
    return host.frames.size() == 1 ? host.frames[0].bytes[2] : -1;
}

TEST_F(CapabilityXml, ParameterElementGivesAddressOne) {
    const pugi::xml_node parameter = caps.child("parameter");
    ASSERT_TRUE(parameter);
    EXPECT_STREQ(parameter.attribute("name").value(), "address");
    EXPECT_STREQ(parameter.text().get(), "1");

    // The element as the parser sees it, written back with apostrophes.
    std::ostringstream element;
    parameter.print(element, "", pugi::format_raw | pugi::format_attribute_single_quote);
    EXPECT_EQ(element.str(), "<parameter name='address'>1</parameter>");

    // An earlier address element is overridden by the document's, so the
    // address 1 is the document's doing and not the default.
    const std::string earlier = "<parameter name='address'>5</parameter>";
    ASSERT_EQ(addressFor(earlier), 5);
    EXPECT_EQ(addressFor(earlier + element.str()), 1);
    EXPECT_EQ(addressFor(element.str()), 1);
    // The whole document as parameter text works the same way.
    EXPECT_EQ(addressFor(earlier + text), 1);
}

TEST_F(CapabilityXml, InterfaceIsRs485At9600Baud8E1) {
    const pugi::xml_node iface = caps.child("interface");
    EXPECT_STREQ(iface.child("type").text().get(), "RS485");
    const std::string settings = iface.child("settings").text().get();
    EXPECT_EQ(settings, "9600,8E1");
    int baud = 0, dataBits = 0, stopBits = 0, used = 0;
    char parity = 0;
    // The width in %1d takes a single digit, so "9600,8E1" splits into 9600, 8, E and 1 with used
    // at 8. A second stop digit would stay unread and fail the length check.
    ASSERT_EQ(std::sscanf(settings.c_str(), "%d,%1d%c%1d%n", &baud, &dataBits, &parity, &stopBits, &used), 4);
    EXPECT_EQ(static_cast<std::size_t>(used), settings.size());
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(dataBits, 8);
    EXPECT_EQ(parity, 'E');
    EXPECT_EQ(stopBits, 1);
}

struct Position {
    // The value -1 marks a position that could not be read; the position test demands coordinates
    // of at least 0.
    int x = -1, y = -1;
    // Orders by x and then by y, as std::set needs. Two equal positions are neither less than the
    // other, so the second insert is refused.
    bool operator<(const Position &o) const { return x != o.x ? x < o.x : y < o.y; }
};

Position positionOf(pugi::xml_node button) {
    Position p;
    int used = 0;
    const std::string pos = button.attribute("pos").value();
    // "96,32" must be consumed to its end, all five characters. Otherwise a fresh Position is
    // returned, because p may already hold an x without a y.
    if (std::sscanf(pos.c_str(), "%d,%d%n", &p.x, &p.y, &used) != 2 ||
        static_cast<std::size_t>(used) != pos.size()) {
        return Position{};
    }
    return p;
}

TEST_F(CapabilityXml, ButtonPositionsAreMultiplesOf32AroundCloseMenu) {
    std::set<Position> seen;
    for (pugi::xml_node b : buttons()) {
        const Position p = positionOf(b);
        const char *id = b.attribute("id").value();
        ASSERT_GE(p.x, 0) << id << " pos='" << b.attribute("pos").value() << "'";
        ASSERT_GE(p.y, 0) << id;
        EXPECT_EQ(p.x % 32, 0) << id;
        EXPECT_EQ(p.y % 32, 0) << id;
        EXPECT_TRUE(seen.insert(p).second) << id << " shares its position";
    }
    const Position centre = positionOf(button("CLOSE_MENU"));
    const Position north = positionOf(button("NORTH"));
    const Position south = positionOf(button("SOUTH"));
    const Position west = positionOf(button("WEST"));
    const Position east = positionOf(button("EAST"));
    EXPECT_EQ(centre.x, 96);
    EXPECT_EQ(centre.y, 32);
    // y grows downwards: NORTH sits at 96,0 above the centre 96,32, and SOUTH at 96,64 below it.
    EXPECT_TRUE(north.x == centre.x && north.y == centre.y - 32);
    EXPECT_TRUE(south.x == centre.x && south.y == centre.y + 32);
    EXPECT_TRUE(west.x == centre.x - 32 && west.y == centre.y);
    EXPECT_TRUE(east.x == centre.x + 32 && east.y == centre.y);
}

}  // namespace
}  // namespace jvc_test
