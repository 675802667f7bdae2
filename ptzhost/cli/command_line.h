// ptzhost's command line.
#ifndef JVC_PTZHOST_COMMAND_LINE_H
#define JVC_PTZHOST_COMMAND_LINE_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "line_options.h"

namespace jvc::ptzhost {

enum class Mode { kActions, kMonitor, kDecode, kPorts };

// The line options (line_options.h): line empty is the dry line; reconnect
// is for Mode::kMonitor.
struct Options : LineChoice {
    Mode mode = Mode::kActions;
    std::string driver;  // empty: the default driver
    std::optional<int> address;
    std::optional<std::string> params;
    bool quiet = false;
    std::string script;                // empty: none; "-": standard input
    std::vector<std::string> actions;  // Mode::kActions
    std::uint64_t count = 0;           // Mode::kMonitor; 0: no limit
    std::vector<std::string> hex;      // Mode::kDecode
    bool json = false;                 // JSON Lines: dry line, monitor, decode
    bool timestamp = false;            // Mode::kMonitor
};

// Reads the command line. Prints the help to out and returns nothing when
// it is asked for. Throws UsageError on any mistake, including options that
// mean nothing together.
std::optional<Options> parseCommandLine(int argc, const char *const *argv, std::ostream &out);

}  // namespace jvc::ptzhost

#endif
