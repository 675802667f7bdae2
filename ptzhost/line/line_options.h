// The line options of ptzhost and of ptzhost serve: --line, --rs485 [KEYS],
// --connect-timeout MS, --write-timeout MS and --reconnect, with the one
// table of their defaults. Each command line adds them to its CLI::App and
// reads them back after parsing; what only one command asks of them (the
// dry line, where --reconnect may go) it checks itself.
#ifndef JVC_PTZHOST_LINE_OPTIONS_H
#define JVC_PTZHOST_LINE_OPTIONS_H

#include <string>

#include "rs485_settings.h"
#include "serial_line.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace jvc::ptzhost {

// The longest --connect-timeout and --write-timeout: an hour.
constexpr int kMaxLineTimeoutMs = 3600000;

// What the line options ask for. The defaults are the options' defaults.
struct LineChoice {
    std::string line;                                 // --line, as given; empty: not given
    bool rs485 = false;                               // --rs485
    Rs485Settings rs485Settings;                      // --rs485 KEYS
    int connectTimeoutMs = kDefaultConnectTimeoutMs;  // --connect-timeout, network lines
    int writeTimeoutMs = kDefaultWriteTimeoutMs;      // --write-timeout, every line
    bool reconnect = false;                           // --reconnect
};

class LineOptionSet {
public:
    // Adds --line (lineHelp says what it takes in this program), --rs485,
    // --connect-timeout and --write-timeout to app and --reconnect to
    // reconnectOn (app itself, or the subcommand that takes it). choice is
    // filled in by read().
    LineOptionSet(CLI::App &app, CLI::App &reconnectOn, LineChoice &choice, const std::string &lineHelp);
    LineOptionSet(const LineOptionSet &) = delete;
    LineOptionSet &operator=(const LineOptionSet &) = delete;

    // After parsing: reads what was given into the choice and checks it. An
    // empty --line, --rs485 keys that are wrong (or, on Windows, that its
    // driver cannot do) and a timeout outside 1 to kMaxLineTimeoutMs are
    // refused with a UsageError naming the option:
    //   --connect-timeout: '0' is not a number from 1 to 3600000
    void read();

private:
    LineChoice &choice_;
    CLI::Option *line_ = nullptr;
    CLI::Option *rs485_ = nullptr;
    CLI::Option *connectTimeout_ = nullptr;
    CLI::Option *writeTimeout_ = nullptr;
    std::string rs485Text_;
    std::string connectTimeoutText_;
    std::string writeTimeoutText_;
};

// Why --rs485 cannot go with this line name: empty for a local device, the
// dry line ("" or "-"), else
//   --rs485 is for a local device; on tcp://HOST:PORT the converter
//   switches the direction
// Throws the UsageError of parseLineName for a malformed name.
std::string rs485LineRefusal(const std::string &line);

}  // namespace jvc::ptzhost

#endif
