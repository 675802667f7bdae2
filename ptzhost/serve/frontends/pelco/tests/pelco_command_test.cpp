// Each Pelco-D and Pelco-P frame, written as bytes, with the intents it
// asks of its camera; each demand shown as the speed byte it becomes in the
// camera's frame (see intent_text.h): pan 10h 12h 14h 16h, tilt 16h 18h 1Ah
// 1Eh, zoom and lens A 00h to 03h, slowest to fastest.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "intent_text.h"
#include "pelco_command.h"
#include "pelco_reader.h"

namespace jvc::ptzhost::serve::pelco {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The rest of a drive, and lens B's rest.
const std::string kRest = "drive 0 0 0";
// Each lens rests through an intent of its own, apart from the drive. A stop after pan with iris
// therefore gives two lines, "drive 0 0 0" and then "lens B 0".
const std::string kLensARest = "lens A 0";
const std::string kLensBRest = "lens B 0";

// One row of the table. Its frames go through one reader and one mapper, so a later frame meets
// the state an earlier one left; intents is the output of them all, joined in order. An empty list
// says that the frames ask nothing of the camera.
struct FrameCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    std::string name;
    std::vector<Bytes> frames;  // sent in this order, each one whole frame
    std::vector<std::string> intents;
};

// GoogleTest prints a parameter with this when a test fails; without it the message would show the
// raw bytes of the struct.
std::ostream &operator<<(std::ostream &out, const FrameCase &c) { return out << c.name; }

// Address 01h in Pelco-D, 00h in Pelco-P.
const Bytes kStopD = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
// With the data all zero, the checksum is A0 xor AF = 0Fh.
const Bytes kStopP = {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

// To read a row, take d_pan_right_20h: the fourth byte, 02, asks for pan right, and the fifth,
// 20h, is speed 32, which lies in the band 26 to 49 and so becomes speed byte 14h, shown as "+14".
// The sum is 01 + 02 + 20 = 23h. Directions combine as bits: 0C in d_up_left is up (08) with left
// (04). A changed or new row needs its checksum worked out again, or the reader hands back no
// frame and the test stops there.
std::vector<FrameCase> frameCases() {
    // In these rows an extended command has the lowest bit of its fourth byte set (03, 07, 09,
    // 25...), and a motion or stop has it clear. The two forms put focus and iris on different
    // bits: 01 in the third byte is focus near in Pelco-D but focus far in Pelco-P. A zoom or
    // focus speed command gives no intent itself but changes the motions after it: speed 0 makes
    // the next tele "+00" instead of the default "+03". Where one motion replaces another, as in
    // d_pan_to_focus, the rest of the old one comes before the start of the new.
    return {
        // Pelco-D standard frames.
        {"d_pan_right_20h", {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}}, {"drive +14 0 0"}},
        {"d_pan_left_speed_0_moves_slowest", {{0xFF, 0x01, 0x00, 0x04, 0x00, 0x00, 0x05}}, {"drive -10 0 0"}},
        {"d_pan_right_turbo", {{0xFF, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x02}}, {"drive +16 0 0"}},
        {"d_pan_right_3fh", {{0xFF, 0x01, 0x00, 0x02, 0x3F, 0x00, 0x42}}, {"drive +16 0 0"}},
        {"d_pan_speed_above_3fh_is_3fh", {{0xFF, 0x01, 0x00, 0x02, 0x50, 0x00, 0x53}}, {"drive +16 0 0"}},
        {"d_pan_left_speed_fah", {{0xFF, 0x01, 0x00, 0x04, 0xFA, 0x00, 0xFF}}, {"drive -16 0 0"}},
        {"d_tilt_up_10h", {{0xFF, 0x01, 0x00, 0x08, 0x00, 0x10, 0x19}}, {"drive 0 +18 0"}},
        {"d_tilt_down_3fh", {{0xFF, 0x01, 0x00, 0x10, 0x00, 0x3F, 0x50}}, {"drive 0 -1E 0"}},
        {"d_up_left", {{0xFF, 0x01, 0x00, 0x0C, 0x3F, 0x3F, 0x8B}}, {"drive -16 +1E 0"}},
        {"d_down_right", {{0xFF, 0x01, 0x00, 0x12, 0x3F, 0x3F, 0x91}}, {"drive +16 -1E 0"}},
        {"d_zoom_tele_fastest_by_default", {{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}}, {"drive 0 0 +03"}},
        {"d_zoom_wide", {{0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}}, {"drive 0 0 -03"}},
        {"d_focus_far_is_lens_a_plus", {{0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}}, {"lens A +03"}},
        {"d_focus_near_is_lens_a_minus", {{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}}, {"lens A -03"}},
        {"d_iris_open_is_lens_b_plus", {{0xFF, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03}}, {"lens B +"}},
        {"d_iris_close_is_lens_b_minus", {{0xFF, 0x01, 0x04, 0x00, 0x00, 0x00, 0x05}}, {"lens B -"}},
        // ZoneMinder's "iris open" sends iris open and focus far together.
        {"d_iris_open_with_focus_far",
         {{0xFF, 0x01, 0x02, 0x80, 0x00, 0x00, 0x83}},
         {"lens A +03", "lens B +"}},
        {"d_left_and_right_together_cancel", {{0xFF, 0x01, 0x00, 0x06, 0x20, 0x00, 0x27}}, {}},
        {"d_stop_at_rest_sends_nothing", {kStopD}, {}},
        {"d_camera_on_is_no_motion", {{0xFF, 0x01, 0x88, 0x00, 0x00, 0x00, 0x89}}, {}},
        {"d_drive_then_stop", {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, kStopD}, {"drive +14 0 0", kRest}},
        {"d_repeated_drive_goes_each_time",
         {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}},
         {"drive +14 0 0", "drive +14 0 0"}},
        {"d_stop_repeated_after_a_drive_goes_once",
         {{0xFF, 0x01, 0x00, 0x08, 0x00, 0x10, 0x19}, kStopD, kStopD},
         {"drive 0 +18 0", kRest}},
        {"d_focus_then_stop",
         {{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}, kStopD},
         {"lens A -03", kLensARest}},
        {"d_pan_with_iris_then_stop",
         {{0xFF, 0x01, 0x02, 0x02, 0x20, 0x00, 0x25}, kStopD},
         {"drive +14 0 0", "lens B +", kRest, kLensBRest}},
        {"d_pan_to_focus",
         {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}},
         {"drive +14 0 0", kRest, "lens A +03"}},
        // Pelco-D extended commands.
        {"d_set_preset_5", {{0xFF, 0x01, 0x00, 0x03, 0x00, 0x05, 0x09}}, {"store 5"}},
        {"d_go_to_preset_12", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x0C, 0x14}}, {"recall 12"}},
        {"d_go_to_preset_1", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x01, 0x09}}, {"recall 1"}},
        {"d_go_to_preset_91", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x5B, 0x63}}, {"recall 91"}},
        {"d_clear_preset_sends_nothing", {{0xFF, 0x01, 0x00, 0x05, 0x00, 0x05, 0x0B}}, {}},
        {"d_go_to_33_flip_sends_nothing", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x21, 0x29}}, {}},
        {"d_go_to_34_pan_zero_sends_nothing", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x22, 0x2A}}, {}},
        {"d_set_95_menu_sends_nothing", {{0xFF, 0x01, 0x00, 0x03, 0x00, 0x5F, 0x63}}, {}},
        {"d_go_to_99_scan_sends_nothing", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x63, 0x6B}}, {}},
        {"d_go_to_100_sends_nothing", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x64, 0x6C}}, {}},
        {"d_go_to_0_sends_nothing", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0x00, 0x08}}, {}},
        {"d_go_to_255_sends_nothing", {{0xFF, 0x01, 0x00, 0x07, 0x00, 0xFF, 0x07}}, {}},
        {"d_go_to_with_a_high_byte_sends_nothing", {{0xFF, 0x01, 0x00, 0x07, 0x01, 0x05, 0x0E}}, {}},
        {"d_aux_1_on", {{0xFF, 0x01, 0x00, 0x09, 0x00, 0x01, 0x0B}}, {"switch A on"}},
        {"d_aux_1_off", {{0xFF, 0x01, 0x00, 0x0B, 0x00, 0x01, 0x0D}}, {"switch A off"}},
        {"d_aux_2_on", {{0xFF, 0x01, 0x00, 0x09, 0x00, 0x02, 0x0C}}, {"switch B on"}},
        {"d_aux_2_off", {{0xFF, 0x01, 0x00, 0x0B, 0x00, 0x02, 0x0E}}, {"switch B off"}},
        {"d_aux_3_sends_nothing", {{0xFF, 0x01, 0x00, 0x09, 0x00, 0x03, 0x0D}}, {}},
        {"d_remote_reset_sends_nothing", {{0xFF, 0x01, 0x00, 0x0F, 0x00, 0x00, 0x10}}, {}},
        {"d_zoom_speed_0_then_tele",
         {{0xFF, 0x01, 0x00, 0x25, 0x00, 0x00, 0x26}, {0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
         {"drive 0 0 +00"}},
        {"d_zoom_speed_7_is_not_a_speed",
         {{0xFF, 0x01, 0x00, 0x25, 0x00, 0x07, 0x2D}, {0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
         {"drive 0 0 +03"}},
        {"d_focus_speed_1_then_near",
         {{0xFF, 0x01, 0x00, 0x27, 0x00, 0x01, 0x29}, {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},
         {"lens A -01"}},
        // Pelco-P standard frames.
        {"p_pan_right_20h", {{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D}}, {"drive +14 0 0"}},
        {"p_pan_left_turbo", {{0xA0, 0x00, 0x00, 0x04, 0x40, 0x00, 0xAF, 0x4B}}, {"drive -16 0 0"}},
        {"p_pan_left_speed_0_moves_slowest",
         {{0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0xAF, 0x0B}},
         {"drive -10 0 0"}},
        {"p_tilt_up_10h", {{0xA0, 0x00, 0x00, 0x08, 0x00, 0x10, 0xAF, 0x17}}, {"drive 0 +18 0"}},
        {"p_tilt_down_3fh", {{0xA0, 0x00, 0x00, 0x10, 0x00, 0x3F, 0xAF, 0x20}}, {"drive 0 -1E 0"}},
        {"p_down_right", {{0xA0, 0x00, 0x00, 0x12, 0x3F, 0x3F, 0xAF, 0x1D}}, {"drive +16 -1E 0"}},
        {"p_zoom_tele", {{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F}}, {"drive 0 0 +03"}},
        {"p_zoom_wide", {{0xA0, 0x00, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x4F}}, {"drive 0 0 -03"}},
        {"p_focus_far", {{0xA0, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x0E}}, {"lens A +03"}},
        {"p_focus_near", {{0xA0, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x0D}}, {"lens A -03"}},
        {"p_iris_open", {{0xA0, 0x00, 0x04, 0x00, 0x00, 0x00, 0xAF, 0x0B}}, {"lens B +"}},
        {"p_iris_close", {{0xA0, 0x00, 0x08, 0x00, 0x00, 0x00, 0xAF, 0x07}}, {"lens B -"}},
        // DATA2's top bit is always 0 in Pelco-P: not read as focus far.
        {"p_top_bit_of_data2_is_not_focus", {{0xA0, 0x00, 0x00, 0x80, 0x00, 0x00, 0xAF, 0x8F}}, {}},
        {"p_stop_at_rest_sends_nothing", {kStopP}, {}},
        {"p_drive_then_stop",
         {{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D}, kStopP},
         {"drive +14 0 0", kRest}},
        // Pelco-P extended commands.
        {"p_set_preset_5", {{0xA0, 0x00, 0x00, 0x03, 0x00, 0x05, 0xAF, 0x09}}, {"store 5"}},
        {"p_go_to_preset_12", {{0xA0, 0x00, 0x00, 0x07, 0x00, 0x0C, 0xAF, 0x04}}, {"recall 12"}},
        {"p_clear_preset_sends_nothing", {{0xA0, 0x00, 0x00, 0x05, 0x00, 0x05, 0xAF, 0x0F}}, {}},
        {"p_go_to_33_sends_nothing", {{0xA0, 0x00, 0x00, 0x07, 0x00, 0x21, 0xAF, 0x29}}, {}},
        {"p_go_to_100_sends_nothing", {{0xA0, 0x00, 0x00, 0x07, 0x00, 0x64, 0xAF, 0x6C}}, {}},
        {"p_aux_1_on", {{0xA0, 0x00, 0x00, 0x09, 0x00, 0x01, 0xAF, 0x07}}, {"switch A on"}},
        {"p_aux_2_off", {{0xA0, 0x00, 0x00, 0x0B, 0x00, 0x02, 0xAF, 0x06}}, {"switch B off"}},
        {"p_zoom_speed_1_then_wide",
         {{0xA0, 0x00, 0x00, 0x25, 0x00, 0x01, 0xAF, 0x2B}, {0xA0, 0x00, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x4F}},
         {"drive 0 0 -01"}},
        // Both on one input: the state is the camera's, whichever form came.
        {"d_drive_then_p_stop",
         {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, kStopP},
         {"drive +14 0 0", kRest}},
    };
}

// Holds nothing: it only ties the row type to the test below, which runs once for each row.
class FrameTable : public ::testing::TestWithParam<FrameCase> {};

// Takes a row the whole way from bytes to text: Reader::feed, decode, Mapper::map, intentTexts. No
// address book takes part; the camera is 0 whatever the frame's address, which is how the Pelco-D
// drive to 01h and the Pelco-P stop to 00h in d_drive_then_p_stop meet in one state.
TEST_P(FrameTable, Intents) {
    const FrameCase &c = GetParam();
    Reader reader;
    // Shared by the row's frames: with a new mapper for each, a stop would find the camera at rest
    // and send nothing.
    Mapper mapper;
    std::vector<Intent> intents;
    for (const Bytes &bytes : c.frames) {
        const std::vector<Frame> frames = reader.feed(bytes);
        // An ASSERT, as the next line reads frames[0]. A mistyped checksum in a row ends here.
        ASSERT_EQ(frames.size(), 1u) << "not one whole frame";
        // No choices are passed, so the default aux numbers apply: the rows expect aux 1 to be
        // switch A and aux 2 to be switch B.
        for (const Intent &intent : mapper.map(0, decode(frames[0]))) intents.push_back(intent);
    }
    // A row with a stray byte in front, such as FF FF 01..., would still give one frame; only this
    // count shows it.
    EXPECT_EQ(reader.counts().skippedBytes, 0u);
    EXPECT_EQ(intentTexts(intents), c.intents);
}

// The lambda names each test after its row, so that a failure shows
// "d_go_to_33_flip_sends_nothing" and not an index.
INSTANTIATE_TEST_SUITE_P(Frames, FrameTable, ::testing::ValuesIn(frameCases()),
                         [](const auto &info) { return info.param.name; });

// Where the Pelco speeds fall among the camera's four: 0 to 9 the slowest,
// 10 to 25, 26 to 49, 50 to 3Fh and turbo the fastest; zoom and focus 0 to
// 3 one each.
struct SpeedCase {
    // The Pelco speed in decimal, 0 to 63 (3Fh).
    int speed;
    // The bytes expected in the camera's frame. They carry no direction, so one panByte serves for
    // left and right.
    std::uint8_t panByte, tiltByte;
};

// Gives the band rows a suite of their own, apart from the frame rows, since they call the demand
// functions without any frame.
class SpeedTable : public ::testing::TestWithParam<SpeedCase> {};

// Sends a speed through panDemand or tiltDemand and back through the driver's rounding to a speed
// byte. The demand itself is not compared, so its scale may change as long as it still lands on
// the same camera speed.
TEST_P(SpeedTable, PanAndTilt) {
    const SpeedCase &c = GetParam();
    EXPECT_EQ(jvc::panSpeedByte(panDemand(1, c.speed, false)).speedByte, c.panByte);
    EXPECT_EQ(jvc::panSpeedByte(panDemand(-1, c.speed, false)).speedByte, c.panByte);
    // The direction is in the demand's sign alone; the two byte comparisons above would pass even
    // if left came out as right.
    EXPECT_LT(panDemand(-1, c.speed, false), 0);
    EXPECT_EQ(jvc::tiltSpeedByte(tiltDemand(1, c.speed)).speedByte, c.tiltByte);
    // Without a direction the speed must not matter: a frame may carry speed 63 and no pan bit,
    // and that is no motion.
    EXPECT_EQ(panDemand(0, c.speed, false), 0);
    EXPECT_EQ(tiltDemand(0, c.speed), 0);
}

// The rows are the two ends of each band, so a border moved by one fails: 9 still gives pan 10h
// and 10 already 12h, and the same holds at 25 and 26 and at 49 and 50.
INSTANTIATE_TEST_SUITE_P(Speeds, SpeedTable,
                         ::testing::ValuesIn(std::vector<SpeedCase>{{0, 0x10, 0x16},
                                                                    {9, 0x10, 0x16},
                                                                    {10, 0x12, 0x18},
                                                                    {25, 0x12, 0x18},
                                                                    {26, 0x14, 0x1A},
                                                                    {49, 0x14, 0x1A},
                                                                    {50, 0x16, 0x1E},
                                                                    {63, 0x16, 0x1E}}),
                         [](const auto &info) { return "speed_" + std::to_string(info.param.speed); });

// The speed given is 0, which alone would be the slowest, 10h; the turbo flag has to win over it.
TEST(Speeds, TurboIsTheFastest) { EXPECT_EQ(jvc::panSpeedByte(panDemand(1, 0, true)).speedByte, 0x16); }

// Zoom is tried in the plus direction and focus in the minus. Both go through zoomSpeedByte, the
// same function intentText uses for lens A.
TEST(Speeds, ZoomAndFocusTakeOneSpeedEach) {
    const std::uint8_t expected[] = {0x00, 0x01, 0x02, 0x03};
    for (int speed = 0; speed < 4; ++speed) {
        EXPECT_EQ(jvc::zoomSpeedByte(zoomDemand(1, speed)).speedByte, expected[speed]) << speed;
        EXPECT_EQ(jvc::zoomSpeedByte(focusDemand(-1, speed)).speedByte, expected[speed]) << speed;
    }
}

// Swaps the usual numbers about: 3 works switch A and 1 works switch B. Aux 1 would be switch A by
// default, so its "switch B on" proves that the choices passed to map replace the defaults and are
// not added to them.
TEST(Mapper, AuxNumbersAreTheCamerasChoice) {
    Mapper mapper;
    CameraChoices choices;
    choices.switchAAux = 3;
    choices.switchBAux = 1;
    // Filled in by hand, so neither the reader nor decode has a part in the result.
    Command aux;
    aux.kind = Command::kAuxOn;
    aux.number = 3;
    EXPECT_EQ(intentTexts(mapper.map(0, aux, choices)), std::vector<std::string>{"switch A on"});
    aux.number = 1;
    EXPECT_EQ(intentTexts(mapper.map(0, aux, choices)), std::vector<std::string>{"switch B on"});
    // The default number of switch B, here chosen for neither switch: no intent.
    aux.number = 2;
    EXPECT_TRUE(mapper.map(0, aux, choices).empty());
}

// Two cameras share one mapper, as they do when one keyboard drives several. If the state were
// common, the stop for camera 1 would send it a rest for the motion of camera 0.
TEST(Mapper, EachCameraKeepsItsOwnState) {
    Mapper mapper;
    Command right;
    right.pan = 1;
    right.panSpeed = 0x20;
    // A Command as constructed has no direction set, and so reads as a stop.
    const Command stop;
    EXPECT_EQ(mapper.map(0, right).size(), 1u);
    EXPECT_TRUE(mapper.map(1, stop).empty()) << "camera 1 was at rest";
    // True while some camera is in motion: the stop for camera 1 must not end what camera 0 is
    // doing. The session's hold deadline depends on this answer.
    EXPECT_TRUE(mapper.moving());
    EXPECT_EQ(intentTexts(mapper.map(0, stop)), std::vector<std::string>{kRest});
    EXPECT_FALSE(mapper.moving());
}

// The case of a hold limit that has lapsed: the session calls forgetMotions and has the core stop
// the cameras itself.
TEST(Mapper, ForgottenMotionsNeedNoStop) {
    Mapper mapper;
    Command focus;
    focus.focus = -1;
    // The intents are dropped; only the state this leaves behind is of interest.
    mapper.map(2, focus);
    EXPECT_TRUE(mapper.moving());
    mapper.forgetMotions();
    EXPECT_FALSE(mapper.moving());
    // Had the motion not been forgotten, this stop would give "lens A 0", as d_focus_then_stop
    // shows.
    EXPECT_TRUE(mapper.map(2, Command{}).empty());
}

// The numbers that name a dome function, not a position.
TEST(Mapper, SpecialPresets) {
    // Tries every value a data byte can have, so a number wrongly added to the set is found as
    // well as one missing from it.
    std::vector<int> special;
    for (int n = 0; n <= 255; ++n) {
        if (isSpecialPreset(n)) special.push_back(n);
    }
    // 91 is not among them, and d_go_to_preset_91 expects its recall. 0, 100 and 255 are not here
    // either, though the frame table expects nothing for them: they are turned down by a rule
    // other than this one.
    EXPECT_EQ(special, (std::vector<int>{33, 34, 92, 93, 94, 95, 96, 97, 98, 99}));
}

}  // namespace
}  // namespace jvc::ptzhost::serve::pelco
