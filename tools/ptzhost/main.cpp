// ptzhost: a small host for camera driver libraries of the morldll
// interface. It loads a driver by path, reads its capability document,
// creates one instance and performs actions on it, printing every frame
// (the dry line) or writing it to a serial device; it also watches a line
// and decodes frames.
#include <cerrno>
#include <cstring>
#include <fstream>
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
#include "monitor.h"
#include "serial_line.h"
#ifdef PTZHOST_WITH_SERVE
#include "serve_command.h"
#endif

namespace jvc::ptzhost {

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

// The parameter text: as given, or with the address given, or the defaults
// the document announces.
std::string parameterText(const Options &options, const Capabilities &capabilities) {
    if (options.params) return *options.params;
    if (options.address)
        return "<parameter name='address'>" + std::to_string(*options.address) + "</parameter>";
    return defaultParameterText(capabilities);
}

std::vector<Action> readScriptFile(const std::string &name, const std::vector<std::string> &buttons) {
    errno = 0;
    std::ifstream file(name);
    if (!file)
        throw HostError("cannot open script " + name +
                        (errno != 0 ? std::string(": ") + std::strerror(errno) : std::string()));
    std::vector<Action> actions;
    ScriptLine line;
    int number = 0;
    while (readScriptLine(file, number, line)) actions.push_back(parseScriptLine(line, buttons, name));
    if (file.bad()) throw HostError("cannot read script " + name);
    return actions;
}

std::unique_ptr<SerialLine> openLine(const Options &options, const Capabilities &capabilities) {
    SerialOptions serial;
    serial.device = options.line;
    serial.settings = announcedLineSettings(capabilities);
    serial.rs485 = options.rs485;
    return openSerialLine(serial);
}

int runActions(const Options &options, const DriverLibrary &driver, const Capabilities &capabilities) {
    // Everything is read and checked before the line opens or a frame goes
    // out; only a script on standard input runs line by line as it comes.
    const std::vector<std::string> buttons = capabilities.buttonIds();
    std::vector<Action> actions = parseActions(options.actions, buttons);
    const bool scriptFromInput = options.script == "-";
    if (!options.script.empty() && !scriptFromInput) {
        std::vector<Action> scripted = readScriptFile(options.script, buttons);
        actions.insert(actions.end(), scripted.begin(), scripted.end());
    }
    const std::string parameters = parameterText(options, capabilities);

    std::unique_ptr<SerialLine> line;
    if (!options.line.empty()) line = openLine(options, capabilities);
    FrameOutput output(std::cout, line.get(), options.quiet);
    DriverSession session(driver.api(), parameters, output);
    ActionRunner runner(driver.api(), capabilities, session, std::cout);

    for (const Action &action : actions) runner.run(action);
    if (scriptFromInput) {
        ScriptLine scriptLine;
        int number = 0;
        while (readScriptLine(std::cin, number, scriptLine))
            runner.run(parseScriptLine(scriptLine, buttons, "-"));
    }
    return 0;
}

int run(int argc, const char *const *argv) {
#ifdef PTZHOST_WITH_SERVE
    if (argc > 1 && std::string(argv[1]) == "serve") return serve::runServe(argc - 1, argv + 1);
#endif
    const std::optional<Options> parsed = parseCommandLine(argc, argv, std::cout);
    if (!parsed) return 0;
    const Options &options = *parsed;

    if (options.mode == Mode::kDecode) {
        if (!decodeBytes(parseHexWords(options.hex), std::cout))
            throw HostError("decode: not all of it is frames of the catalogue");
        return 0;
    }

    const DriverLibrary driver(options.driver.empty() ? findDefaultDriver() : options.driver);
    const Capabilities capabilities = readCapabilities(driver.api().getCapabilities(nullptr));

    if (options.mode == Mode::kMonitor) {
        std::unique_ptr<SerialLine> line = openLine(options, capabilities);
        monitorLine(*line, options.count, std::cout);
        return 0;
    }
    return runActions(options, driver, capabilities);
}

}  // namespace

}  // namespace jvc::ptzhost

int main(int argc, char **argv) {
    using namespace jvc::ptzhost;
    try {
        return run(argc, argv);
    } catch (const UsageError &e) {
        std::cout.flush();
        std::cerr << "ptzhost: " << e.what() << std::endl;
        return kExitUsage;
    } catch (const std::exception &e) {
        std::cout.flush();
        std::cerr << "ptzhost: " << e.what() << std::endl;
        return kExitFailure;
    } catch (...) {
        std::cout.flush();
        std::cerr << "ptzhost: stopped by an unexpected failure" << std::endl;
        return kExitFailure;
    }
}
