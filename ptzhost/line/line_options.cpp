/*
 * Registers the line options with CLI11 and, once the command line is parsed, checks them and
 * completes the caller's LineChoice. CLI11 writes into the bound variables during parsing; read()
 * then uses the option counts to tell a given option from an absent one. The order is therefore
 * construct, parse, read().
 */
#include "line_options.h"

#include <CLI/CLI.hpp>

#include "errors.h"
#include "line_name.h"
#include "user_text.h"

namespace jvc::ptzhost {

namespace {

int timeoutOption(const CLI::Option *option, const std::string &text) {
    const IntegerText read = readInteger(text, 1, kMaxLineTimeoutMs, false);
    if (read.status != IntegerText::kOk)
        throw UsageError(option->get_name() + ": " + inQuotes(text) + " is not a number from 1 to " +
                         std::to_string(kMaxLineTimeoutMs));
    return static_cast<int>(read.value);
}

}  // namespace

// CLI11 keeps references to members of this object and of choice, so both must outlive the parse.
// This is also why the class cannot be copied.
LineOptionSet::LineOptionSet(CLI::App &app, CLI::App &reconnectOn, LineChoice &choice,
                             const std::string &lineHelp)
    : choice_(choice) {
    // The help shows the built-in defaults even if choice already holds other values.
    const LineChoice defaults;
    line_ = app.add_option("--line", choice_.line, lineHelp)->type_name("LINE");
    // Bound to a string rather than an int, so that read() does the number check and words the
    // refusal itself.
    connectTimeout_ = app.add_option("--connect-timeout", connectTimeoutText_,
                                     "give up connecting to a network line after MS (" +
                                         std::to_string(defaults.connectTimeoutMs) + ")")
                          ->type_name("MS");
    writeTimeout_ = app.add_option("--write-timeout", writeTimeoutText_,
                                   "a frame the line has not taken after MS fails (" +
                                       std::to_string(defaults.writeTimeoutMs) + ")")
                        ->type_name("MS");
    rs485_ = app.add_flag("--rs485", rs485Text_,
                          "on a local device, also turn on its RS-485 mode where the adapter offers "
                          "it; KEYS say how RTS switches: rts-on-send=1,rts-after-send=0,"
                          "delay-before=0,delay-after=0,rx-during-tx=0 (delays in ms)")
                 ->type_name("[KEYS]");
    // Bound straight to the choice: parsing sets it and read() does not touch it.
    reconnectOn.add_flag("--reconnect", choice_.reconnect, "when the line is lost, try again until it is back");
}

void LineOptionSet::read() {
    // An option that is given must not be empty: an empty --line would
    // otherwise be the dry line, or the line of the configuration file.
    if (line_->count() > 0 && choice_.line.empty()) throw UsageError("--line: empty DEVICE");
    // A plain --rs485 reads as "true"; anything else is a set of keys.
    choice_.rs485 = rs485_->count() > 0;
    // Without keys, rs485Settings stays as the caller left it.
    if (choice_.rs485 && rs485Text_ != "true") choice_.rs485Settings = parseRs485Settings(rs485Text_);
#if defined(_WIN32)
    if (const std::string why = windowsRs485Refusal(choice_.rs485Settings); !why.empty())
        throw UsageError(why);
#endif
    // A timeout that was not given leaves the value already in choice alone.
    if (connectTimeout_->count() > 0)
        choice_.connectTimeoutMs = timeoutOption(connectTimeout_, connectTimeoutText_);
    if (writeTimeout_->count() > 0) choice_.writeTimeoutMs = timeoutOption(writeTimeout_, writeTimeoutText_);
}

std::string rs485LineRefusal(const std::string &line) {
    // The empty test must come first, because parseLineName throws on an empty name.
    if (line.empty() || line == "-" || parseLineName(line).kind == LineKind::kDevice) return {};
    return "--rs485 is for a local device; on " + line + " the converter switches the direction";
}

}  // namespace jvc::ptzhost
