// Each Pelco-D and Pelco-P frame, written as bytes, with the intents it
// asks of its camera. Demands are named by the Pelco speed they come from:
// a speed byte S is S+1 on a scale of 64 (turbo and 3Fh are 64), zoom and
// focus speeds 0 to 3 are 1 to 4 on a scale of 4.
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

std::string drive(std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    return intentText(driveIntent(pan, tilt, zoom));
}
std::int32_t pan(int scaled) { return scaledDemand(DemandAxis::kPan, scaled, 64); }
std::int32_t tilt(int scaled) { return scaledDemand(DemandAxis::kTilt, scaled, 64); }
std::int32_t zoom(int scaled) { return scaledDemand(DemandAxis::kZoom, scaled, 4); }
std::string lensA(int scaled) { return intentText(lensIntent(Lens::kA, scaledDemand(DemandAxis::kLensA, scaled, 4))); }
std::string lensB(int value) { return intentText(lensIntent(Lens::kB, value)); }

struct FrameCase {
    std::string name;
    std::vector<Bytes> frames;  // sent in this order, each one whole frame
    std::vector<std::string> intents;
};

std::ostream &operator<<(std::ostream &out, const FrameCase &c) { return out << c.name; }

// Address 01h in Pelco-D, 00h in Pelco-P.
const Bytes kStopD = {0xFF, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kStopP = {0xA0, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0F};

std::vector<FrameCase> frameCases() {
    return {
        // Pelco-D standard frames.
        {"d_pan_right_20h", {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}}, {drive(pan(0x21), 0, 0)}},
        {"d_pan_left_speed_0_moves_slowest", {{0xFF, 0x01, 0x00, 0x04, 0x00, 0x00, 0x05}}, {drive(-pan(1), 0, 0)}},
        {"d_pan_right_turbo", {{0xFF, 0x01, 0x00, 0x02, 0xFF, 0x00, 0x02}}, {drive(pan(64), 0, 0)}},
        {"d_pan_right_3fh", {{0xFF, 0x01, 0x00, 0x02, 0x3F, 0x00, 0x42}}, {drive(pan(64), 0, 0)}},
        {"d_pan_speed_above_3fh_is_3fh", {{0xFF, 0x01, 0x00, 0x02, 0x50, 0x00, 0x53}}, {drive(pan(64), 0, 0)}},
        {"d_pan_left_speed_fah", {{0xFF, 0x01, 0x00, 0x04, 0xFA, 0x00, 0xFF}}, {drive(-pan(64), 0, 0)}},
        {"d_tilt_up_10h", {{0xFF, 0x01, 0x00, 0x08, 0x00, 0x10, 0x19}}, {drive(0, tilt(0x11), 0)}},
        {"d_tilt_down_3fh", {{0xFF, 0x01, 0x00, 0x10, 0x00, 0x3F, 0x50}}, {drive(0, -tilt(64), 0)}},
        {"d_up_left", {{0xFF, 0x01, 0x00, 0x0C, 0x3F, 0x3F, 0x8B}}, {drive(-pan(64), tilt(64), 0)}},
        {"d_down_right", {{0xFF, 0x01, 0x00, 0x12, 0x3F, 0x3F, 0x91}}, {drive(pan(64), -tilt(64), 0)}},
        {"d_zoom_tele_fastest_by_default", {{0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}}, {drive(0, 0, zoom(4))}},
        {"d_zoom_wide", {{0xFF, 0x01, 0x00, 0x40, 0x00, 0x00, 0x41}}, {drive(0, 0, -zoom(4))}},
        {"d_focus_far_is_lens_a_plus", {{0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}}, {lensA(4)}},
        {"d_focus_near_is_lens_a_minus", {{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}}, {lensA(-4)}},
        {"d_iris_open_is_lens_b_plus", {{0xFF, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03}}, {lensB(1)}},
        {"d_iris_close_is_lens_b_minus", {{0xFF, 0x01, 0x04, 0x00, 0x00, 0x00, 0x05}}, {lensB(-1)}},
        // ZoneMinder's "iris open" sends iris open and focus far together.
        {"d_iris_open_with_focus_far", {{0xFF, 0x01, 0x02, 0x80, 0x00, 0x00, 0x83}}, {lensA(4), lensB(1)}},
        {"d_left_and_right_together_cancel", {{0xFF, 0x01, 0x00, 0x06, 0x20, 0x00, 0x27}}, {}},
        {"d_stop_at_rest_sends_nothing", {kStopD}, {}},
        {"d_camera_on_is_no_motion", {{0xFF, 0x01, 0x88, 0x00, 0x00, 0x00, 0x89}}, {}},
        {"d_drive_then_stop", {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, kStopD}, {drive(pan(0x21), 0, 0), drive(0, 0, 0)}},
        {"d_repeated_drive_goes_each_time",
         {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, {0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}},
         {drive(pan(0x21), 0, 0), drive(pan(0x21), 0, 0)}},
        {"d_stop_repeated_after_a_drive_goes_once",
         {{0xFF, 0x01, 0x00, 0x08, 0x00, 0x10, 0x19}, kStopD, kStopD},
         {drive(0, tilt(0x11), 0), drive(0, 0, 0)}},
        {"d_focus_then_stop", {{0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}, kStopD}, {lensA(-4), lensA(0)}},
        {"d_pan_with_iris_then_stop",
         {{0xFF, 0x01, 0x02, 0x02, 0x20, 0x00, 0x25}, kStopD},
         {drive(pan(0x21), 0, 0), lensB(1), drive(0, 0, 0), lensB(0)}},
        {"d_pan_to_focus", {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, {0xFF, 0x01, 0x00, 0x80, 0x00, 0x00, 0x81}},
         {drive(pan(0x21), 0, 0), drive(0, 0, 0), lensA(4)}},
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
         {drive(0, 0, zoom(1))}},
        {"d_zoom_speed_7_is_not_a_speed",
         {{0xFF, 0x01, 0x00, 0x25, 0x00, 0x07, 0x2D}, {0xFF, 0x01, 0x00, 0x20, 0x00, 0x00, 0x21}},
         {drive(0, 0, zoom(4))}},
        {"d_focus_speed_1_then_near",
         {{0xFF, 0x01, 0x00, 0x27, 0x00, 0x01, 0x29}, {0xFF, 0x01, 0x01, 0x00, 0x00, 0x00, 0x02}},
         {lensA(-2)}},
        // Pelco-P standard frames.
        {"p_pan_right_20h", {{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D}}, {drive(pan(0x21), 0, 0)}},
        {"p_pan_left_turbo", {{0xA0, 0x00, 0x00, 0x04, 0x40, 0x00, 0xAF, 0x4B}}, {drive(-pan(64), 0, 0)}},
        {"p_pan_left_speed_0_moves_slowest", {{0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0xAF, 0x0B}}, {drive(-pan(1), 0, 0)}},
        {"p_tilt_up_10h", {{0xA0, 0x00, 0x00, 0x08, 0x00, 0x10, 0xAF, 0x17}}, {drive(0, tilt(0x11), 0)}},
        {"p_tilt_down_3fh", {{0xA0, 0x00, 0x00, 0x10, 0x00, 0x3F, 0xAF, 0x20}}, {drive(0, -tilt(64), 0)}},
        {"p_down_right", {{0xA0, 0x00, 0x00, 0x12, 0x3F, 0x3F, 0xAF, 0x1D}}, {drive(pan(64), -tilt(64), 0)}},
        {"p_zoom_tele", {{0xA0, 0x00, 0x00, 0x20, 0x00, 0x00, 0xAF, 0x2F}}, {drive(0, 0, zoom(4))}},
        {"p_zoom_wide", {{0xA0, 0x00, 0x00, 0x40, 0x00, 0x00, 0xAF, 0x4F}}, {drive(0, 0, -zoom(4))}},
        {"p_focus_far", {{0xA0, 0x00, 0x01, 0x00, 0x00, 0x00, 0xAF, 0x0E}}, {lensA(4)}},
        {"p_focus_near", {{0xA0, 0x00, 0x02, 0x00, 0x00, 0x00, 0xAF, 0x0D}}, {lensA(-4)}},
        {"p_iris_open", {{0xA0, 0x00, 0x04, 0x00, 0x00, 0x00, 0xAF, 0x0B}}, {lensB(1)}},
        {"p_iris_close", {{0xA0, 0x00, 0x08, 0x00, 0x00, 0x00, 0xAF, 0x07}}, {lensB(-1)}},
        // DATA2's top bit is always 0 in Pelco-P: not read as focus far.
        {"p_top_bit_of_data2_is_not_focus", {{0xA0, 0x00, 0x00, 0x80, 0x00, 0x00, 0xAF, 0x8F}}, {}},
        {"p_stop_at_rest_sends_nothing", {kStopP}, {}},
        {"p_drive_then_stop", {{0xA0, 0x00, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2D}, kStopP}, {drive(pan(0x21), 0, 0), drive(0, 0, 0)}},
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
         {drive(0, 0, -zoom(2))}},
        // Both on one input: the state is the camera's, whichever form came.
        {"d_drive_then_p_stop", {{0xFF, 0x01, 0x00, 0x02, 0x20, 0x00, 0x23}, kStopP}, {drive(pan(0x21), 0, 0), drive(0, 0, 0)}},
    };
}

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, Intents) {
    const FrameCase &c = GetParam();
    Reader reader;
    Mapper mapper;
    std::vector<Intent> intents;
    for (const Bytes &bytes : c.frames) {
        const std::vector<Frame> frames = reader.feed(bytes);
        ASSERT_EQ(frames.size(), 1u) << "not one whole frame";
        for (const Intent &intent : mapper.map(0, decode(frames[0]))) intents.push_back(intent);
    }
    EXPECT_EQ(reader.counts().skippedBytes, 0u);
    EXPECT_EQ(intentTexts(intents), c.intents);
}

INSTANTIATE_TEST_SUITE_P(Frames, FrameTable, ::testing::ValuesIn(frameCases()),
                         [](const auto &info) { return info.param.name; });

TEST(Mapper, AuxNumbersAreTheCamerasChoice) {
    Mapper mapper;
    CameraChoices choices;
    choices.switchAAux = 3;
    choices.switchBAux = 1;
    Command aux;
    aux.kind = Command::kAuxOn;
    aux.number = 3;
    EXPECT_EQ(intentTexts(mapper.map(0, aux, choices)), std::vector<std::string>{"switch A on"});
    aux.number = 1;
    EXPECT_EQ(intentTexts(mapper.map(0, aux, choices)), std::vector<std::string>{"switch B on"});
    aux.number = 2;
    EXPECT_TRUE(mapper.map(0, aux, choices).empty());
}

TEST(Mapper, EachCameraKeepsItsOwnState) {
    Mapper mapper;
    Command right;
    right.pan = 1;
    right.panSpeed = 0x20;
    const Command stop;
    EXPECT_EQ(mapper.map(0, right).size(), 1u);
    EXPECT_TRUE(mapper.map(1, stop).empty()) << "camera 1 was at rest";
    EXPECT_TRUE(mapper.moving());
    EXPECT_EQ(intentTexts(mapper.map(0, stop)), std::vector<std::string>{drive(0, 0, 0)});
    EXPECT_FALSE(mapper.moving());
}

TEST(Mapper, ForgottenMotionsNeedNoStop) {
    Mapper mapper;
    Command focus;
    focus.focus = -1;
    mapper.map(2, focus);
    EXPECT_TRUE(mapper.moving());
    mapper.forgetMotions();
    EXPECT_FALSE(mapper.moving());
    EXPECT_TRUE(mapper.map(2, Command{}).empty());
}

// The numbers that name a dome function, not a position.
TEST(Mapper, SpecialPresets) {
    std::vector<int> special;
    for (int n = 0; n <= 255; ++n) {
        if (isSpecialPreset(n)) special.push_back(n);
    }
    EXPECT_EQ(special, (std::vector<int>{33, 34, 92, 93, 94, 95, 96, 97, 98, 99}));
}

}  // namespace
}  // namespace jvc::ptzhost::serve::pelco
