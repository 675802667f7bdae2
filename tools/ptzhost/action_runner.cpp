#include "action_runner.h"

#include "errors.h"
#include "info.h"
#include "run_signals.h"

namespace jvc::ptzhost {

namespace {

constexpr int kStandardOutput = 1;

// A wait ends at once when a signal comes or the reader of standard output
// goes away; the run then stops what it set moving (a tap's button is still
// pressed and is released by the stop).
void waitFor(std::int32_t milliseconds, bool watchOutput) {
    switch (signals::wait(milliseconds, watchOutput ? kStandardOutput : -1)) {
    case signals::WaitEnd::kTime: return;
    case signals::WaitEnd::kSignal: throw Interrupted(signals::pending());
    case signals::WaitEnd::kHangUp:
        throw OutputError("standard output was closed during a wait", true);
    }
}

}  // namespace

void ActionRunner::run(const Action &action) {
    if (signals::pending() != 0) throw Interrupted(signals::pending());
    switch (action.kind) {
    case ActionKind::kInfo:
        printInfo(api_, capabilities_, out_);
        break;
    case ActionKind::kMove:
        session_.movePtz(action.pan, action.tilt, action.zoom);
        break;
    case ActionKind::kExecute: {
        const std::int32_t result = session_.execute(action.code, action.value);
        if (result != MORLDLL_OK)
            throw HostError(action.text + ": the driver refused it: " + executeResultWords(result));
        break;
    }
    case ActionKind::kPress:
        session_.handleEvent(action.id, "press");
        break;
    case ActionKind::kRelease:
        session_.handleEvent(action.id, "release");
        break;
    case ActionKind::kTap:
        session_.handleEvent(action.id, "press");
        waitFor(action.milliseconds, watchOutput_);
        session_.handleEvent(action.id, "release");
        break;
    case ActionKind::kWait:
        waitFor(action.milliseconds, watchOutput_);
        break;
    }
}

}  // namespace jvc::ptzhost
