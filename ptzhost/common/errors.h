// The ways a run of ptzhost stops early. Each carries the one line that
// goes to standard error.
#ifndef JVC_PTZHOST_ERRORS_H
#define JVC_PTZHOST_ERRORS_H

#include <stdexcept>
#include <string>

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

// Standard output took no more. brokenPipe: its reader has gone, which
// ends the run as SIGPIPE would.
struct OutputError : HostError {
    OutputError(const std::string &message, bool brokenPipe) : HostError(message), brokenPipe(brokenPipe) {}
    bool brokenPipe;
};

// A signal asked the run to end: exit status 128 + signal. words, when
// given, follow "ended by SIGTERM" in the message: " while ...".
struct Interrupted : std::runtime_error {
    explicit Interrupted(int signal, std::string words = {})
        : std::runtime_error("signal " + std::to_string(signal)), signal(signal), words(std::move(words)) {}
    int signal;
    std::string words;
};

}  // namespace jvc::ptzhost

#endif
