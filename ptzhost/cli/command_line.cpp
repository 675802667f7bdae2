/*
 * Turns argv into a checked Options or throws UsageError. CLI11 writes the plain options straight
 * into the Options fields, while the address and the count arrive as text and are read afterwards
 * by boundedNumber, which words their range errors. The words pass a length check, joinRs485Keys
 * and the parser, in that order. Then come the checks on single values, and last the parsed
 * subcommand fixes the mode and which options are refused with it. A request for help or the
 * version is answered on out and gives an empty result.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <cstring>

#include "errors.h"
#include "line_name.h"
#include "rs485_settings.h"
#include "user_text.h"
#include "version.h"

namespace jvc::ptzhost {

namespace {

constexpr const char *kActionsHelp = R"(
Actions:
  info                  model list, icon, line settings, preset range, settings, panel
  move PAN TILT ZOOM    continuous motion (signed demands, 0 stops an axis)
  exec CODE VALUE       a command by number, or by name:
                          lens-a V, lens-b V, switch-a on|off, switch-b on|off,
                          preset1 N, preset2 N, preset3
  press ID | release ID a panel button (ids as info lists them)
  tap ID [MS]           press, wait MS milliseconds (default 200), release
  wait MS               pause

Every frame is one line: its bytes in hex, two spaces, the frame in words.
A run that ends early (a refused exec, a failed write, Ctrl-C, SIGTERM,
SIGHUP, standard output closed) first stops what it set moving and says so.
  ptzhost info tap EAST exec preset1 5
  ptzhost --line /dev/ttyUSB0 --address 3 tap NORTH 500
  ptzhost monitor --line /dev/ttyUSB0
  ptzhost --line tcp://192.0.2.10:4001 tap EAST 500
  ptzhost monitor --line rfc2217://192.0.2.10:2217 --timestamp --reconnect
  ptzhost decode B1 01 03 83 45 00 16
For the server that shares one line among many cameras and operators (a
control protocol and a web panel), see: ptzhost serve --help
)";

// A decimal number from low to high, the whole text.
std::uint64_t boundedNumber(const std::string &option, const std::string &text, std::uint64_t low,
                            std::uint64_t high) {
    // The casts to signed lose nothing as long as both bounds fit std::int64_t, as kMaxAddress and
    // kMaxCount do; a larger bound would turn negative here.
    const IntegerText read =
        readInteger(text, static_cast<std::int64_t>(low), static_cast<std::int64_t>(high), false);
    // Text that is no number and a number out of range end in the same message: --address 256 and
    // --address x both read "is not a number from 0 to 255".
    if (read.status != IntegerText::kOk)
        throw UsageError(option + ": " + inQuotes(text) + " is not a number from " + std::to_string(low) +
                         " to " + std::to_string(high));
    return static_cast<std::uint64_t>(read.value);
}

// An option that is given must not be empty: an empty --line would
// otherwise be the dry line, an empty --driver the default one.
void refuseEmpty(const CLI::Option *option, const std::string &value, const char *what) {
    // count() says how often the option stood on the command line, so an option that was left out
    // passes although its value is empty too.
    if (option->count() > 0 && value.empty()) throw UsageError(option->get_name() + ": empty " + what);
}

// Must stay within int, as the address is cast to one after the check.
constexpr std::uint64_t kMaxAddress = 255;
constexpr std::uint64_t kMaxCount = 1000000000;

// One entry of a refusal list: whether the user gave the option, worked out by the caller, and its
// name as the message shows it.
struct Given {
    bool given;
    const char *name;
};

// Throws at the first given entry, so the order of the list decides which option is named: monitor
// with both --quiet and --script reports --script, which stands earlier.
void refuseWith(const char *mode, std::initializer_list<Given> options) {
    for (const Given &option : options) {
        if (option.given) throw UsageError(std::string(mode) + " takes no " + option.name);
    }
}

}  // namespace

std::optional<Options> parseCommandLine(int argc, const char *const *argv, std::ostream &out) {
    // Declared before app because the parser keeps references to these fields and writes through
    // them during parse.
    Options options;
    CLI::App app(
        "Drives a camera driver library the way a host does: on a dry line that "
        "prints every frame, or on a serial line.",
        "ptzhost");
    app.footer(kActionsHelp);
    // One version, the project's (CMakeLists.txt).
    app.set_version_flag("--version", std::string("ptzhost ") + ptzhostVersion(), "print the version and exit");
    // The returned pointer is kept to ask later whether the option was given at all, which the
    // value alone cannot tell.
    auto *driver = app.add_option("--driver", options.driver,
                                  "driver library to load (default: jvc_tk_c676 beside ptzhost)")
                       ->type_name("PATH");
    // Bound as text rather than as numbers, so that boundedNumber judges them and not CLI11's own
    // conversion.
    std::string addressText;
    std::string countText;
    auto *address = app.add_option("--address", addressText,
                                   "bus address 0-255, passed as <parameter name='address'>N</parameter>")
                        ->type_name("N");
    // Together with --address this is a parse error: both would set the parameter text, and only
    // one can be passed to the driver.
    app.add_option("--params", options.params, "the whole parameter text, as a host passes it")
        ->type_name("TEXT")
        ->excludes(address);
    app.add_flag("--json", options.json, "print one JSON object per line (JSON Lines) instead of text");
    app.add_flag("--quiet", options.quiet, "on a line, do not print the frames");
    auto *script =
        app.add_option("--script", options.script,
                       "read actions from FILE, one per line, '#' starts a comment; '-' is standard input")
            ->type_name("FILE");
    app.add_option("actions", options.actions, "actions, see below")->type_name("ACTION");

    CLI::App *monitor =
        app.add_subcommand("monitor", "read a line and print every frame on it (--line DEVICE)");
    // Fallthrough hands what the subcommand does not know to the main app, so --json also works
    // after the word monitor. Stray words reach the actions list the same way, which is why the
    // modes below have to refuse actions.
    monitor->fallthrough();
    monitor->footer(
        "Options of ptzhost that the monitor takes:\n"
        "  --line LINE      the line to read (required): a serial device, tcp://, rfc2217:// or udp://\n"
        "  --json           one JSON object per frame (JSON Lines), time included\n"
        "  --driver PATH    the driver whose frame catalogue names the frames\n"
        "  ptzhost monitor --line /dev/ttyUSB0 --timestamp\n"
        "  ptzhost monitor --line tcp://192.0.2.10:4001 --json --reconnect");
    auto *count = monitor->add_option("--count", countText, "stop after N frames")->type_name("N");
    monitor->add_flag("--timestamp", options.timestamp, "start each line with the local time (ISO 8601, ms)");
    // Has to exist before the parse, since it registers options on both apps; its read() follows
    // once the parse is done.
    LineOptionSet lineOptions(app, *monitor, options,
                              "write every frame to this line: a serial device, tcp://HOST:PORT, "
                              "rfc2217://HOST:PORT or udp://HOST:PORT; without it, print them (dry line)");
    CLI::App *ports = app.add_subcommand("ports", "list the serial ports (and USB latency timers)");
    ports->fallthrough();
    // serve has a command line of its own (ptzhost serve --help); it is
    // listed here and run before this one is read.
    CLI::App *serve = app.add_subcommand(
        "serve", "one owner of the line for many cameras and operators: a control protocol, a web panel "
                 "(ptzhost serve --help)");
    // Whatever follows serve is accepted here, so that the run gets as far as the serve message
    // below instead of stopping at an unknown option.
    serve->allow_extras();
    CLI::App *decode = app.add_subcommand("decode", "decode frames given in hex");
    decode->fallthrough();
    decode->add_option("HEX", options.hex, "bytes in hex")->type_name("HEX")->required();
    // No subcommand at all is valid and means actions, the last branch of the mode choice below.
    app.require_subcommand(0, 1);

    // Nothing longer is read, so no message has to quote more.
    for (int i = 1; i < argc; ++i) {
        if (std::strlen(argv[i]) > kMaxInputText)
            throw UsageError("argument " + std::to_string(i) + " is longer than " +
                             std::to_string(kMaxInputText) + " bytes: " + inQuotes(argv[i]));
    }
    std::vector<std::string> words(argv, argv + argc);
    words = joinRs485Keys(words);
    // These pointers look into words, which must stay alive and unchanged until parse returns. The
    // parser gets the size of this list and not argc, because joining can change the number of
    // words.
    std::vector<const char *> joinedArgv;
    for (const std::string &word : words) joinedArgv.push_back(word.c_str());

    // The help and version requests are exceptions derived from ParseError, so their handlers must
    // come first; otherwise --help would be reported as a mistake.
    try {
        app.parse(static_cast<int>(joinedArgv.size()), joinedArgv.data());
    } catch (const CLI::CallForHelp &) {
        // CLI11 passes this on to the subcommand that was parsed, if there is one, so monitor
        // --help shows the monitor's options and footer.
        out << app.help();
        return std::nullopt;
    } catch (const CLI::CallForAllHelp &) {
        out << app.help("", CLI::AppFormatMode::All);
        return std::nullopt;
    } catch (const CLI::CallForVersion &e) {
        // what() holds the version text handed to set_version_flag above.
        out << e.what() << "\n";
        return std::nullopt;
    } catch (const CLI::ParseError &e) {
        // CLI11 quotes the words it did not expect whole; the message is cut
        // so that it stays one short line.
        constexpr std::size_t kMaxParseMessage = 200;
        throw UsageError(escaped(e.what(), kMaxParseMessage) + " (see --help)");
    }

    refuseEmpty(driver, options.driver, "PATH");
    refuseEmpty(script, options.script, "FILE");
    // Without --address the field stays unset, and the run then falls back to the parameter
    // defaults that the driver announces.
    if (address->count() > 0)
        options.address = static_cast<int>(boundedNumber("--address", addressText, 0, kMaxAddress));
    lineOptions.read();
    // Zero is refused because a count of 0 in Options means no limit; leaving the option out gives
    // that.
    if (count->count() > 0) options.count = boundedNumber("--count", countText, 1, kMaxCount);
    // The result is dropped: the call stands here so that a name it refuses ends the run before a
    // driver is loaded or a line opened.
    if (!options.line.empty()) parseLineName(options.line);

    const bool anyActions = !options.actions.empty();
    if (serve->parsed()) throw UsageError("serve: this ptzhost was built without serve");
    if (monitor->parsed()) {
        options.mode = Mode::kMonitor;
        // --driver and --json are left out of this list on purpose: the driver's catalogue names
        // the frames, and the monitor can print JSON Lines.
        refuseWith("monitor", {{anyActions, "actions"},
                               {!options.script.empty(), "--script"},
                               {options.address.has_value(), "--address"},
                               {options.params.has_value(), "--params"},
                               {options.quiet, "--quiet"}});
        if (options.line.empty()) throw UsageError("monitor needs --line DEVICE");
    } else if (ports->parsed()) {
        options.mode = Mode::kPorts;
        // --json is refused because printPorts writes plain text only.
        refuseWith("ports", {{anyActions, "actions"},
                             {!options.script.empty(), "--script"},
                             {!options.line.empty(), "--line"},
                             {options.json, "--json"}});
    } else if (decode->parsed()) {
        options.mode = Mode::kDecode;
        refuseWith("decode", {{anyActions, "actions"},
                              {!options.script.empty(), "--script"},
                              {!options.driver.empty(), "--driver"},
                              {options.address.has_value(), "--address"},
                              {options.params.has_value(), "--params"},
                              {!options.line.empty(), "--line"},
                              {options.rs485, "--rs485"},
                              {options.quiet, "--quiet"}});
    } else {
        // The mode keeps its default, kActions. Actions and --script may be given together; the
        // ones from the command line then run first.
        if (!anyActions && options.script.empty())
            throw UsageError("nothing to do: give actions, --script FILE, monitor or decode (see --help)");
        if (options.quiet && options.line.empty())
            throw UsageError("--quiet needs --line: on the dry line printing is all there is");
    }
    // Monitor has made sure of a line by now and decode has refused --rs485 outright, so this is
    // left for actions on the dry line and for ports.
    if (options.rs485 && options.line.empty()) throw UsageError("--rs485 needs --line DEVICE");
    return options;
}

}  // namespace jvc::ptzhost
