// Speed tables: four magnitudes per axis and the speed byte the camera
// receives for each; a demand selects the entry nearest to its magnitude.
#ifndef JVC_CAMERA_SPEED_TABLE_H
#define JVC_CAMERA_SPEED_TABLE_H

#include <cstdint>

namespace jvc {

struct SpeedEntry {
    std::int32_t magnitude;
    std::uint8_t speedByte;
};

constexpr int kSpeedCount = 4;

struct SpeedTable {
    SpeedEntry entries[kSpeedCount];  // must stay strictly ascending by magnitude
};

constexpr SpeedTable kPanTable{{{500, 0x10}, {2000, 0x12}, {4500, 0x14}, {8000, 0x16}}};
// The fastest tilt byte is 0x1E, not 0x1C.
constexpr SpeedTable kTiltTable{{{312, 0x16}, {1250, 0x18}, {2812, 0x1A}, {5000, 0x1E}}};
// Zoom; the lens A drive uses the same table.
constexpr SpeedTable kZoomTable{{{400, 0x00}, {800, 0x01}, {1200, 0x02}, {2400, 0x03}}};

constexpr bool isStrictlyAscending(const SpeedTable &table) {
    for (int i = 1; i < kSpeedCount; ++i) {
        if (table.entries[i - 1].magnitude >= table.entries[i].magnitude) return false;
    }
    return table.entries[0].magnitude > 0;
}
static_assert(isStrictlyAscending(kPanTable), "pan table must stay ascending");
static_assert(isStrictlyAscending(kTiltTable), "tilt table must stay ascending");
static_assert(isStrictlyAscending(kZoomTable), "zoom table must stay ascending");

// Index 0..3 of the entry nearest to magnitude; a magnitude exactly midway
// between two neighbours takes the higher index.
//
// Counts the midpoints between neighbours that the magnitude reaches; a
// magnitude on a midpoint reaches it, so ties go to the higher index. Twice
// the magnitude is compared with the sum of the neighbours to stay in
// integers without rounding.
constexpr int nearestIndex(const SpeedTable &table, std::uint32_t magnitude) {
    const std::uint64_t twice = static_cast<std::uint64_t>(magnitude) * 2u;
    int index = 0;
    for (int i = 1; i < kSpeedCount; ++i) {
        const std::uint64_t sum = static_cast<std::uint64_t>(table.entries[i - 1].magnitude) +
                                  static_cast<std::uint64_t>(table.entries[i].magnitude);
        index += twice >= sum ? 1 : 0;
    }
    return index;
}

// The full magnitude of any signed 32-bit value, INT32_MIN included.
constexpr std::uint32_t magnitudeOf(std::int32_t value) {
    return value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
}

struct Quantised {
    std::uint8_t speedByte;
    std::int32_t value;  // +entry, 0 or -entry, after the sign of the demand
};

constexpr Quantised quantise(const SpeedTable &table, std::int32_t value) {
    if (value == 0) return Quantised{table.entries[0].speedByte, 0};  // no demand: no search
    const SpeedEntry &entry = table.entries[nearestIndex(table, magnitudeOf(value))];
    const std::int32_t signedEntry = value > 0 ? entry.magnitude : value < 0 ? -entry.magnitude : 0;
    return Quantised{entry.speedByte, signedEntry};
}

constexpr Quantised panSpeedByte(std::int32_t value) { return quantise(kPanTable, value); }
constexpr Quantised tiltSpeedByte(std::int32_t value) { return quantise(kTiltTable, value); }
constexpr Quantised zoomSpeedByte(std::int32_t value) { return quantise(kZoomTable, value); }

// What the tables promise: the edges and the midway rule of each table.
constexpr bool edgesHold(const SpeedTable &table) {
    return nearestIndex(table, 0) == 0 && nearestIndex(table, 0xFFFFFFFFu) == kSpeedCount - 1 &&
           quantise(table, 0).value == 0 &&
           quantise(table, -2147483647 - 1).value == -table.entries[3].magnitude;
}
static_assert(edgesHold(kPanTable) && edgesHold(kTiltTable) && edgesHold(kZoomTable),
              "below the first entry gives index 0, above the last gives index 3");
static_assert(panSpeedByte(1250).speedByte == 0x12, "a pan magnitude midway between 500 and 2000 goes up");
static_assert(tiltSpeedByte(-2000).speedByte == 0x18, "2000 is nearer 1250 than 2812");
static_assert(zoomSpeedByte(-500).value == -400, "500 is nearer 400 than 800");

}  // namespace jvc

#endif
