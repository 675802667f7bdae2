// The search itself is inline in speed_table.h, so that each caller folds
// its table into constants. What the tables promise is checked here, once,
// at compile time: the edges and the midway rule of each table.
#include "camera/speed_table.h"

namespace jvc {
namespace {

constexpr bool edgesHold(const SpeedTable &table) {
    return nearestIndex(table, 0) == 0 && nearestIndex(table, 0xFFFFFFFFu) == kSpeedCount - 1 &&
           quantise(table, 0).value == 0 && quantise(table, -2147483647 - 1).value == -table.entries[3].magnitude;
}

static_assert(edgesHold(kPanTable) && edgesHold(kTiltTable) && edgesHold(kZoomTable),
              "below the first entry gives index 0, above the last gives index 3");
static_assert(panSpeedByte(1250).speedByte == 0x12, "a pan magnitude midway between 500 and 2000 goes up");
static_assert(tiltSpeedByte(-2000).speedByte == 0x18, "2000 is nearer 1250 than 2812");
static_assert(zoomSpeedByte(-500).value == -400, "500 is nearer 400 than 800");

}  // namespace
}  // namespace jvc
