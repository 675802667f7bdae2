// The frame layout holds for every frame the driver sends, whatever sends it.
#include <gtest/gtest.h>

#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

class FrameLayout : public DriverFixture {
protected:
    // Drives the instance through every kind of frame it can send.
    void sendOneOfEach() {
        const int32_t demands[] = {8000, -8000, 0};
        for (int32_t pan : demands) move(pan, 0, 0);
        for (int32_t tilt : demands) move(0, tilt, 0);
        for (int32_t zoom : demands) move(0, 0, zoom);
        for (int32_t command = -2; command <= 110; ++command) {
            for (int32_t value : {-1000, 0, 1000, 1, 99}) execute(command, value);
        }
        for (const char *id : {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST"}) {
            event(id, "press");
            event(id, "release");
        }
    }
};

TEST_F(FrameLayout, LengthAndMarkerAgreeForEveryFrame) {
    open("<parameter name='address'>200</parameter>");
    sendOneOfEach();
    ASSERT_FALSE(host.frames.empty());
    for (const SentFrame &sent : host.frames) {
        const Bytes &b = sent.bytes;
        ASSERT_TRUE(b.size() == 6 || b.size() == 7) << hex(b);
        EXPECT_EQ(b[0], 0xB1) << hex(b);
        EXPECT_EQ(b[1], 0x01) << hex(b);
        EXPECT_EQ(b[2], 200) << hex(b);
        EXPECT_EQ(b[3], b.size() == 6 ? 0x82 : 0x83) << hex(b);
        EXPECT_TRUE(b[4] == 0x45 || (b[4] == 0x42 && b.size() == 7 && b[5] == 0x00)) << hex(b);
    }
}

}  // namespace
}  // namespace jvc_test
