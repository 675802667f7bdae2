// Performs actions on one driver session, in order.
#ifndef JVC_PTZHOST_ACTION_RUNNER_H
#define JVC_PTZHOST_ACTION_RUNNER_H

#include <ostream>

#include "actions.h"
#include "capabilities.h"
#include "driver_library.h"
#include "driver_session.h"
#include "serial_line.h"

namespace jvc::ptzhost {

class ActionRunner {
public:
    // watchOutput: a wait ends when the reader of standard output goes
    // away; off when nothing is printed (--quiet).
    ActionRunner(const DriverApi &api, const Capabilities &capabilities, DriverSession &session,
                 std::ostream &out, bool watchOutput = true)
        : api_(api), capabilities_(capabilities), session_(session), out_(out), watchOutput_(watchOutput) {}

    // Throws HostError when the driver refuses an exec (naming its result
    // in words) or a frame cannot be sent, and Interrupted when a signal
    // has come before or during the action.
    void run(const Action &action);

    // The line frames go to: wait and tap count from the end of the last
    // frame on its wire, and notice it being lost. Null: the dry line.
    void setLine(Line *line) { line_ = line; }

private:
    void pause(int milliseconds);

    const DriverApi &api_;
    const Capabilities &capabilities_;
    DriverSession &session_;
    std::ostream &out_;
    bool watchOutput_;
    Line *line_ = nullptr;
};

}  // namespace jvc::ptzhost

#endif
