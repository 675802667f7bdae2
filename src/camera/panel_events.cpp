// Control-panel buttons: two menu buttons send their menu frame on press;
// the four arrows drive continuous motion at full speed on press and stop
// on release, through the same motion state as the host's own demands.
#include "camera/camera_frame.h"
#include "camera/motion.h"
#include "driver/driver_instance.h"

namespace {

// Full-speed demand of an arrow button.
constexpr std::int32_t kArrowDemand = 8000;

enum class Action { kNone, kPress, kRelease };

bool equals(const char *a, const char *b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

Action actionOf(const char *action) {
    if (equals(action, "press")) return Action::kPress;
    if (equals(action, "release")) return Action::kRelease;
    return Action::kNone;
}

struct Arrow {
    const char *id;
    std::int32_t pan;
    std::int32_t tilt;
};

constexpr Arrow kArrows[] = {
    {"NORTH", 0, kArrowDemand},
    {"SOUTH", 0, -kArrowDemand},
    {"WEST", -kArrowDemand, 0},
    {"EAST", kArrowDemand, 0},
};

}  // namespace

extern "C" MORLDLL_API void MORLDLL_CALL morldll_handleEvent(DriverInstance *handle,
                                                             const char *elementId,
                                                             const char *action) {
    if (handle == nullptr || elementId == nullptr || action == nullptr) return;

    if (equals(elementId, "OPEN_MENU")) {
        if (actionOf(action) == Action::kPress) jvc::sendShort(*handle, jvc::kOpenMenu);
        return;
    }
    if (equals(elementId, "CLOSE_MENU")) {
        if (actionOf(action) == Action::kPress) jvc::sendShort(*handle, jvc::kCloseMenu);
        return;
    }
    for (const Arrow &arrow : kArrows) {
        if (!equals(elementId, arrow.id)) continue;
        switch (actionOf(action)) {
        case Action::kPress:
            jvc::movePtz(*handle, arrow.pan, arrow.tilt, 0);
            break;
        case Action::kRelease:
            jvc::movePtz(*handle, 0, 0, 0);
            break;
        case Action::kNone:
            break;
        }
        return;
    }
}
