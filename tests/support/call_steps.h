// One call into the driver with the frames it must send, and the runner of
// a sequence of them on one instance: what the motion, command and panel
// tests are written in.
#ifndef JVC_TESTS_CALL_STEPS_H
#define JVC_TESTS_CALL_STEPS_H

#include <cstdint>
#include <string>
#include <vector>

#include "jvc_tk_c676.h"
#include "driver_under_test.h"
#include "support/recording_host.h"

namespace jvc_test {

using Frames = std::vector<Bytes>;

struct CallStep {
    enum class Kind { kMove, kExecute, kEvent };
    Kind kind;
    std::int32_t a, b, c;     // pan, tilt, zoom; or command, value and the result expected
    const char *id, *action;  // kEvent
    Frames expected;          // the frames of this call, in order

    // "movePtz(8000, 0, 0)", for failure messages.
    std::string describe() const;
};

CallStep Move(std::int32_t pan, std::int32_t tilt, std::int32_t zoom, Frames expected);
CallStep Exec(std::int32_t command, std::int32_t value, Frames expected, std::int32_t result = MORLDLL_OK);
CallStep Event(const char *id, const char *action, Frames expected);

// Makes each call on handle in turn and checks, with a non-fatal failure
// naming the step, the frames host recorded for it and execute's result.
void runSteps(const DriverApi &api, DriverInstance *handle, RecordingHost &host,
              const std::vector<CallStep> &steps);

}  // namespace jvc_test

#endif
