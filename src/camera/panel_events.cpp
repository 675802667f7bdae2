// Control-panel buttons: two menu buttons send their menu frame on press;
// the four arrows drive continuous motion at full speed on press and stop
// on release, through the same motion state as the host's own demands.
#include <cstddef>

#include "camera/camera_frame.h"
#include "camera/motion.h"
#include "driver/driver_instance.h"

namespace {

// Full-speed demand of an arrow button.
constexpr std::int32_t kArrowDemand = 8000;

// True when text is exactly word. Compares byte by byte, the terminating
// NUL included, and stops at the first difference, so a shorter text is
// never read past its end. The word's length is known here, and the loop
// is unrolled into a short run of comparisons at every optimisation level.
template <std::size_t N>
bool is(const char *text, const char (&word)[N]) {
#pragma GCC unroll 16
    for (std::size_t i = 0; i < N; ++i) {
        if (text[i] != word[i]) return false;
    }
    return true;
}

enum class Action { kNone, kPress, kRelease };

// The two action words differ in their first byte.
Action actionOf(const char *action) {
    switch (action[0]) {
    case 'p':
        return is(action, "press") ? Action::kPress : Action::kNone;
    case 'r':
        return is(action, "release") ? Action::kRelease : Action::kNone;
    default:
        return Action::kNone;
    }
}

void menu(const DriverInstance &instance, const char *action, std::uint8_t command) {
    if (actionOf(action) == Action::kPress) jvc::sendShort(instance, command);
}

void arrow(DriverInstance &instance, const char *action, std::int32_t pan, std::int32_t tilt) {
    switch (actionOf(action)) {
    case Action::kPress:
        jvc::movePtz(instance, pan, tilt, 0);
        break;
    case Action::kRelease:
        jvc::movePtz(instance, 0, 0, 0);
        break;
    case Action::kNone:
        break;
    }
}

}  // namespace

extern "C" MORLDLL_API void MORLDLL_CALL morldll_handleEvent(DriverInstance *handle,
                                                             const char *elementId,
                                                             const char *action) {
    if (handle == nullptr || elementId == nullptr || action == nullptr) return;

    // The six ids differ in their first byte; the whole id must match.
    switch (elementId[0]) {
    case 'O':
        if (is(elementId, "OPEN_MENU")) menu(*handle, action, jvc::kOpenMenu);
        return;
    case 'C':
        if (is(elementId, "CLOSE_MENU")) menu(*handle, action, jvc::kCloseMenu);
        return;
    case 'N':
        if (is(elementId, "NORTH")) arrow(*handle, action, 0, kArrowDemand);
        return;
    case 'S':
        if (is(elementId, "SOUTH")) arrow(*handle, action, 0, -kArrowDemand);
        return;
    case 'W':
        if (is(elementId, "WEST")) arrow(*handle, action, -kArrowDemand, 0);
        return;
    case 'E':
        if (is(elementId, "EAST")) arrow(*handle, action, kArrowDemand, 0);
        return;
    default:
        return;
    }
}
