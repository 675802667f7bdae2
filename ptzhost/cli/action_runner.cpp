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
    case signals::WaitEnd::kHangUp: throw OutputError("standard output was closed during a wait", true);
    }
}

}  // namespace

// On a line a wait counts from the end of the last frame on the wire and
// watches the line; between its slices it looks at the signals and the
// reader of standard output.
void ActionRunner::pause(int milliseconds) {
    if (line_ == nullptr) {
        waitFor(milliseconds, watchOutput_);
        return;
    }
    const bool watchOutput = watchOutput_;
    line_->waitAfterLastFrame(std::chrono::milliseconds(milliseconds),
                              [watchOutput] { waitFor(0, watchOutput); });
}

void ActionRunner::run(const Action &action) {
    if (signals::pending() != 0) throw Interrupted(signals::pending());
    switch (action.kind) {
    case ActionKind::kInfo: printInfo(api_, capabilities_, out_); break;
    case ActionKind::kMove: session_.movePtz(action.pan, action.tilt, action.zoom); break;
    case ActionKind::kExecute: {
        const std::int32_t result = session_.execute(action.code, action.value);
        if (result != MORLDLL_OK)
            throw HostError(action.text + ": the driver refused it: " + executeResultWords(result));
        break;
    }
    case ActionKind::kPress: session_.handleEvent(action.id, "press"); break;
    case ActionKind::kRelease: session_.handleEvent(action.id, "release"); break;
    case ActionKind::kTap:
        session_.handleEvent(action.id, "press");
        pause(action.milliseconds);
        session_.handleEvent(action.id, "release");
        break;
    case ActionKind::kWait: pause(action.milliseconds); break;
    }
}

}  // namespace jvc::ptzhost
