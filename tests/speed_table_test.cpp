// Nearest-speed search and quantising, against a plain reference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

#include "camera/speed_table.h"

namespace {

using jvc::SpeedTable;

// Smallest distance wins; a tie goes to the higher index.
int referenceNearest(const SpeedTable &table, std::int64_t magnitude) {
    // Scans upward from entry 0, and the <= lets a later entry replace an equally near one:
    // distances 5, 3, 3, 9 move best from 0 to 1 to 2, so the result is 2.
    int best = 0;
    for (int i = 1; i < jvc::kSpeedCount; ++i) {
        const std::int64_t d = std::llabs(magnitude - table.entries[i].magnitude);
        const std::int64_t bestD = std::llabs(magnitude - table.entries[best].magnitude);
        if (d <= bestD) best = i;
    }
    return best;
}

struct TableCase {
    const char *name;
    const SpeedTable *table;
};

const TableCase kTables[] = {
    {"Pan", &jvc::kPanTable}, {"Tilt", &jvc::kTiltTable}, {"Zoom", &jvc::kZoomTable}};

class EveryTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(EveryTable, MatchesReferenceAroundEveryEntryAndMidpoint) {
    const SpeedTable &t = *GetParam().table;
    for (int i = 0; i < jvc::kSpeedCount; ++i) {
        // The nearest index changes around midpoints, so each entry and the midpoint to its
        // successor are probed with three values either side. The last entry has no successor, so
        // its second point is 0.
        const std::int64_t points[] = {
            t.entries[i].magnitude,
            i + 1 < jvc::kSpeedCount ? (t.entries[i].magnitude + t.entries[i + 1].magnitude) / 2 : 0};
        for (std::int64_t p : points) {
            for (std::int64_t m = p - 3; m <= p + 3; ++m) {
                // Around point 0 the window starts at -3, which the cast to uint32_t would turn
                // into a huge magnitude.
                if (m < 0) continue;
                EXPECT_EQ(jvc::nearestIndex(t, static_cast<std::uint32_t>(m)), referenceNearest(t, m))
                    << "magnitude " << m;
            }
        }
    }
    EXPECT_EQ(jvc::nearestIndex(t, 0), 0);
    EXPECT_EQ(jvc::nearestIndex(t, std::numeric_limits<std::uint32_t>::max()), 3);
}

TEST_P(EveryTable, QuantisedValueFollowsTheSign) {
    const SpeedTable &t = *GetParam().table;
    const std::int32_t min = std::numeric_limits<std::int32_t>::min();
    // A zero demand keeps value 0 yet still carries entry 0's speed byte, whereas 1 and -1 already
    // snap to entry 0's whole magnitude, so a tiny demand is not rounded down to a stop.
    EXPECT_EQ(jvc::quantise(t, 0).value, 0);
    EXPECT_EQ(jvc::quantise(t, 0).speedByte, t.entries[0].speedByte);
    EXPECT_EQ(jvc::quantise(t, 1).value, t.entries[0].magnitude);
    EXPECT_EQ(jvc::quantise(t, -1).value, -t.entries[0].magnitude);
    EXPECT_EQ(jvc::quantise(t, min).value, -t.entries[3].magnitude);
    EXPECT_EQ(jvc::quantise(t, min).speedByte, t.entries[3].speedByte);
    EXPECT_EQ(jvc::quantise(t, std::numeric_limits<std::int32_t>::max()).speedByte, t.entries[3].speedByte);
}

INSTANTIATE_TEST_SUITE_P(Tables, EveryTable, ::testing::ValuesIn(kTables),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SpeedTable, MagnitudeOfMostNegativeIsFull) {
    // 2147483648 is one more than int32_t can hold, so negating the minimum in 32 signed bits
    // would overflow.
    EXPECT_EQ(jvc::magnitudeOf(std::numeric_limits<std::int32_t>::min()), 2147483648u);
    EXPECT_EQ(jvc::magnitudeOf(-5), 5u);
}

TEST(SpeedTable, PanMidwayGoesUp) { EXPECT_EQ(jvc::panSpeedByte(1250).speedByte, 0x12); }

}  // namespace
