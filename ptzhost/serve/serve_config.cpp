/*
 * Reads the TOML file into a ConfigFile, merges that under the command line's options and refuses
 * any combination serve cannot run with. loadConfigFile walks the sections, passing camera tables
 * to readCamera and [serve] keys to readServeKey; an optional left empty means the file did not
 * set it. completeOptions then fills only what the command line left open, and checks the result
 * in order: cameras, output, line, listeners, token. Refusals leave as UsageError, and those tied
 * to a place in the file go through failAt, which puts FILE:LINE in front.
 */
#include "serve_config.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <boost/asio/ip/address.hpp>
#include <toml++/toml.h>

#include "camera/frame_catalogue.h"
#include "errors.h"
#include "file_option.h"
#include "platform.h"
#include "user_text.h"

namespace jvc::ptzhost::serve {

namespace {

// Gives nothing for text that is no whole number and for one out of range alike; the callers word
// the message.
std::optional<long> wholeNumber(const std::string &text, long low, long high) {
    const IntegerText read = readInteger(text, low, high, false);
    if (read.status != IntegerText::kOk) return std::nullopt;
    return static_cast<long>(read.value);
}

// Gives messages such as "site.toml:7: camera without a name". Being noreturn matters: callers
// test a pointer, call this and use the pointer on the next line without a return between.
[[noreturn]] void failAt(const std::string &path, const toml::source_region &where, const std::string &why) {
    throw UsageError(path + ":" + std::to_string(where.begin.line) + ": " + why);
}

int integerAt(const std::string &path, const toml::node &node, const std::string &what, int low, int high) {
    const auto *value = node.as_integer();
    if (value == nullptr) failAt(path, node.source(), what + " must be a whole number");
    // Compared as 64 bits before the cast. Narrowed first, an address of 4294967299 would turn
    // into 3 and pass the range check.
    const std::int64_t number = value->get();
    if (number < low || number > high)
        failAt(path, node.source(),
               what + " " + std::to_string(number) + " is out of range (" + std::to_string(low) + " to " +
                   std::to_string(high) + ")");
    return static_cast<int>(number);
}

// A value of a front-end's key as text: a string, a whole number or a
// boolean; with lists allowed, an array of them too.
std::vector<std::string> textsAt(const std::string &path, const toml::node &node, const std::string &what,
                                 bool lists) {
    // 5 gives {"5"}, true gives {"true"}, and ["a", 2] with lists allowed gives {"a", "2"}. An
    // empty list gives no texts, and a list inside a list is refused as an item of the wrong kind.
    std::vector<std::string> texts;
    auto one = [&](const toml::node &item) {
        if (const auto *text = item.as_string()) {
            texts.push_back(text->get());
        } else if (const auto *number = item.as_integer()) {
            texts.push_back(std::to_string(number->get()));
        } else if (const auto *flag = item.as_boolean()) {
            texts.push_back(flag->get() ? "true" : "false");
        } else {
            failAt(path, item.source(), what + " must be a text or a whole number");
        }
    };
    if (const toml::array *items = node.as_array()) {
        // Without lists the result holds exactly one text, which endpointAt relies on when it
        // takes front().
        if (!lists) failAt(path, node.source(), what + " takes one value, not a list");
        for (const toml::node &item : *items) one(item);
    } else {
        one(node);
    }
    return texts;
}

// Joins the names for an error message: the fixed ones in the order given, then the others sorted,
// as a std::set holds them.
std::string knownKeys(const std::vector<std::string> &fixed, const std::set<std::string> &more) {
    std::string out;
    for (const std::string &key : fixed) out += (out.empty() ? "" : ", ") + key;
    for (const std::string &key : more) out += (out.empty() ? "" : ", ") + key;
    return out;
}

bool booleanAt(const std::string &path, const toml::node &node, const std::string &what) {
    const auto *value = node.as_boolean();
    if (value == nullptr) failAt(path, node.source(), what + " must be true or false");
    return value->get();
}

std::string textAt(const std::string &path, const toml::node &node, const std::string &what) {
    const auto *value = node.as_string();
    // An empty text is refused like a wrong type, because ServeOptions takes an empty driver or
    // tokenFile to mean that none was given.
    if (value == nullptr || value->get().empty()) failAt(path, node.source(), what + " must be a text");
    return value->get();
}

// A file named in the configuration: as written when absolute, else beside
// the configuration file.
std::string besideFile(const std::string &configPath, const std::string &name) {
    const std::filesystem::path given(name);
    // The leading slash is tested separately because on Windows a path like /keys/token has no
    // drive and so does not count as absolute.
    if (given.is_absolute() || (!name.empty() && name.front() == '/')) return name;
    const std::filesystem::path directory = std::filesystem::path(configPath).parent_path();
    // With /etc/ptzhost/site.toml, the name "token" becomes /etc/ptzhost/token. A configuration
    // file named without a directory has an empty parent, and the name stays as it is.
    return directory.empty() ? name : (directory / given).string();
}

// serve's own key of [serve]; false when key is none of them.
bool readServeKey(const std::string &path, const std::string &key, const toml::node &value, ConfigFile &file) {
    // Going through textsAt lets a port be written as a number or a text: listen = 4500 and listen
    // = "4500" mean the same. The refusal of parseEndpoint is thrown again with the file's line in
    // front, as in "site.toml:4: listen: '70000': the port must be ...".
    auto endpointAt = [&](const std::string &what) {
        const std::vector<std::string> text = textsAt(path, value, what, false);
        try {
            return parseEndpoint(what, text.front());
        } catch (const UsageError &e) {
            failAt(path, value.source(), e.what());
        }
    };
    if (key == "driver") {
        file.driver = besideFile(path, textAt(path, value, key));
    } else if (key == "listen") {
        file.listen = endpointAt(key);
    } else if (key == "http") {
        file.http = endpointAt(key);
    } else if (key == "token_file") {
        file.tokenFile = besideFile(path, textAt(path, value, key));
    } else if (key == "reconnect") {
        file.reconnect = booleanAt(path, value, key);
    } else if (key == "connect_timeout") {
        file.connectTimeoutMs = integerAt(path, value, key, 1, kMaxLineTimeoutMs);
    } else if (key == "write_timeout") {
        file.writeTimeoutMs = integerAt(path, value, key, 1, kMaxLineTimeoutMs);
    } else if (key == "quiet") {
        file.quiet = booleanAt(path, value, key);
    } else if (key == "frames") {
        file.frames = booleanAt(path, value, key);
    } else if (key == "rs485") {
        // Three forms: false, true, or a text of keys. Plain true leaves rs485Settings empty, so
        // the settings already in the options stay; a text sets them and also turns rs485 on.
        if (const auto *flag = value.as_boolean()) {
            file.rs485 = flag->get();
        } else {
            const std::string keys = textAt(path, value, "rs485 (true, false or the keys of --rs485)");
            try {
                file.rs485Settings = parseRs485Settings(keys);
            } catch (const UsageError &e) {
                failAt(path, value.source(), e.what());
            }
            file.rs485 = true;
        }
    } else {
        // Not an error yet: the caller goes on to the front-ends' keys. serve's own keys are tried
        // first and so win over a front-end key of the same name.
        return false;
    }
    return true;
}

// "token-file" becomes "token_file". Used only to list the known keys in a message; readServeKey
// spells its keys out itself, so a new option has to be added there as well.
std::string fileKey(const char *option) {
    std::string key = option;
    for (char &c : key) c = c == '-' ? '_' : c;
    return key;
}

CameraConfig readCamera(const std::string &path, const toml::node &node, const FrontEndKeys &keys) {
    const toml::table *table = node.as_table();
    if (table == nullptr) failAt(path, node.source(), "each [[camera]] must be a table");
    CameraConfig camera;
    // Kept for completeOptions, which finds repeated names and wrong recall or store values when
    // the TOML nodes are gone.
    camera.where = path + ":" + std::to_string(node.source().begin.line);
    for (const auto &[key, value] : *table) {
        const std::string name(key.str());
        if (name == "name") {
            const auto *text = value.as_string();
            // isNameWord refuses an empty text, so an empty camera.name after the loop can only
            // mean that the key was absent.
            if (text == nullptr || !isNameWord(text->get()))
                failAt(path, value.source(), "camera name must be one word (letters, digits, - _ .)");
            camera.name = text->get();
        } else if (name == "address") {
            camera.address = integerAt(path, value, "camera address", 0, kMaxCameraAddress);
        } else if (name == "presets") {
            const toml::table *presets = value.as_table();
            if (presets == nullptr) failAt(path, value.source(), "presets must be a table, { door = 5 }");
            // TOML allows a key once in a table, so one camera cannot name the same preset twice.
            // Two names may share a number.
            for (const auto &[presetKey, number] : *presets) {
                const std::string presetName(presetKey.str());
                if (!isNameWord(presetName))
                    failAt(path, number.source(), "preset name '" + presetName + "' must be one word");
                camera.presets.emplace_back(
                    presetName, integerAt(path, number, "preset " + presetName, kMinPreset, kMaxPreset));
            }
        } else if (name == "recall" || name == "store" || keys.camera.count(name) > 0) {
            // A list (visca = ["udp://...", "tcp://..."]) is kept as its
            // items joined by commas.
            std::string joined;
            // A list is accepted only for keys that front-ends registered; recall and store take a
            // single value unless a front-end registers that name too. Once joined, a comma inside
            // an item looks like one between items.
            for (const std::string &text : textsAt(path, value, "camera " + name, keys.camera.count(name) > 0))
                joined += (joined.empty() ? "" : ",") + text;
            camera.settings[name] = joined;
        } else {
            failAt(path, value.source(),
                   "unknown camera key '" + name + "' (" +
                       knownKeys({"name", "address", "presets", "recall", "store"}, keys.camera) + ")");
        }
    }
    if (camera.name.empty()) failAt(path, node.source(), "camera without a name");
    // Asks the table and not camera.address: that field starts as 1, so a forgotten address would
    // pass unnoticed as camera 1.
    if (!table->contains("address"))
        failAt(path, node.source(), "camera " + camera.name + " without an address");
    return camera;
}

}  // namespace

bool isNameWord(const std::string &text) {
    // The limit of 64 counts bytes.
    if (text.empty() || text.size() > 64) return false;
    const char first = text[0];
    if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) return false;
    // Plain ranges rather than isalpha, so the locale has no say and the bytes of a non-ASCII
    // letter are refused.
    for (char c : text) {
        const bool fits = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.';
        if (!fits) return false;
    }
    return true;
}

Endpoint parseEndpoint(const std::string &option, const std::string &text) {
    Endpoint endpoint;
    std::string portText = text;
    // The last colon separates the port, since an IPv6 host has colons of its own: "[::1]:80"
    // splits into "[::1]" and "80", and the brackets come off below. Without a colon the text is
    // all port and the host stays 127.0.0.1.
    const std::size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
        std::string host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
            host = host.substr(1, host.size() - 2);
        // make_address reads numeric addresses and looks no name up, so localhost is the one name
        // that works, and it means IPv4.
        if (host == "localhost") host = "127.0.0.1";
        boost::system::error_code error;
        // Called for its error alone; the address is kept as text. ":80" has an empty host and is
        // refused, not taken as the default.
        boost::asio::ip::make_address(host, error);
        if (host.empty() || error)
            throw UsageError(option + ": '" + text + "': '" + host + "' is not an IP address");
        endpoint.host = host;
    }
    const std::optional<long> port = wholeNumber(portText, 0, 65535);
    if (!port) throw UsageError(option + ": '" + text + "': the port must be a number from 0 to 65535");
    endpoint.port = static_cast<std::uint16_t>(*port);
    return endpoint;
}

bool isLoopback(const Endpoint &endpoint) {
    boost::system::error_code error;
    const boost::asio::ip::address address = boost::asio::ip::make_address(endpoint.host, error);
    return !error && address.is_loopback();
}

CameraConfig parseCameraArgument(const std::string &text) {
    // "lobby=3" gives the name lobby and address 3. Splitting at the first = is enough, as a name
    // cannot contain one; "=3" fails on its empty name.
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) throw UsageError("--camera: '" + text + "' is not NAME=ADDRESS");
    CameraConfig camera;
    camera.name = text.substr(0, equals);
    camera.where = "--camera " + text;
    if (!isNameWord(camera.name))
        throw UsageError("--camera: '" + camera.name + "' is not one word (letters, digits, - _ .)");
    const std::optional<long> address = wholeNumber(text.substr(equals + 1), 0, kMaxCameraAddress);
    if (!address) throw UsageError("--camera: '" + text + "': the address must be a number from 0 to 255");
    camera.address = static_cast<int>(*address);
    return camera;
}

ConfigFile loadConfigFile(const std::string &path, const FrontEndKeys &keys) {
    checkReadableFile("--config", path);
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error &e) {
        // Syntax errors get the same FILE:LINE form that failAt gives to wrong values.
        throw UsageError(path + ":" + std::to_string(e.source().begin.line) + ": " +
                         std::string(e.description()));
    }
    ConfigFile file;
    for (const auto &[key, value] : root) {
        const std::string name(key.str());
        if (name == "line") {
            const toml::table *line = value.as_table();
            if (line == nullptr) failAt(path, value.source(), "line must be a table, [line]");
            for (const auto &[lineKey, lineValue] : *line) {
                // device is the only key taken in [line]; the other line settings belong to
                // [serve].
                if (lineKey.str() != "device")
                    failAt(path, lineValue.source(),
                           "unknown line key '" + std::string(lineKey.str()) + "' (device)");
                const auto *device = lineValue.as_string();
                if (device == nullptr || device->get().empty())
                    failAt(path, lineValue.source(), "line device must be a text");
                file.device = device->get();
            }
        } else if (name == "camera") {
            const toml::array *cameras = value.as_array();
            // [[camera]] makes an array of tables. A single [camera] makes a plain table and is
            // refused here, even when there is just one camera.
            if (cameras == nullptr) failAt(path, value.source(), "camera must be written [[camera]]");
            for (const toml::node &camera : *cameras) file.cameras.push_back(readCamera(path, camera, keys));
        } else if (name == "serve") {
            const toml::table *serve = value.as_table();
            if (serve == nullptr) failAt(path, value.source(), "serve must be a table, [serve]");
            for (const auto &[serveKey, serveValue] : *serve) {
                const std::string key(serveKey.str());
                // Handled ahead of readServeKey because it is not in kServeFileOptions: its blocks
                // add to those of the command line instead of giving way to them.
                if (key == "allow") {
                    for (std::string &block : textsAt(path, serveValue, "allow", true))
                        file.allow.push_back(std::move(block));
                    continue;
                }
                if (readServeKey(path, key, serveValue, file)) continue;
                const auto option = keys.serve.find(key);
                if (option == keys.serve.end()) {
                    // Gathered in a set so the message lists serve's own and the front-ends' keys
                    // in one sorted row, each once.
                    std::set<std::string> known{"allow"};
                    for (const char *own : kServeFileOptions) known.insert(fileKey(own));
                    for (const auto &[known_key, known_option] : keys.serve) known.insert(known_key);
                    failAt(path, serveValue.source(), "unknown serve key '" + key + "' (" + knownKeys({}, known) + ")");
                }
                // Filed under the option's name, not the file's key, so visca_line lands in
                // "visca-line" just as the command line would put it. An empty list leaves an
                // empty entry, which counts as not given.
                auto &texts = file.frontEndOptions[option->second];
                for (std::string &text : textsAt(path, serveValue, key, true)) texts.push_back(std::move(text));
            }
        } else {
            failAt(path, value.source(), "unknown section '" + name + "' (line, serve, camera)");
        }
    }
    return file;
}

std::string findConfigFile(const std::string &name, const std::string &directory) {
    // A name with a directory in it is a path, taken as given.
    // Anything there under the name is taken (and refused when it is no
    // file); a FIFO is never opened to find out.
    std::error_code unseen;
    // The error_code form of exists does not throw; a name that cannot be looked up counts as
    // absent and the search goes on. A backslash marks a path on every platform.
    if (name.empty() || name.find_first_of("/\\") != std::string::npos || std::filesystem::exists(name, unseen))
        return name;
    // The .toml ending is added only in this directory: --config lobby does not find a lobby.toml
    // in the current one.
    for (const std::string &candidate : {directory + "/" + name, directory + "/" + name + ".toml"}) {
        if (platform::fileExists(candidate)) return candidate;
    }
    return name;
}

void completeOptions(ServeOptions &options, const FrontEndKeys &keys) {
    if (!options.configFile.empty()) {
        // The path found replaces the name typed, so that the messages and the files named beside
        // the configuration start from the real place.
        options.configFile = findConfigFile(options.configFile);
        ConfigFile file = loadConfigFile(options.configFile, keys);
        // The line is not among kServeFileOptions, so here an empty value is what shows that the
        // command line gave none.
        if (options.line.empty() && file.device) options.line = *file.device;
        // The command line wins over the file, option by option.
        auto given = [&options](const char *option) { return options.givenOptions.count(option) > 0; };
        if (file.driver && !given("driver")) options.driver = *file.driver;
        if (file.listen && !given("listen")) options.listen = file.listen;
        if (file.http && !given("http")) options.http = file.http;
        if (file.tokenFile && !given("token-file")) options.tokenFile = *file.tokenFile;
        if (file.reconnect && !given("reconnect")) options.reconnect = *file.reconnect;
        // Switch and settings go together: with --rs485 on the command line neither is taken from
        // the file, so the two sources never mix.
        if (file.rs485 && !given("rs485")) {
            options.rs485 = *file.rs485;
            if (file.rs485Settings) options.rs485Settings = *file.rs485Settings;
        }
        if (file.connectTimeoutMs && !given("connect-timeout")) options.connectTimeoutMs = *file.connectTimeoutMs;
        if (file.writeTimeoutMs && !given("write-timeout")) options.writeTimeoutMs = *file.writeTimeoutMs;
        // Either flag on the command line shuts out both keys. Otherwise --quiet over a file with
        // frames = true would set both and fail the check for opposites below.
        if (!given("frames") && !given("quiet")) {
            if (file.frames && file.quiet && *file.frames && *file.quiet)
                throw UsageError(options.configFile + ": frames = true and quiet = true ask for opposites");
            if (file.frames) options.frames = *file.frames;
            // quiet = false asks for nothing by itself: frames stays as it was, off by default.
            if (file.quiet && *file.quiet) options.frames = false;
        }
        // Cameras add up, the command line's first. A name in both is not an override: the check
        // for repeated names refuses it and points at the file's entry.
        for (CameraConfig &camera : file.cameras) options.cameras.push_back(std::move(camera));
        for (std::string &block : file.allow) options.allow.push_back(std::move(block));
        for (auto &[option, texts] : file.frontEndOptions) {
            // One text on the command line replaces the file's whole list for that option. The
            // parser leaves an empty entry for each option not given, hence the test for
            // emptiness.
            if (options.frontEndOptions[option].empty()) options.frontEndOptions[option] = std::move(texts);
        }
    }
    for (const CameraConfig &camera : options.cameras) {
        for (const char *key : {"recall", "store"}) {
            const auto setting = camera.settings.find(key);
            if (setting == camera.settings.end()) continue;
            bool known = false;
            // The name alone is not enough: the command must take a number and have one of the two
            // preset codes, so any other named exec command is refused for recall and store.
            for (const NamedCommand &command : kNamedCommands)
                known = known || (setting->second == command.name && command.argument == NamedCommand::kNumber &&
                                  (command.code == MORLDLL_CMD_PRESET_1 || command.code == MORLDLL_CMD_PRESET_2));
            if (!known)
                throw UsageError(camera.where + ": camera " + camera.name + ": " + key + " '" + setting->second +
                                 "' is not preset1 or preset2");
        }
    }
    if (options.frames && options.quiet) throw UsageError("serve: --frames and --quiet ask for opposites; give one");
    // From here on quiet is just the opposite of frames, whichever of them was given.
    options.quiet = !options.frames;
    std::set<std::string> names;
    for (const CameraConfig &camera : options.cameras) {
        // Compared letter by letter, so lobby and Lobby are two cameras.
        if (!names.insert(camera.name).second)
            throw UsageError(camera.where + ": camera name '" + camera.name + "' is given twice");
    }
    if (options.line.empty()) throw UsageError("serve: no line (--line, or [line] device in --config)");
    if (options.cameras.empty()) throw UsageError("serve: no camera (--camera NAME=ADDRESS, or [[camera]])");
    // A front-end given its options (--mqtt URL) is a way in too.
    bool frontEndGiven = false;
    // The map can hold an entry for each registered option, so only a list with a text in it
    // counts.
    for (const auto &[option, texts] : options.frontEndOptions)
        frontEndGiven = frontEndGiven || !texts.empty();
    if (!options.listen && !options.http && !frontEndGiven)
        throw UsageError("serve: give --listen or --http, or both");
    for (const auto *endpoint : {&options.listen, &options.http}) {
        if (*endpoint && !isLoopback(**endpoint) && options.tokenFile.empty())
            throw UsageError("serve: listening on " + (*endpoint)->host +
                             " beyond loopback needs --token-file");
    }
    if (!options.tokenFile.empty()) {
        checkReadableFile("--token-file", options.tokenFile);
        std::ifstream file(options.tokenFile);
        if (!file) throw UsageError("--token-file: cannot read " + inQuotes(options.tokenFile));
        // Only the first line is read. An empty file leaves the token empty and is caught two
        // lines on; the \r of a file with Windows line ends is dropped so that it does not become
        // part of the token.
        std::getline(file, options.token);
        if (!options.token.empty() && options.token.back() == '\r') options.token.pop_back();
        if (options.token.empty()) throw UsageError(options.tokenFile + ": the first line holds no token");
        for (char c : options.token) {
            // Without the cast, bytes above 0x7F would be negative where char is signed and count
            // as control characters. A space at the end of the line is refused here, not quietly
            // kept.
            if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
                throw UsageError(options.tokenFile + ": the token holds a space or control character");
        }
        // A short token is guessed in seconds, however slow its failures are.
        if (options.token.size() < kMinTokenLength)
            throw UsageError(options.tokenFile + ": the token has " + std::to_string(options.token.size()) +
                             " characters; it needs at least " + std::to_string(kMinTokenLength) +
                             " (a random one: head -c 24 /dev/urandom | base64)");
    }
}

}  // namespace jvc::ptzhost::serve
