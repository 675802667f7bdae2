/*
 * Turns the arguments of ptzhost serve into ServeOptions and runs the server with them.
 * parseServeCommandLine collects the raw texts with CLI11, converts cameras and endpoints
 * afterwards, and leaves the last step to completeOptions. runServe then works in a fixed order:
 * load the driver, read its capabilities, open the line with the settings they announce, and hand
 * everything to runServer. Printed frames go to standard output, while runServer gets standard
 * error as its stream.
 */
#include "serve_command.h"

#include <csignal>
#include <iostream>

#include <CLI/CLI.hpp>

#include "capabilities.h"
#include "driver_library.h"
#include "errors.h"
#include "server.h"

namespace jvc::ptzhost::serve {

namespace {

constexpr const char *kServeHelp = R"(
Control protocol (--listen): one command a line, one reply line each, ok or error: WHY
  @NAME ACTION     press ID, release ID, move PAN TILT ZOOM, exec CMD VALUE
                   (exec preset1 NAME takes the camera's named presets), tap ID [MS]
  cameras          one line per camera, NAME ADDRESS, then ok
  lease MS         this connection's motions stop unless a command comes every MS ms
  ping             renews the lease
  subscribe        every frame on the line comes as: frame NAME HEX  WORDS
  auth TOKEN       first, when the server has a --token-file

  ptzhost serve --line /dev/ttyUSB0 --camera lobby=3 --listen 4500 --http 8080
)";

}  // namespace

// An empty result means that help was printed and there is nothing to run. Arguments that do not
// parse end in a UsageError.
std::optional<ServeOptions> parseServeCommandLine(int argc, const char *const *argv, std::ostream &out) {
    ServeOptions options;
    CLI::App app("ptzhost serve: one owner of the line for many cameras and operators", "ptzhost serve");
    app.footer(kServeHelp);
    app.add_option("--driver", options.driver, "the driver library (default: found beside ptzhost)")
        ->type_name("FILE");
    app.add_option("--line", options.line, "the line: a serial device, or - for the dry line")
        ->type_name("LINE");
    // Kept as plain text until parsing is over, so whatever parseCameraArgument throws reaches the
    // caller as it is, outside the catch blocks below.
    std::vector<std::string> cameras;
    app.add_option("--camera", cameras, "a camera on the line, NAME=ADDRESS (repeatable)")
        ->type_name("NAME=ADDRESS");
    app.add_option("--config", options.configFile, "a TOML file with [line] and [[camera]]")
        ->type_name("FILE");
    std::string listen, httpText;
    auto *listenOption =
        app.add_option("--listen", listen, "the control protocol, PORT or HOST:PORT (host 127.0.0.1)")
            ->type_name("HOST:PORT");
    auto *httpOption =
        app.add_option("--http", httpText, "the web panel, PORT or HOST:PORT (host 127.0.0.1)")
            ->type_name("HOST:PORT");
    app.add_option("--token-file", options.tokenFile, "every client must give the token on its first line")
        ->type_name("FILE");
    app.add_flag("--rs485", options.rs485, "also turn on the adapter's RS-485 mode");
    bool quiet = false;
    app.add_flag("--quiet", quiet, "on a device, do not print the frames");
    app.add_flag("--reconnect", options.reconnect, "reopen a network line that is lost");
    try {
        // argv[0] counts as the program name; the options start at argv[1].
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &) {
        // CallForHelp is itself a ParseError, so its handler must stand first, or --help would end
        // as a UsageError.
        out << app.help();
        return std::nullopt;
    } catch (const CLI::ParseError &e) {
        throw UsageError(std::string("serve: ") + e.what());
    }
    options.quiet = quiet;
    for (const std::string &camera : cameras) options.cameras.push_back(parseCameraArgument(camera));
    // The count tells a given option from one left out; without --listen, options.listen is not
    // touched here. The same goes for --http.
    if (listenOption->count() > 0) options.listen = parseEndpoint("--listen", listen);
    if (httpOption->count() > 0) options.http = parseEndpoint("--http", httpText);
    // The flag is known to the parser so that it gets this explanation instead of an
    // unknown-option error.
    if (options.reconnect)
        throw UsageError("serve: --reconnect is for network lines, which this build does not have");
    // Runs last, when everything from the command line is already in options.
    completeOptions(options);
    return options;
}

int runServe(int argc, const char *const *argv) {
    const std::optional<ServeOptions> options = parseServeCommandLine(argc, argv, std::cout);
    if (!options) return 0;
    // Must stay in scope until runServer returns, because the server works through driver.api().
    const DriverLibrary driver(options->driver.empty() ? findDefaultDriver() : options->driver);
    const Capabilities capabilities = readCapabilities(driver.api().getCapabilities(nullptr));
    // A reader of the printed frames that goes away must not end the run
    // with cameras moving: the write fails quietly instead.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // The line can be opened only now, since its settings come from the driver's capabilities.
    std::unique_ptr<ServeLine> line = openServeLine(options->line, announcedLineSettings(capabilities),
                                                    options->rs485, options->quiet, std::cout);
    return runServer(*options, driver.api(), capabilities, *line, std::cerr);
}

}  // namespace jvc::ptzhost::serve
