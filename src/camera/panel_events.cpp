// Control-panel buttons: two menu buttons send their menu frame on press;
// the four arrows drive continuous motion at full speed on press and stop
// on release, through the same motion state as the host's own demands.
#include <cstring>

#include "camera/camera_control.h"

namespace jvc {
namespace {

// Full-speed demand of an arrow button.
constexpr std::int32_t kArrowDemand = 8000;

struct Button {
    const char *id;          // as the capability document announces it
    bool isArrow;            // else a menu button
    FrameId menuFrame;       // menu buttons: the frame a press sends
    std::int32_t pan, tilt;  // arrows: the demand while pressed
};

// The ids differ in their first letter (findButton relies on it).
constexpr Button kButtons[] = {
    {"OPEN_MENU", false, FrameId::kOpenMenu, 0, 0}, {"CLOSE_MENU", false, FrameId::kCloseMenu, 0, 0},
    {"NORTH", true, {}, 0, kArrowDemand},           {"SOUTH", true, {}, 0, -kArrowDemand},
    {"WEST", true, {}, -kArrowDemand, 0},           {"EAST", true, {}, kArrowDemand, 0},
};

constexpr bool firstLettersDiffer() {
    for (const Button &a : kButtons) {
        int same = 0;
        for (const Button &b : kButtons) same += a.id[0] == b.id[0] ? 1 : 0;
        if (same != 1) return false;
    }
    return true;
}
static_assert(firstLettersDiffer(), "each button id has a first letter of its own");

// The whole id must match; the first letters tell the six apart, so only
// the one that can match is compared in full.
const Button *findButton(const char *id) {
    for (const Button &button : kButtons) {
        if (id[0] == button.id[0] && std::strcmp(id, button.id) == 0) return &button;
    }
    return nullptr;
}

}  // namespace

void handleEvent(const Line &line, MotionState &state, const char *elementId, const char *action) {
    const Button *button = findButton(elementId);
    if (button == nullptr) return;
    if (std::strcmp(action, "press") == 0) {
        if (button->isArrow) {
            movePtz(line, state, button->pan, button->tilt, 0);
        } else {
            sendFrame(line, button->menuFrame);
        }
    } else if (std::strcmp(action, "release") == 0) {
        // Releasing a menu button sends nothing; releasing any arrow stops.
        if (button->isArrow) movePtz(line, state, 0, 0, 0);
    }
}

}  // namespace jvc
