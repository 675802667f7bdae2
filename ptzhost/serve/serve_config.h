// What `ptzhost serve` is told: the line, the cameras with their presets,
// where it listens and the token, from the command line and a TOML file.
// Everything is read and checked before the line opens.
#ifndef JVC_PTZHOST_SERVE_SERVE_CONFIG_H
#define JVC_PTZHOST_SERVE_SERVE_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "actions.h"
#include "line_options.h"

namespace jvc::ptzhost::serve {

constexpr int kMaxCameraAddress = 255;
constexpr int kMinPreset = 1;
constexpr int kMaxPreset = 99;
// Characters a --token-file's token has at least.
constexpr std::size_t kMinTokenLength = 16;

struct Endpoint {
    std::string host = "127.0.0.1";
    std::uint16_t port = 0;  // 0: the system picks one (printed at start)
};

struct CameraConfig {
    std::string name;
    int address = 1;
    std::vector<std::pair<std::string, int>> presets;  // name, number
    std::string where;                                 // "--camera" or "site.toml:7", for messages
    // The preset numbers its driver takes, from the driver's capability
    // document (runServe puts them in); exec preset1 and preset2 are held
    // to them as ptzhost's action parser holds the CLI's.
    PresetNumbers presetNumbers;
    // The front-ends' keys of this camera's [[camera]] table, as text
    // ("visca_address" -> "2"); see frontends/front_end_registry.h.
    std::map<std::string, std::string> settings;
};

// The line options (line_options.h): line "-" is the dry line.
struct ServeOptions : LineChoice {
    std::string driver;  // empty: the default driver
    // Frames go to standard output on the dry line, and on a line only with
    // --frames (frames = true in [serve]); --quiet (quiet = true) says the
    // default out loud. completeOptions leaves quiet = !frames.
    bool frames = false;
    bool quiet = false;
    // Which of kServeFileOptions the command line gave: those win over the
    // file's [serve].
    std::set<std::string> givenOptions;
    std::string configFile;
    std::vector<CameraConfig> cameras;
    std::optional<Endpoint> listen;
    std::optional<Endpoint> http;
    std::string tokenFile;
    std::string token;  // read from tokenFile
    // Peers that front-ends without a password answer (--allow CIDR,
    // allow = [...] in [serve]); loopback is always allowed.
    std::vector<std::string> allow;
    // The texts given to each front-end's options, by option name
    // ("visca" -> {"lobby=udp://127.0.0.1:52381"}), command line first.
    std::map<std::string, std::vector<std::string>> frontEndOptions;
};

// The keys that front-ends add to the file: in [serve], each key with the
// name of the option it stands for ("visca_line" -> "visca-line"), and in
// [[camera]]. recall and store (which exec commands a front-end's preset
// recall and store send, by default preset1 and preset2) and allow are
// always known.
struct FrontEndKeys {
    std::map<std::string, std::string> serve;
    std::set<std::string> camera;
};

// serve's own options that [serve] holds too, by option name; the key in
// the file has '_' for '-' (token_file, connect_timeout).
constexpr const char *kServeFileOptions[] = {"driver",          "listen",        "http",  "token-file",
                                             "reconnect",       "connect-timeout", "write-timeout",
                                             "quiet",           "frames",        "rs485"};

// Where --config looks for a bare name (no directory in it) that is not a
// file here: NAME, then NAME.toml.
constexpr const char *kSystemConfigDirectory = "/etc/ptzhost";

// The file --config NAME names: NAME itself when it is there or names a
// directory, else for a bare name directory/NAME or directory/NAME.toml,
// whichever is there; NAME when none is (its reading then fails).
std::string findConfigFile(const std::string &name, const std::string &directory = kSystemConfigDirectory);

// The part of a configuration file that serve reads.
struct ConfigFile {
    std::optional<std::string> device;  // [line] device
    // serve's own keys of [serve]; the files they name are relative to the
    // directory of the configuration file.
    std::optional<std::string> driver;
    std::optional<Endpoint> listen;
    std::optional<Endpoint> http;
    std::optional<std::string> tokenFile;
    std::optional<bool> reconnect;
    std::optional<int> connectTimeoutMs;
    std::optional<int> writeTimeoutMs;
    std::optional<bool> quiet;
    std::optional<bool> frames;
    // rs485 = true, or the keys of --rs485 as a text.
    std::optional<bool> rs485;
    std::optional<Rs485Settings> rs485Settings;
    std::vector<CameraConfig> cameras;
    std::vector<std::string> allow;                                    // [serve] allow
    std::map<std::string, std::vector<std::string>> frontEndOptions;  // [serve], by option name
};

// "PORT" or "HOST:PORT"; HOST an IPv4 or IPv6 address ([::1]:80) or
// localhost. Throws UsageError led by option.
Endpoint parseEndpoint(const std::string &option, const std::string &text);

// Whether an endpoint binds to loopback only.
bool isLoopback(const Endpoint &endpoint);

// "NAME=ADDRESS" from --camera. Throws UsageError.
CameraConfig parseCameraArgument(const std::string &text);

// Reads the TOML file. Throws UsageError "FILE:LINE: why" (or "FILE: why"
// when it cannot be read).
ConfigFile loadConfigFile(const std::string &path, const FrontEndKeys &keys = {});

// Whether a text is one word fit for a camera or preset name: letters,
// digits, '-', '_', '.', starting with a letter.
bool isNameWord(const std::string &text);

// Merges the file into the options, checks everything that belongs
// together (a line, at least one camera, no name twice, at least one
// listener, a token file for any listener beyond loopback) and reads the
// token. Throws UsageError.
// Options of front-ends given on the command line win over the file's;
// the file's allow-list adds to --allow.
void completeOptions(ServeOptions &options, const FrontEndKeys &keys = {});

}  // namespace jvc::ptzhost::serve

#endif
