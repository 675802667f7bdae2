// What a reloaded camera list changes, as a table: before, after, and the
// log lines the changes make.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_changes.h"

namespace jvc::ptzhost::serve {
namespace {

// Presets and settings default to empty, so a row spells out only what it is about.
CameraConfig camera(const char *name, int address, std::vector<std::pair<std::string, int>> presets = {},
                    std::map<std::string, std::string> settings = {}) {
    CameraConfig config;
    config.name = name;
    config.address = address;
    config.presets = std::move(presets);
    config.settings = std::move(settings);
    return config;
}

// The name becomes part of the test's name, so it has to be unique among the rows and made of
// letters, digits or underscores. The texts in said are compared word for word.
struct DiffCase {
    const char *name;
    std::vector<CameraConfig> before, after;
    std::vector<std::string> said;
};

class CameraChangesTest : public ::testing::TestWithParam<DiffCase> {};

TEST_P(CameraChangesTest, SaysEachChangeInOrder) {
    std::vector<std::string> said;
    for (const CameraChange &change : diffCameras(GetParam().before, GetParam().after))
        said.push_back(describe(change));
    // Whole lists are compared, so a missing, extra or misplaced line fails the row; an empty list
    // demands silence.
    EXPECT_EQ(said, GetParam().said);
}

// Cameras are matched by name: a new address under the same name is a change, not a removal and an
// addition. Lines follow the old list first, with a camera's address before its presets, and
// additions come last. In EverythingAtOnce lobby therefore speaks twice, then hall goes, then
// attic arrives, although attic heads the new list, and the unchanged yard says nothing. Presets
// appear in their configured order, while the front-end keys come out sorted, pelco_address before
// visca_address. The recall setting counts with the presets and needs no restart; for an added
// camera it gets no line of its own.
const DiffCase kDiffs[] = {
    {"NothingChanged", {camera("lobby", 3, {{"door", 5}})}, {camera("lobby", 3, {{"door", 5}})}, {}},
    {"OrderAloneIsNoChange",
     {camera("lobby", 3), camera("hall", 4)},
     {camera("hall", 4), camera("lobby", 3)},
     {}},
    {"Added",
     {camera("lobby", 3)},
     {camera("lobby", 3), camera("porch", 5)},
     {"camera porch added (address 5)"}},
    {"Removed",
     {camera("lobby", 3), camera("hall", 4)},
     {camera("lobby", 3)},
     {"camera hall removed (address 4)"}},
    {"AddressChanged", {camera("lobby", 3)}, {camera("lobby", 6)}, {"camera lobby changed (address 3 to 6)"}},
    {"PresetRenumbered",
     {camera("lobby", 3, {{"door", 5}})},
     {camera("lobby", 3, {{"door", 7}, {"desk", 2}})},
     {"camera lobby presets changed (door = 7, desk = 2)"}},
    {"PresetsAllGone",
     {camera("lobby", 3, {{"door", 5}})},
     {camera("lobby", 3)},
     {"camera lobby presets changed (none)"}},
    {"RecallCommandChanged",
     {camera("lobby", 3)},
     {camera("lobby", 3, {}, {{"recall", "preset2"}})},
     {"camera lobby presets changed (recall = preset2)"}},
    {"FrontEndKeyNeedsARestart",
     {camera("lobby", 3, {}, {{"visca_address", "1"}})},
     {camera("lobby", 3, {}, {{"visca_address", "2"}, {"pelco_address", "9"}})},
     {"camera lobby: pelco_address, visca_address needs a restart; the front-ends keep what they read at "
      "start"}},
    {"AddedWithFrontEndKeys",
     {camera("lobby", 3)},
     {camera("lobby", 3), camera("porch", 5, {}, {{"visca_address", "2"}, {"recall", "preset2"}})},
     {"camera porch added (address 5)",
      "camera porch: visca_address needs a restart; the front-ends keep what they read at start"}},
    {"EverythingAtOnce",
     {camera("lobby", 3, {{"door", 5}}), camera("hall", 4), camera("yard", 8)},
     {camera("attic", 9), camera("yard", 8), camera("lobby", 6, {{"door", 6}})},
     {"camera lobby changed (address 3 to 6)", "camera lobby presets changed (door = 6)",
      "camera hall removed (address 4)", "camera attic added (address 9)"}},
};

// Naming each case after its row makes a failure report the row, such as PresetsAllGone, instead
// of an index that shifts when rows are inserted.
INSTANTIATE_TEST_SUITE_P(Diffs, CameraChangesTest, ::testing::ValuesIn(kDiffs),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc::ptzhost::serve
