// A front-end's speeds onto the driver's demand ranges: the fastest of its
// scale is the driver's fastest table entry, so the driver's nearest-speed
// rule spreads the scale over its four speeds.
#include <algorithm>
#include <cmath>

#include "camera/speed_table.h"
#include "intent.h"

namespace jvc::ptzhost::serve {

namespace {

std::int32_t topOf(DemandAxis axis) {
    switch (axis) {
    case DemandAxis::kPan: return kPanTable.entries[kSpeedCount - 1].magnitude;
    case DemandAxis::kTilt: return kTiltTable.entries[kSpeedCount - 1].magnitude;
    case DemandAxis::kZoom:
    case DemandAxis::kLensA: return kZoomTable.entries[kSpeedCount - 1].magnitude;
    }
    return 0;
}

}  // namespace

std::int32_t scaledDemand(DemandAxis axis, int speed, int fullScale) {
    if (fullScale <= 0 || speed == 0) return 0;
    const std::int64_t clamped = std::clamp<std::int64_t>(speed, -fullScale, fullScale);
    // Rounded to the nearest, away from zero at the half.
    const std::int64_t scaled = (clamped * topOf(axis) * 2 + (clamped > 0 ? fullScale : -fullScale)) / (2 * fullScale);
    return static_cast<std::int32_t>(scaled == 0 ? (clamped > 0 ? 1 : -1) : scaled);
}

std::int32_t velocityDemand(DemandAxis axis, double velocity) {
    if (!std::isfinite(velocity) || velocity == 0.0) return 0;
    const double clamped = std::clamp(velocity, -1.0, 1.0);
    const auto scaled = static_cast<std::int32_t>(std::lround(clamped * topOf(axis)));
    return scaled == 0 ? (clamped > 0 ? 1 : -1) : scaled;
}

}  // namespace jvc::ptzhost::serve
