// The two ways a run of ptzhost stops early. Each carries the one line that
// goes to standard error.
#ifndef JVC_PTZHOST_ERRORS_H
#define JVC_PTZHOST_ERRORS_H

#include <stdexcept>

namespace jvc::ptzhost {

// A mistake in the command line or in a script: exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Anything else that stops the run (driver, device, refused command): exit
// status 1.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace jvc::ptzhost

#endif
