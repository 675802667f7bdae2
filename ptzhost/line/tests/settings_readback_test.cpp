// What a device runs against what was asked: the words of the warning, and
// on POSIX the settings read back out of a termios.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "line_settings.h"
#ifndef _WIN32
#  include "termios_settings.h"
#endif

namespace jvc_test {
namespace {

using jvc::ptzhost::LineSettings;
using jvc::ptzhost::Parity;
using jvc::ptzhost::settingsDifference;

struct DifferenceCase {
    const char *label;
    LineSettings asked;
    LineSettings got;
    // Compared with the complete text, not a part of it; an empty text means the settings agree.
    const char *words;
};

const std::vector<DifferenceCase> &differenceCases() {
    // The braces hold baud, data bits, parity and stop bits, in that order. A baud of 0 on the
    // device side stands for a rate that could not be named. Several fixes both the separator, a
    // semicolon and a space, and the order: baud comes before parity, parity before stop bits.
    static const std::vector<DifferenceCase> cases = {
        {"Same", {9600, 8, Parity::kEven, 1}, {9600, 8, Parity::kEven, 1}, ""},
        {"ParityDropped",
         {9600, 8, Parity::kEven, 1},
         {9600, 8, Parity::kNone, 1},
         "no parity instead of even parity"},
        {"OddForEven",
         {9600, 8, Parity::kEven, 1},
         {9600, 8, Parity::kOdd, 1},
         "odd parity instead of even parity"},
        {"Baud",
         {9600, 8, Parity::kNone, 1},
         {19200, 8, Parity::kNone, 1},
         "19200 baud instead of 9600 baud"},
        {"UnknownRate",
         {9600, 8, Parity::kNone, 1},
         {0, 8, Parity::kNone, 1},
         "an unknown rate instead of 9600 baud"},
        {"DataBits", {9600, 8, Parity::kNone, 1}, {9600, 7, Parity::kNone, 1}, "7 data bits instead of 8"},
        {"StopBits", {9600, 8, Parity::kNone, 2}, {9600, 8, Parity::kNone, 1}, "1 stop bits instead of 2"},
        {"Several",
         {9600, 8, Parity::kEven, 2},
         {4800, 8, Parity::kNone, 1},
         "4800 baud instead of 9600 baud; no parity instead of even parity; 1 stop bits instead of 2"},
    };
    return cases;
}

class SettingsDifference : public ::testing::TestWithParam<DifferenceCase> {};

TEST_P(SettingsDifference, NamesEveryDifference) {
    const DifferenceCase &c = GetParam();
    EXPECT_EQ(settingsDifference(c.asked, c.got), c.words);
}

INSTANTIATE_TEST_SUITE_P(Table, SettingsDifference, ::testing::ValuesIn(differenceCases()),
                         [](const auto &info) { return std::string(info.param.label); });

#ifndef _WIN32
TEST(TermiosReadBack, GivesBackWhatWasBuilt) {
    // Together the rows use all four character sizes, the three parities and both stop bit counts.
    const std::vector<LineSettings> table = {{9600, 8, Parity::kEven, 1},
                                             {19200, 7, Parity::kOdd, 2},
                                             {1200, 5, Parity::kNone, 1},
                                             {115200, 6, Parity::kEven, 2}};
    for (const LineSettings &settings : table) {
        // Starting from an all-zero termios, the bits read back next can only have been set by
        // buildTermios.
        const termios t = jvc::ptzhost::buildTermios(termios{}, settings);
        const LineSettings back = jvc::ptzhost::termiosLineSettings(t);
        // Comparing through settingsDifference makes a failure name the field that was lost, and
        // the description tells which row it was.
        EXPECT_EQ(settingsDifference(settings, back), "") << jvc::ptzhost::describeLineSettings(settings);
    }
}

// Going from 8O2 to 8N2 must yield exactly one difference. If removing parity also disturbed the
// rate, data bits or stop bits, the text would grow and the comparison would fail.
TEST(TermiosReadBack, WithoutParityDropsOnlyTheParity) {
    const LineSettings asked{9600, 8, Parity::kOdd, 2};
    const termios plain = jvc::ptzhost::withoutParity(jvc::ptzhost::buildTermios(termios{}, asked));
    EXPECT_EQ(settingsDifference(asked, jvc::ptzhost::termiosLineSettings(plain)),
              "no parity instead of odd parity");
}
#endif

}  // namespace
}  // namespace jvc_test
