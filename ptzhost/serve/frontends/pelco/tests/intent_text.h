// Intents as one line of text, for the tests' comparisons and messages. A
// demand is shown as the speed byte the driver's nearest-speed rule puts in
// the camera's frame, with its sign: "drive +14 0 0" is pan EAST with speed
// byte 14h, "lens A -03" lens A negative with 03h; lens B shows its sign
// only, as the driver reads nothing else of it.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_TESTS_INTENT_TEXT_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_TESTS_INTENT_TEXT_H

#include <cstdio>
#include <string>
#include <vector>

#include "camera/speed_table.h"
#include "intent.h"

namespace jvc::ptzhost::serve::pelco {

inline std::string speedText(std::int32_t demand, jvc::Quantised (*quantise)(std::int32_t)) {
    if (demand == 0) return "0";
    char text[8];
    std::snprintf(text, sizeof text, "%c%02X", demand > 0 ? '+' : '-', quantise(demand).speedByte);
    return text;
}

inline std::string intentText(const Intent &intent) {
    switch (intent.kind) {
    case IntentKind::kDrive:
        return "drive " + speedText(intent.pan, jvc::panSpeedByte) + " " +
               speedText(intent.tilt, jvc::tiltSpeedByte) + " " + speedText(intent.zoom, jvc::zoomSpeedByte);
    case IntentKind::kLens:
        if (intent.lens == Lens::kA) return "lens A " + speedText(intent.value, jvc::zoomSpeedByte);
        return std::string("lens B ") + (intent.value > 0 ? "+" : intent.value < 0 ? "-" : "0");
    case IntentKind::kStop: return "stop";
    case IntentKind::kPresetRecall: return "recall " + std::to_string(intent.preset);
    case IntentKind::kPresetStore: return "store " + std::to_string(intent.preset);
    case IntentKind::kSwitch:
        return std::string("switch ") + (intent.which == Switch::kA ? "A " : "B ") +
               (intent.on ? "on" : "off");
    case IntentKind::kExecute:
        return "execute " + std::to_string(intent.code) + " " + std::to_string(intent.value);
    case IntentKind::kPress: return "press " + intent.button;
    case IntentKind::kRelease: return "release " + intent.button;
    case IntentKind::kTap: return "tap " + intent.button + " " + std::to_string(intent.holdFor.count());
    }
    return "?";
}

inline std::vector<std::string> intentTexts(const std::vector<Intent> &intents) {
    std::vector<std::string> texts;
    for (const Intent &intent : intents) texts.push_back(intentText(intent));
    return texts;
}

}  // namespace jvc::ptzhost::serve::pelco

#endif
