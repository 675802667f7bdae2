/*
 * Builds single driver calls paired with the frames they must produce, and plays a list of them
 * against one instance. The three builders fill the same struct, whose numeric fields change
 * meaning with the kind, so the runner and describe() both switch on it. Frames are compared call
 * by call, while the instance is kept from step to step, so the order of the list matters.
 */
#include "support/call_steps.h"

#include <gtest/gtest.h>

#include <utility>

namespace jvc_test {

std::string CallStep::describe() const {
    switch (kind) {
    case Kind::kMove:
        return "movePtz(" + std::to_string(a) + ", " + std::to_string(b) + ", " + std::to_string(c) + ")";
    case Kind::kExecute: return "execute(" + std::to_string(a) + ", " + std::to_string(b) + ")";
    case Kind::kEvent: return std::string("handleEvent(\"") + id + "\", \"" + action + "\")";
    }
    return "?";
}

CallStep Move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, Frames expected) {
    return {CallStep::Kind::kMove, pan, tilt, zoom, nullptr, nullptr, std::move(expected)};
}

CallStep Exec(std::int32_t command, std::int32_t value, Frames expected, std::int32_t result) {
    // The expected result travels in c, which runSteps compares with execute's return value and
    // describe() leaves out.
    return {CallStep::Kind::kExecute, command, value, result, nullptr, nullptr, std::move(expected)};
}

CallStep Event(const char *id, const char *action, Frames expected) {
    return {CallStep::Kind::kEvent, 0, 0, 0, id, action, std::move(expected)};
}

void runSteps(const DriverApi &api, DriverInstance *handle, RecordingHost &host,
              const std::vector<CallStep> &steps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const CallStep &step = steps[i];
        // Without this, frames from the previous step would count against this one.
        host.clear();
        switch (step.kind) {
        case CallStep::Kind::kMove:
            EXPECT_EQ(api.movePtz(handle, step.a, step.b, step.c), 0)
                << "call " << i << ": " << step.describe();
            break;
        case CallStep::Kind::kExecute:
            EXPECT_EQ(api.execute(handle, step.a, step.b), step.c) << "call " << i << ": " << step.describe();
            break;
        case CallStep::Kind::kEvent: api.handleEvent(handle, step.id, step.action); break;
        }
        EXPECT_EQ(host.sent(), step.expected) << "call " << i << ": " << step.describe();
    }
    host.clear();
}

}  // namespace jvc_test
