/*
 * Compares the options serve runs with against a fresh reading and hands the cameras to the fleet.
 * The order matters: nothing reaches the fleet until the whole configuration has been read, and
 * the keys that need a restart are named only after the fleet has taken the cameras. The
 * comparison is with the options of the start, so a changed key is named again at each later
 * reload while it still differs.
 */
#include "serve_reload.h"

#include "errors.h"
#include "front_end_registry.h"

namespace jvc::ptzhost::serve {

namespace {

// Two absent endpoints are the same; one present and one absent differ.
bool sameEndpoint(const std::optional<Endpoint> &a, const std::optional<Endpoint> &b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->host == b->host && a->port == b->port);
}

// The file's key of a front-end's option, "--NAME" for one that is on the
// command line only.
std::string fileKeyOf(const std::string &option) {
    for (const FrontEndRow &row : frontEndRows()) {
        for (const FrontEndOption &each : row.options) {
            if (option == each.name) return each.fileKey != nullptr ? each.fileKey : "--" + option;
        }
    }
    // An option that no row knows comes back as its bare name.
    return option;
}

}  // namespace

std::vector<std::string> keysNeedingRestart(const ServeOptions &started, const ServeOptions &now) {
    std::vector<std::string> keys;
    const auto differs = [&keys](bool different, const char *key) {
        if (different) keys.emplace_back(key);
    };
    differs(started.line != now.line, "device");
    differs(started.driver != now.driver, "driver");
    differs(!sameEndpoint(started.listen, now.listen), "listen");
    differs(!sameEndpoint(started.http, now.http), "http");
    // The token's text counts too, so a new token in the same file is reported.
    differs(started.tokenFile != now.tokenFile || started.token != now.token, "token_file");
    differs(started.reconnect != now.reconnect, "reconnect");
    differs(started.connectTimeoutMs != now.connectTimeoutMs, "connect_timeout");
    differs(started.writeTimeoutMs != now.writeTimeoutMs, "write_timeout");
    differs(started.frames != now.frames, "frames");
    differs(started.rs485 != now.rs485 || !(started.rs485Settings == now.rs485Settings), "rs485");
    differs(started.allow != now.allow, "allow");
    std::map<std::string, std::vector<std::string>> before = started.frontEndOptions,
                                                    after = now.frontEndOptions;
    // Gives options found only in now an empty entry, so that the next loop meets those of both
    // sides; after[option] does the same for options that are gone. An option added with one text
    // compares {} with {text} and is named.
    for (const auto &[option, texts] : after) before[option];
    for (const auto &[option, texts] : before) {
        if (texts != after[option]) keys.push_back(fileKeyOf(option));
    }
    return keys;
}

void reloadServe(Fleet &fleet, const ServeOptions &started, const Reread &reread, std::ostream &log) {
    if (started.configFile.empty() || !reread) {
        log << "serve: SIGHUP: no configuration file to reload (serve was started without --config); going on"
            << std::endl;
        return;
    }
    // A fleet on its way out takes no cameras; the file is not even read.
    if (fleet.stopping()) return;
    ServeOptions now;
    try {
        now = reread();
    } catch (const std::exception &e) {
        std::string why = e.what();
        // The log line opens with the tag already: "serve: no line" becomes "serve: reload failed:
        // no line".
        if (why.rfind("serve: ", 0) == 0) why.erase(0, 7);
        log << "serve: reload failed: " << why << "; the configuration stays as it was" << std::endl;
        return;
    }
    std::vector<CameraChange> changes;
    try {
        changes = fleet.reload(now.cameras);
    } catch (const HostError &e) {
        log << "serve: reload: " << e.what() << std::endl;
        return;
    }
    const std::vector<std::string> keys = keysNeedingRestart(started, now);
    for (const std::string &key : keys)
        log << "serve: reload: " << key << " changed and needs a restart; not taken" << std::endl;
    if (changes.empty() && keys.empty())
        log << "serve: reload: " << started.configFile << ": nothing changed" << std::endl;
}

}  // namespace jvc::ptzhost::serve
