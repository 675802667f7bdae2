// ptzhost: a small host for camera driver libraries of the morldll
// interface. It loads a driver by path, reads its capability document,
// creates one instance and performs actions on it, printing every frame
// (the dry line) or writing it to a serial device; it also watches a line
// and decodes frames.
//
// Whatever ends a run early stops what it set moving first, then releases
// the instance, and says in one line on standard error what ended the run
// and whether the stop went out.
#include <csignal>
#include <iostream>
#include <memory>

#include "action_runner.h"
#include "actions.h"
#include "capabilities.h"
#include "command_line.h"
#include "driver_library.h"
#include "driver_session.h"
#include "errors.h"
#include "frame_output.h"
#include "host_streams.h"
#include "monitor.h"
#include "open_line.h"
#include "platform.h"
#include "run_signals.h"
#include "ports.h"
#include "serial_line.h"
#include "user_text.h"
#ifdef PTZHOST_WITH_SERVE
#  include "serve_command.h"
#endif

namespace jvc::ptzhost {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;
#if defined(SIGPIPE)
constexpr int kBrokenPipeSignal = SIGPIPE;
#else
constexpr int kBrokenPipeSignal = 13;
#endif

// How a run ended: its exit status and its one line on standard error.
struct RunEnd {
    int exitCode;
    std::string message;
    bool outputGone = false;  // standard output takes nothing more
};

RunEnd describe(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Interrupted &e) {
        return {kExitSignalBase + e.signal, "ended by " + signals::name(e.signal) + e.words};
    } catch (const OutputError &e) {
        if (e.brokenPipe)
            return {kExitSignalBase + kBrokenPipeSignal, "ended by SIGPIPE: " + std::string(e.what()), true};
        return {kExitFailure, e.what(), true};
    } catch (const UsageError &e) {
        return {kExitUsage, e.what()};
    } catch (const std::ios_base::failure &) {
        return {kExitFailure, "cannot write to standard output"};
    } catch (const std::exception &e) {
        return {kExitFailure, e.what()};
    } catch (...) {
        return {kExitFailure, "stopped by an unexpected failure"};
    }
}

// Carries a run's end, stop included, out to main.
struct RunEnded {
    RunEnd end;
};

// The parameter text: as given, or with the address given, or the defaults
// the document announces.
std::string parameterText(const Options &options, const Capabilities &capabilities) {
    if (options.params) return *options.params;
    if (options.address)
        return "<parameter name='address'>" + std::to_string(*options.address) + "</parameter>";
    return defaultParameterText(capabilities);
}

std::vector<Action> readScriptFile(const std::string &name, const std::vector<std::string> &buttons,
                                   const PresetNumbers &presets) {
    ScriptInput input(name);
    std::vector<Action> actions;
    ScriptLine line;
    int number = 0;
    while (readScriptLine(input.stream(), number, line, name))
        actions.push_back(parseScriptLine(line, buttons, name, presets));
    // A signal ends the reading early; the file is not taken as read.
    if (signals::pending() != 0) throw Interrupted(signals::pending());
    return actions;
}

// Senders hold a local device for themselves; the monitor only listens.
LineOptions lineOptions(const Options &options, const Capabilities &capabilities, bool exclusive) {
    LineOptions line;
    line.name = options.line;
    line.settings = announcedLineSettings(capabilities);
    line.rs485 = options.rs485;
    line.rs485Settings = options.rs485Settings;
    line.exclusive = exclusive;
    line.connectTimeoutMs = options.connectTimeoutMs;
    line.writeTimeoutMs = options.writeTimeoutMs;
    line.warnings = &std::cerr;
    return line;
}

std::unique_ptr<Line> openLine(const Options &options, const Capabilities &capabilities) {
    return openLine(lineOptions(options, capabilities, true));
}

int runActions(const Options &options, const DriverLibrary &driver, const Capabilities &capabilities,
               StandardOutput &standardOutput) {
    // Everything is read and checked before the line opens or a frame goes
    // out; only a script on standard input runs line by line as it comes.
    const std::vector<std::string> buttons = capabilities.buttonIds();
    const PresetNumbers presets = capabilities.presetNumbers();
    std::vector<Action> actions = parseActions(options.actions, buttons, "", presets);
    const bool scriptFromInput = options.script == "-";
    if (!options.script.empty() && !scriptFromInput) {
        std::vector<Action> scripted = readScriptFile(options.script, buttons, presets);
        actions.insert(actions.end(), scripted.begin(), scripted.end());
    }
    const std::string parameters = parameterText(options, capabilities);

    std::unique_ptr<Line> line;
    if (!options.line.empty()) line = openLine(options, capabilities);
    FrameOutput output(std::cout, line.get(), options.quiet);
    output.setJson(options.json);
    DriverSession session(driver.api(), parameters, output);
    ActionRunner runner(driver.api(), capabilities, session, std::cout, !options.quiet);
    runner.setLine(line.get());

    try {
        for (const Action &action : actions) runner.run(action);
        if (scriptFromInput) {
            ScriptInput input("-");
            ScriptLine scriptLine;
            int number = 0;
            while (readScriptLine(input.stream(), number, scriptLine, "-"))
                runner.run(parseScriptLine(scriptLine, buttons, "-", presets));
            if (signals::pending() != 0) throw Interrupted(signals::pending());
        }
        // A converter that hung up on us took nothing: that is no success.
        if (line) line->settle();
        std::cout.flush();
        return 0;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        RunEnd end = describe(failure);
        // The signal that ended the run must not cut its stop short.
        signals::take();
        // With standard output gone the stop still goes out on the line,
        // unprinted; on the dry line it has nowhere to go and says so.
        FrameOutput quiet(std::cout, line.get(), true);
        const bool unprinted = (end.outputGone || standardOutput.failed()) && line != nullptr;
        standardOutput.rearm();
        const StopOutcome stop = session.stop(unprinted ? &quiet : nullptr);
        end.message += stop.words();
        throw RunEnded{end};
    }
}

int run(int argc, const char *const *argv, StandardOutput &standardOutput) {
#ifdef PTZHOST_WITH_SERVE
    if (argc > 1 && std::string(argv[1]) == "serve") return serve::runServe(argc - 1, argv + 1);
#endif
    const std::optional<Options> parsed = parseCommandLine(argc, argv, std::cout);
    if (!parsed) {
        std::cout.flush();
        return 0;
    }
    const Options &options = *parsed;

    if (options.mode == Mode::kDecode) {
        if (!decodeBytes(parseHexWords(options.hex), std::cout, options.json))
            throw HostError("decode: not all of it is frames of the catalogue");
        std::cout.flush();
        return 0;
    }

    if (options.mode == Mode::kPorts) {
        printPorts(findPorts(), std::cout);
        std::cout.flush();
        return 0;
    }

    const DriverLibrary driver(options.driver.empty() ? findDefaultDriver() : options.driver);
    const Capabilities capabilities = readCapabilities(driver.api().getCapabilities(nullptr));

    if (options.mode == Mode::kMonitor) {
        // The monitor moves nothing and watches Ctrl-C itself; other
        // signals end it as they end any reader.
        signals::uninstall();
        const LineOptions listen = lineOptions(options, capabilities, false);
        std::unique_ptr<Line> line;
        if (options.reconnect)
            line = std::make_unique<ReconnectingLine>([listen] { return openLine(listen); }, std::cerr,
                                                      monitorInterrupted);
        else
            line = openLine(listen);
        MonitorOptions monitor;
        monitor.count = options.count;
        monitor.timestamp = options.timestamp;
        monitor.json = options.json;
        monitorLine(*line, monitor, std::cout);
        std::cout.flush();
        return 0;
    }
    return runActions(options, driver, capabilities, standardOutput);
}

void report(StandardOutput &standardOutput, const std::string &message) {
    // The frames printed so far come before the message that ends them.
    standardOutput.flushQuietly();
    std::cerr << "ptzhost: " << oneLine(message) << std::endl;
}

}  // namespace

}  // namespace jvc::ptzhost

int main(int argc, char **argv) {
    using namespace jvc::ptzhost;
    platform::guardStandardStreams();
    signals::install();
    StandardOutput standardOutput;
    try {
        return run(argc, argv, standardOutput);
    } catch (const RunEnded &ended) {
        report(standardOutput, ended.end.message);
        return ended.end.exitCode;
    } catch (...) {
        const RunEnd end = describe(std::current_exception());
        report(standardOutput, end.message);
        return end.exitCode;
    }
}
