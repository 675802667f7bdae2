/*
 * Turns the arguments of serve into one checked ServeOptions and runs the server with it. The
 * parser binds each option to a variable, lets CLI11 fill them, then converts the raw texts and
 * has completeOptions lay the configuration file underneath; checks that need both sources come
 * after that merge. runServe loads the driver the options name, copies its preset numbers into the
 * cameras and hands everything to runServer. A reload goes through the same parser again with the
 * same arguments, so start and reload accept the same things.
 */
#include "serve_command.h"

#include <algorithm>
#include <csignal>
#include <iostream>
#include <sstream>

#include <CLI/CLI.hpp>

#include "capabilities.h"
#include "driver_library.h"
#include "errors.h"
#include "line_name.h"
#include "line_options.h"
#include "open_line.h"
#include "user_text.h"
#include "version.h"
#include "allow_list.h"
#include "front_end_registry.h"
#include "serve_log.h"
#include "server.h"

namespace jvc::ptzhost::serve {

namespace {

// Set as the footer, so app.help() prints it with the option list. It is a raw string: the \n and
// \r in the text reach the reader as written instead of turning into line breaks.
constexpr const char *kServeHelp = R"(
Control protocol (--listen): one command a line, one reply line each, ok or error: WHY
  @NAME ACTION     press ID, release ID, move PAN TILT ZOOM, exec CMD VALUE
                   (exec preset1 NAME takes the camera's named presets), tap ID [MS]
  cameras          one line per camera, NAME ADDRESS, then ok
  lease MS         this connection's motions stop unless a command comes every MS ms
  ping             renews the lease
  status           the line, and each camera with what moves and who moves it
  stop             every camera stops, whoever moves it
  subscribe        event lines follow: frame NAME HEX  WORDS, taken, stopped,
                   line lost: WHY, line back, cameras changed: WHAT,
                   stopping: WHY
  help, version    the commands; ptzhost's version
  auth TOKEN       first, when the server has a --token-file
Lines end at \n, \r or \r\n; blank lines are ignored.

LINE: a device (/dev/ttyUSB0, COM3), tcp://HOST:PORT, rfc2217://HOST:PORT,
udp://HOST:PORT, or - for the dry line. With --reconnect a lost line is tried
again (every second, backing off to 5 s); when it is back, every camera left
moving, or whose frames were dropped meanwhile, is stopped before anything else.

  ptzhost serve --line /dev/ttyUSB0 --camera lobby=3 --listen 4500 --http 8080
  ptzhost serve --line tcp://192.0.2.10:4001 --reconnect --camera lobby=3 --http 8080
)";

}  // namespace

std::optional<ServeOptions> parseServeCommandLine(int argc, const char *const *argv, std::ostream &out) {
    ServeOptions options;
    CLI::App app("ptzhost serve: one owner of the line for many cameras and operators", "ptzhost serve");
    app.footer(kServeHelp);
    app.set_version_flag("--version", std::string("ptzhost ") + ptzhostVersion(), "print the version and exit");
    app.add_option("--driver", options.driver, "the driver library (default: found beside ptzhost)")
        ->type_name("FILE");
    // Kept as raw texts until the parse is over, so that parseCameraArgument words the refusal of
    // a bad one.
    std::vector<std::string> cameras;
    app.add_option("--camera", cameras, "a camera on the line, NAME=ADDRESS (repeatable)")
        ->type_name("NAME=ADDRESS");
    app.add_option("--config", options.configFile, "a TOML file with [line] and [[camera]]")
        ->type_name("FILE");
    // Raw texts as well. Whether the option was given is asked of count() afterwards, which lets
    // options.listen and options.http stay empty when it was not.
    std::string listen, httpText;
    auto *listenOption =
        app.add_option("--listen", listen, "the control protocol, PORT or HOST:PORT (host 127.0.0.1)")
            ->type_name("HOST:PORT");
    auto *httpOption = app.add_option("--http", httpText, "the web panel, PORT or HOST:PORT (host 127.0.0.1)")
                           ->type_name("HOST:PORT");
    app.add_option("--token-file", options.tokenFile, "every client must give the token on its first line")
        ->type_name("FILE");
    app.add_option("--allow", options.allow,
                   "peers beyond loopback that front-ends without a password answer, CIDR (repeatable)")
        ->type_name("CIDR");
    // Each front-end's own options, from its row of the registry.
    FrontEndKeys keys;
    // Indexing frontEndOptions creates an empty list for every registered option, given or not, so
    // later code must test the list and not the presence of the key. CLI11 keeps a reference to
    // that list; a std::map does not move its elements when more are inserted, so the reference
    // holds through the loop.
    for (const FrontEndRow &row : frontEndRows()) {
        for (const FrontEndOption &option : row.options) {
            auto *added = app.add_option(std::string("--") + option.name, options.frontEndOptions[option.name],
                                         option.help)
                              ->type_name(option.typeName);
            if (!option.repeatable) added->multi_option_policy(CLI::MultiOptionPolicy::Throw);
            // An option with a null fileKey can be given on the command line only: loadConfigFile
            // accepts just the keys collected here besides serve's own.
            if (option.fileKey != nullptr) keys.serve[option.fileKey] = option.name;
        }
        for (const char *key : row.cameraKeys) keys.camera.insert(key);
    }
    app.add_flag("--frames", options.frames, "on a line, also print each frame on standard output");
    app.add_flag("--quiet", options.quiet, "on a line, do not print the frames (the default)");
    LineOptionSet lineOptions(app, app, options,
                              "the line: a device, tcp://, rfc2217://, udp://, or - for the dry line");
    // Skips argv[0], the word serve; with argc 0 there is nothing to skip and the list is empty.
    std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    words = joinRs485Keys(words);
    // CLI11's parse of a vector takes its words from the back, so "--listen 4500" has to arrive as
    // {"4500", "--listen"}. joinRs485Keys comes first because it gets the words in the order
    // typed.
    std::reverse(words.begin(), words.end());
    // CallForHelp and CallForVersion derive from ParseError, so their handlers must stand before
    // it; otherwise --help would end as a UsageError.
    try {
        app.parse(words);
    } catch (const CLI::CallForHelp &) {
        out << app.help();
        return std::nullopt;
    } catch (const CLI::CallForVersion &e) {
        out << e.what() << "\n";
        return std::nullopt;
    } catch (const CLI::ParseError &e) {
        throw UsageError(std::string("serve: ") + e.what());
    }
    // get_option throws for a name that was never added, and this is outside the try: each name in
    // kServeFileOptions needs its option registered above, here or by LineOptionSet.
    for (const char *name : kServeFileOptions) {
        if (app.get_option(std::string("--") + name)->count() > 0) options.givenOptions.insert(name);
    }
    for (const std::string &camera : cameras) options.cameras.push_back(parseCameraArgument(camera));
    if (listenOption->count() > 0) options.listen = parseEndpoint("--listen", listen);
    if (httpOption->count() > 0) options.http = parseEndpoint("--http", httpText);
    lineOptions.read();
    // Needs givenOptions, the cameras and the line in place, since it decides from them what the
    // file may still fill in.
    completeOptions(options, keys);
    // Built only to put each block through AllowList::add, then dropped; options keeps the texts.
    // After the merge, this covers the file's blocks too.
    AllowList allow;
    for (const std::string &block : options.allow) allow.add("--allow", block);
    for (const FrontEndRow &row : frontEndRows()) {
        if (row.check != nullptr) row.check(options);
    }
    // Checked on the merged values, because the halves can come from different places: --line -
    // with reconnect = true in the file is refused here.
    if (options.line == "-") {
        if (options.reconnect)
            throw UsageError("serve: --reconnect needs a line that can be lost, not the dry line -");
        if (options.rs485) throw UsageError("serve: --rs485 needs a local device, not the dry line -");
    } else if (const std::string why = rs485LineRefusal(options.line); options.rs485 && !why.empty()) {
        throw UsageError("serve: " + why);
    }
    return options;
}

int runServe(int argc, const char *const *argv) {
    std::optional<ServeOptions> options = parseServeCommandLine(argc, argv, std::cout);
    // Help or version was printed, which counts as success.
    if (!options) return 0;
    const DriverLibrary driver(options->driver.empty() ? findDefaultDriver() : options->driver);
    const Capabilities capabilities = readCapabilities(driver.api().getCapabilities(nullptr));
    // The parser cannot fill these in: the driver is known only once the options are read.
    for (CameraConfig &camera : options->cameras) camera.presetNumbers = capabilities.presetNumbers();
    LineOptions lineOptions;
    lineOptions.name = options->line;
    lineOptions.settings = announcedLineSettings(capabilities);
    lineOptions.rs485 = options->rs485;
    lineOptions.rs485Settings = options->rs485Settings;
    lineOptions.exclusive = true;  // serve sends: no second sender on the device
    lineOptions.connectTimeoutMs = options->connectTimeoutMs;
    lineOptions.writeTimeoutMs = options->writeTimeoutMs;
    ServeLog log(std::cerr);
    // Only a pointer is handed over, so log has to outlive the server's use of lineOptions.
    lineOptions.warnings = &log.stream();
    // A reload reads what a start would: this command line, and the file as
    // it is now.
    const Reread reread = [argc, argv, &capabilities] {
        // Takes the help or version text, so that a reload could not print it on standard output.
        std::ostringstream unused;
        std::optional<ServeOptions> now = parseServeCommandLine(argc, argv, unused);
        if (!now) throw UsageError("serve: the command line asks for no run");
        // The numbers come from the driver loaded at start. A reload does not load another one,
        // even when the file now names a different driver.
        for (CameraConfig &camera : now->cameras) camera.presetNumbers = capabilities.presetNumbers();
        return *now;
    };
    // The frames go to standard output's descriptor through serve's own
    // sink, never waited on: a reader that does not read or goes away
    // holds or ends nothing (SIGPIPE is ignored since main installed the
    // run's signals, run_signals.h).
    std::cout.flush();
    // The 1 is standard output's descriptor. Flushing std::cout first puts its buffered text ahead
    // of what is written straight to the descriptor. driver, capabilities and reread live in this
    // frame, which lasts until runServer returns.
    return runServer(*options, driver.api(), capabilities, lineOptions, 1, log.stream(), reread);
}

}  // namespace jvc::ptzhost::serve
