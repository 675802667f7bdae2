// The actions ptzhost performs, read from the command line or from a
// script, and checked before anything is sent.
#ifndef JVC_PTZHOST_ACTIONS_H
#define JVC_PTZHOST_ACTIONS_H

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace jvc::ptzhost {

enum class ActionKind {
    kInfo,     // the driver's description
    kMove,     // movePtz(pan, tilt, zoom)
    kExecute,  // execute(code, value)
    kPress,    // handleEvent(id, "press")
    kRelease,  // handleEvent(id, "release")
    kTap,      // press, wait, release
    kWait,     // sleep
};

struct Action {
    ActionKind kind = ActionKind::kInfo;
    std::int32_t pan = 0, tilt = 0, zoom = 0;  // kMove
    std::int32_t code = 0, value = 0;          // kExecute
    std::string id;                            // kPress, kRelease, kTap
    std::int32_t milliseconds = 0;             // kTap, kWait
    std::string text;                          // the action as written
};

constexpr std::int32_t kDefaultTapMilliseconds = 200;
constexpr std::int32_t kMaxWaitMilliseconds = 3600000;  // an hour

// The preset numbers the driver announces, lowest and highest.
using PresetNumbers = std::optional<std::pair<std::int32_t, std::int32_t>>;

// Reads a list of words into actions. buttons are the panel ids a press,
// release or tap may name; presets, when known, the numbers exec preset1
// and preset2 may take (a command given by its number goes to the driver as
// written, for it to judge). where, when not empty, leads every message
// ("tour.txt:3"). longestTap bounds the MS of a tap (a caller with a limit
// of its own quotes it: serve's 60000). Throws UsageError on the first
// mistake.
std::vector<Action> parseActions(const std::vector<std::string> &words,
                                 const std::vector<std::string> &buttons, const std::string &where = "",
                                 const PresetNumbers &presets = std::nullopt,
                                 std::int32_t longestTap = kMaxWaitMilliseconds);

// One line of a script: its number and its words, comment removed.
struct ScriptLine {
    int number = 0;
    std::vector<std::string> words;
};

// Reads the next line holding words; false at the end of the input.
// Throws UsageError, led by "name:number:", for a line longer than
// kMaxInputText bytes, having read no more of it than that.
bool readScriptLine(std::istream &input, int &lineNumber, ScriptLine &line,
                    const std::string &name = "script");

// Reads a script line into its one action. Throws UsageError, led by
// "name:number:", when the line holds a mistake or more than one action.
Action parseScriptLine(const ScriptLine &line, const std::vector<std::string> &buttons,
                       const std::string &name, const PresetNumbers &presets = std::nullopt);

// The driver's result of execute in words: "-2, preset out of range".
std::string executeResultWords(std::int32_t result);

}  // namespace jvc::ptzhost

#endif
