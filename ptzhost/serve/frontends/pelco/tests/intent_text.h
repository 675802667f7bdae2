// Intents as one line of text, for the tests' comparisons and messages.
#ifndef JVC_PTZHOST_SERVE_FRONTENDS_PELCO_TESTS_INTENT_TEXT_H
#define JVC_PTZHOST_SERVE_FRONTENDS_PELCO_TESTS_INTENT_TEXT_H

#include <string>
#include <vector>

#include "intent.h"

namespace jvc::ptzhost::serve::pelco {

inline std::string intentText(const Intent &intent) {
    switch (intent.kind) {
    case IntentKind::kDrive:
        return "drive " + std::to_string(intent.pan) + " " + std::to_string(intent.tilt) + " " +
               std::to_string(intent.zoom);
    case IntentKind::kLens:
        return std::string("lens ") + (intent.lens == Lens::kA ? "A " : "B ") + std::to_string(intent.value);
    case IntentKind::kStop: return "stop";
    case IntentKind::kPresetRecall: return "recall " + std::to_string(intent.preset);
    case IntentKind::kPresetStore: return "store " + std::to_string(intent.preset);
    case IntentKind::kSwitch:
        return std::string("switch ") + (intent.which == Switch::kA ? "A " : "B ") + (intent.on ? "on" : "off");
    case IntentKind::kExecute: return "execute " + std::to_string(intent.code) + " " + std::to_string(intent.value);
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
