/*
 * Turns each action into calls on the driver session or into a wait; a refused command or a failed
 * frame leaves as an exception, which ends the caller's loop before later actions run.
 */
#include "action_runner.h"

#include "errors.h"
#include "info.h"
#include "platform.h"

namespace jvc::ptzhost {

void ActionRunner::pause(int milliseconds) {
    if (line_ != nullptr) line_->waitAfterLastFrame(std::chrono::milliseconds(milliseconds));
    else platform::sleepMilliseconds(milliseconds);
}

void ActionRunner::run(const Action &action) {
    switch (action.kind) {
    case ActionKind::kInfo:
        printInfo(api_, capabilities_, out_);
        break;
    case ActionKind::kMove:
        session_.movePtz(action.pan, action.tilt, action.zoom);
        break;
    case ActionKind::kExecute: {
        const std::int32_t result = session_.execute(action.code, action.value);
        // A frame that failed during the call has already been thrown by execute(), so what is
        // tested here is the driver's own answer. The action's text goes in front to name the
        // refused command.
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
        // The pause between the two events is how long the button is held, in milliseconds.
        session_.handleEvent(action.id, "press");
        pause(action.milliseconds);
        session_.handleEvent(action.id, "release");
        break;
    case ActionKind::kWait:
        pause(action.milliseconds);
        break;
    }
}

}  // namespace jvc::ptzhost
