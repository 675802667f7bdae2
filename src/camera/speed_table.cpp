#include "camera/speed_table.h"

namespace jvc {

int nearestIndex(const SpeedTable &table, std::uint32_t magnitude) {
    // Count the midpoints between neighbours that the magnitude reaches; a
    // magnitude on a midpoint reaches it, so ties go to the higher index.
    // Twice the magnitude is compared with the sum of the neighbours to stay
    // in integers without rounding.
    const std::uint64_t twice = static_cast<std::uint64_t>(magnitude) * 2u;
    int index = 0;
    for (int i = 1; i < kSpeedCount; ++i) {
        const std::uint64_t sum = static_cast<std::uint64_t>(table.entries[i - 1].magnitude) +
                                  static_cast<std::uint64_t>(table.entries[i].magnitude);
        index += twice >= sum ? 1 : 0;
    }
    return index;
}

Quantised quantise(const SpeedTable &table, std::int32_t value) {
    const SpeedEntry &entry = table.entries[nearestIndex(table, magnitudeOf(value))];
    const std::int32_t signedEntry = value > 0 ? entry.magnitude : value < 0 ? -entry.magnitude : 0;
    return Quantised{entry.speedByte, signedEntry};
}

}  // namespace jvc
