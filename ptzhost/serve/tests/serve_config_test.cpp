// serve's options: endpoints, --camera, the TOML file and how it all fits
// together. Each configuration case is written to a file of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include "errors.h"
#include "file_option.h"
#include "serve_config.h"

namespace jvc::ptzhost::serve {
namespace {

// Writes a file for one test and returns its path, which many expected messages start with. The
// process number keeps test programs running side by side apart; within one program a repeated
// name overwrites the earlier file. The unnamed stream is closed at the end of its statement, so
// the text is in place before the path is returned.
std::string writeFile(const std::string &name, const std::string &text) {
    const std::string path = ::testing::TempDir() + "serve_config_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path) << text;
    return path;
}

// Turns a refusal into a text to compare: the message of the UsageError, or "(accepted)" when
// run() comes back. An exception that is no UsageError passes through and fails the test.
std::string usageMessage(const std::function<void()> &run) {
    try {
        run();
    } catch (const UsageError &e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(EndpointTest, ReadsPortAndHost) {
    struct Case {
        std::string text, host;
        std::uint16_t port;
    };
    const Case cases[] = {
        {"4500", "127.0.0.1", 4500},           {"0", "127.0.0.1", 0},
        {"65535", "127.0.0.1", 65535},         {"127.0.0.2:80", "127.0.0.2", 80},
        {"localhost:8080", "127.0.0.1", 8080}, {"0.0.0.0:8080", "0.0.0.0", 8080},
        {"[::1]:9000", "::1", 9000},
    };
    for (const Case &c : cases) {
        const Endpoint endpoint = parseEndpoint("--listen", c.text);
        EXPECT_EQ(endpoint.host, c.host) << c.text;
        EXPECT_EQ(endpoint.port, c.port) << c.text;
    }
}

// The message tells which half was wrong. Text without a colon is taken as a port, so "port" and
// "" fail as numbers; with one, the host is judged too, so ":80" fails for its empty host and
// host.example for being a name.
TEST(EndpointTest, RefusesWhatIsNoEndpoint) {
    const std::pair<std::string, std::string> cases[] = {
        {"", "--listen: '': the port must be a number from 0 to 65535"},
        {"65536", "--listen: '65536': the port must be a number from 0 to 65535"},
        {"port", "--listen: 'port': the port must be a number from 0 to 65535"},
        {"-1", "--listen: '-1': the port must be a number from 0 to 65535"},
        {"host.example:80", "--listen: 'host.example:80': 'host.example' is not an IP address"},
        {":80", "--listen: ':80': '' is not an IP address"},
        {"127.0.0.1:", "--listen: '127.0.0.1:': the port must be a number from 0 to 65535"},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(usageMessage([&] { parseEndpoint("--listen", text); }), message);
}

TEST(EndpointTest, KnowsLoopback) {
    EXPECT_TRUE(isLoopback(parseEndpoint("--http", "8080")));
    EXPECT_TRUE(isLoopback(parseEndpoint("--http", "127.5.6.7:8080")));
    EXPECT_TRUE(isLoopback(parseEndpoint("--http", "[::1]:8080")));
    EXPECT_FALSE(isLoopback(parseEndpoint("--http", "0.0.0.0:8080")));
    EXPECT_FALSE(isLoopback(parseEndpoint("--http", "192.0.2.1:8080")));
}

// 255 and 0 are the ends of the address range; cam_2.b shows the digit, underscore and dot a name
// may hold after its first letter.
TEST(CameraArgumentTest, ReadsNameAndAddress) {
    const CameraConfig camera = parseCameraArgument("lobby=3");
    EXPECT_EQ(camera.name, "lobby");
    EXPECT_EQ(camera.address, 3);
    EXPECT_EQ(parseCameraArgument("cam_2.b=255").address, 255);
    EXPECT_EQ(parseCameraArgument("z=0").address, 0);
}

// Without "=" the whole text is quoted; with it, the half at fault decides the message. "3cam" is
// refused although digits are allowed: a name may not begin with one.
TEST(CameraArgumentTest, RefusesBadOnes) {
    const std::pair<std::string, std::string> cases[] = {
        {"lobby", "--camera: 'lobby' is not NAME=ADDRESS"},
        {"lobby=256", "--camera: 'lobby=256': the address must be a number from 0 to 255"},
        {"lobby=", "--camera: 'lobby=': the address must be a number from 0 to 255"},
        {"lobby=x", "--camera: 'lobby=x': the address must be a number from 0 to 255"},
        {"=3", "--camera: '' is not one word (letters, digits, - _ .)"},
        {"two words=3", "--camera: 'two words' is not one word (letters, digits, - _ .)"},
        {"3cam=3", "--camera: '3cam' is not one word (letters, digits, - _ .)"},
    };
    for (const auto &[text, message] : cases)
        EXPECT_EQ(usageMessage([&] { parseCameraArgument(text); }), message);
}

TEST(ConfigFileTest, ReadsTheLineAndTheCameras) {
    const std::string path = writeFile("good.toml",
                                       "[line]\n"
                                       "device = \"/dev/ttyUSB0\"\n"
                                       "\n"
                                       "[[camera]]\n"
                                       "name = \"lobby\"\n"
                                       "address = 3\n"
                                       "presets = { door = 5, desk = 12 }\n"
                                       "\n"
                                       "[[camera]]\n"
                                       "name = \"hall\"\n"
                                       "address = 4\n");
    const ConfigFile file = loadConfigFile(path);
    ASSERT_TRUE(file.device.has_value());
    EXPECT_EQ(*file.device, "/dev/ttyUSB0");
    ASSERT_EQ(file.cameras.size(), 2u);
    EXPECT_EQ(file.cameras[0].name, "lobby");
    EXPECT_EQ(file.cameras[0].address, 3);
    // The file has door before desk; the presets come back ordered by name.
    EXPECT_EQ(file.cameras[0].presets, (std::vector<std::pair<std::string, int>>{{"desk", 12}, {"door", 5}}));
    EXPECT_EQ(file.cameras[1].name, "hall");
    EXPECT_TRUE(file.cameras[1].presets.empty());
    // where names the [[camera]] header, the ninth line of the text, not the name or address below
    // it; later errors about the camera start with it.
    EXPECT_EQ(file.cameras[1].where, path + ":9");
}

// The caller passes in the keys of the front-ends, and values of different kinds all arrive as
// texts. At the end the same file is read without those keys; the refusal names visca, on the
// tenth line of the text, ahead of visca_address on the ninth, so the key that is named need not
// be the first unknown one in the file.
TEST(ConfigFileTest, FrontEndKeysLandAsTextsUnderTheirOptions) {
    const std::string path = writeFile("front_ends.toml",
                                       "[serve]\n"
                                       "allow = [\"192.0.2.0/24\", \"2001:db8::/32\"]\n"
                                       "visca = [\"lobby=udp://127.0.0.1:52381\"]\n"
                                       "visca_hold_ms = 500\n"
                                       "\n"
                                       "[[camera]]\n"
                                       "name = \"lobby\"\n"
                                       "address = 3\n"
                                       "visca_address = 2\n"
                                       "visca = [\"udp://127.0.0.1:52381\", \"tcp://127.0.0.1:5678\"]\n"
                                       "recall = \"preset2\"\n");
    FrontEndKeys keys;
    // Maps a key of the file to the name of its option: visca_hold_ms is stored under visca-hold.
    keys.serve = {{"visca", "visca"}, {"visca_hold_ms", "visca-hold"}};
    keys.camera = {"visca_address", "visca"};
    const ConfigFile file = loadConfigFile(path, keys);
    EXPECT_EQ(file.allow, (std::vector<std::string>{"192.0.2.0/24", "2001:db8::/32"}));
    EXPECT_EQ(file.frontEndOptions.at("visca"), (std::vector<std::string>{"lobby=udp://127.0.0.1:52381"}));
    // The file has the number 500; it is stored as its text.
    EXPECT_EQ(file.frontEndOptions.at("visca-hold"), (std::vector<std::string>{"500"}));
    ASSERT_EQ(file.cameras.size(), 1u);
    EXPECT_EQ(file.cameras[0].settings.at("visca_address"), "2");
    // A list under a camera becomes one text joined by commas, while one under [serve] stays a
    // vector with an entry for each item.
    EXPECT_EQ(file.cameras[0].settings.at("visca"), "udp://127.0.0.1:52381,tcp://127.0.0.1:5678");
    // recall is kept without being in keys.camera: it is one of the reader's own camera keys.
    EXPECT_EQ(file.cameras[0].settings.at("recall"), "preset2");
    // Without the front-end's keys, the same file is refused.
    EXPECT_EQ(usageMessage([&] { loadConfigFile(path); }),
              path + ":10: unknown camera key 'visca' (name, address, presets, recall, store)");
}

// The error comes with the camera's header, ":1", though recall stands on the fourth line of the
// text. Line, camera and endpoint are all there, so that recall is the one thing left to refuse.
TEST(ConfigFileTest, RecallAndStoreNameAPresetCommand) {
    const std::string path = writeFile("recall.toml",
                                       "[[camera]]\nname = \"lobby\"\naddress = 3\nrecall = \"switch-a\"\n");
    ServeOptions options;
    options.line = "-";
    options.configFile = path;
    options.listen = Endpoint{};
    EXPECT_EQ(usageMessage([&] { completeOptions(options); }),
              path + ":1: camera lobby: recall 'switch-a' is not preset1 or preset2");
}

// One faulty file and its refusal. name serves twice, in the file's name and as the test's suffix,
// so it must be unique and hold only letters, digits and underscores.
struct ConfigErrorCase {
    const char *name;
    std::string text;
    std::string message;  // after "FILE:"
};

class ConfigErrorTest : public ::testing::TestWithParam<ConfigErrorCase> {};

TEST_P(ConfigErrorTest, OneLineWithFileAndLine) {
    const ConfigErrorCase &c = GetParam();
    const std::string path = writeFile(std::string(c.name) + ".toml", c.text);
    EXPECT_EQ(usageMessage([&] { loadConfigFile(path); }), path + ":" + c.message);
}

// A wrong value is reported on its own line: address = 256 stands third, so "3:". A missing key
// has no line, so the [[camera]] header stands in: in NoName that is the fourth line, after
// [line], device and an empty one. The messages for unknown keys list the allowed ones, so a new
// key of the reader changes these texts.
const ConfigErrorCase kConfigErrors[] = {
    {"AddressTooHigh", "[[camera]]\nname = \"lobby\"\naddress = 256\n",
     "3: camera address 256 is out of range (0 to 255)"},
    {"AddressNegative", "[[camera]]\nname = \"lobby\"\naddress = -1\n",
     "3: camera address -1 is out of range (0 to 255)"},
    {"AddressText", "[[camera]]\nname = \"lobby\"\naddress = \"3\"\n",
     "3: camera address must be a whole number"},
    {"PresetTooHigh", "[[camera]]\nname = \"lobby\"\naddress = 3\npresets = { door = 100 }\n",
     "4: preset door 100 is out of range (1 to 99)"},
    {"PresetZero", "[[camera]]\nname = \"lobby\"\naddress = 3\npresets = { door = 0 }\n",
     "4: preset door 0 is out of range (1 to 99)"},
    {"PresetNameNotAWord", "[[camera]]\nname = \"lobby\"\naddress = 3\npresets = { \"front door\" = 5 }\n",
     "4: preset name 'front door' must be one word"},
    {"PresetsNotATable", "[[camera]]\nname = \"lobby\"\naddress = 3\npresets = [5]\n",
     "4: presets must be a table, { door = 5 }"},
    {"NameNotAWord", "[[camera]]\nname = \"front lobby\"\naddress = 3\n",
     "2: camera name must be one word (letters, digits, - _ .)"},
    {"NoName", "[line]\ndevice = \"-\"\n\n[[camera]]\naddress = 3\n", "4: camera without a name"},
    {"NoAddress", "[[camera]]\nname = \"lobby\"\n", "1: camera lobby without an address"},
    {"UnknownCameraKey", "[[camera]]\nname = \"lobby\"\naddress = 3\nspeed = 2\n",
     "4: unknown camera key 'speed' (name, address, presets, recall, store)"},
    {"UnknownSection", "[lines]\ndevice = \"-\"\n", "1: unknown section 'lines' (line, serve, camera)"},
    {"UnknownServeKey", "[serve]\nlisten_all = true\n", "2: unknown serve key 'listen_all' (allow, connect_timeout, driver, frames, http, listen, quiet, "
     "reconnect, rs485, token_file, write_timeout)"},
    {"Rs485BadKeys", "[serve]\nrs485 = \"delay-before=500\"\n",
     "2: --rs485: delay-before='500': expected milliseconds from 0 to 100"},
    {"Rs485Number", "[serve]\nrs485 = 1\n", "2: rs485 (true, false or the keys of --rs485) must be a text"},
    {"ListenNotAnEndpoint", "[serve]\nlisten = \"4500x\"\n",
     "2: listen: '4500x': the port must be a number from 0 to 65535"},
    {"HttpNotAnAddress", "[serve]\nhttp = \"lobby:8080\"\n", "2: http: 'lobby:8080': 'lobby' is not an IP address"},
    {"ReconnectNotABoolean", "[serve]\nreconnect = \"yes\"\n", "2: reconnect must be true or false"},
    {"FramesNotABoolean", "[serve]\nframes = 1\n", "2: frames must be true or false"},
    {"ConnectTimeoutZero", "[serve]\nconnect_timeout = 0\n", "2: connect_timeout 0 is out of range (1 to 3600000)"},
    {"WriteTimeoutText", "[serve]\nwrite_timeout = \"2s\"\n", "2: write_timeout must be a whole number"},
    {"TokenFileEmpty", "[serve]\ntoken_file = \"\"\n", "2: token_file must be a text"},
    {"AllowNotAText", "[serve]\nallow = [1.5]\n", "2: allow must be a text or a whole number"},
    {"UnknownLineKey", "[line]\nbaud = 9600\n", "2: unknown line key 'baud' (device)"},
    {"DeviceNotText", "[line]\ndevice = 5\n", "2: line device must be a text"},
    {"CameraNotAnArray", "camera = 5\n", "1: camera must be written [[camera]]"},
};

INSTANTIATE_TEST_SUITE_P(Files, ConfigErrorTest, ::testing::ValuesIn(kConfigErrors),
                         [](const auto &info) { return std::string(info.param.name); });

// The wording after the line number is left open; only the start and the absence of a line break
// are checked. In the first case the doubled "=" is on the fourth line; in the last the second
// name is on the third, as TOML does not allow a key to be repeated.
TEST(ConfigFileTest, ATomlSyntaxErrorNamesItsLine) {
    const std::pair<std::string, int> cases[] = {
        {"[line]\ndevice = \"-\"\n\naddress = = 3\n", 4},
        {"[[camera]\nname = 1\n", 1},
        {"[[camera]]\nname = \"a\"\nname = \"b\"\n", 3},
    };
    int index = 0;
    for (const auto &[text, line] : cases) {
        const std::string path = writeFile("syntax" + std::to_string(index++) + ".toml", text);
        const std::string message = usageMessage([&] { loadConfigFile(path); });
        // rfind from position 0 can match only at the start, so this asks whether the message
        // begins with path and line.
        EXPECT_EQ(message.rfind(path + ":" + std::to_string(line) + ": ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
}

#ifndef _WIN32  // devices and FIFOs as POSIX has them
// One check for every file an option of serve names: a regular file it
// may read, looked at without waiting on a FIFO or reading a device.
struct FileOptionCase {
    const char *name;
    // A function, so that the file or FIFO is made when its test runs and not while the table is
    // built at program start.
    std::function<std::string()> make;  // the path, made for the case
    std::string why;                    // "" when the file is taken
};

class FileOptionTest : public ::testing::TestWithParam<FileOptionCase> {};

TEST_P(FileOptionTest, TakesOnlyARegularFileItMayRead) {
    const FileOptionCase &c = GetParam();
    const std::string path = c.make();
    const std::string message = usageMessage([&] { checkReadableFile("--token-file", path); });
    // The option and the quoted path come first, so a case needs to hold only the reason.
    EXPECT_EQ(message, c.why.empty() ? "(accepted)" : "--token-file: cannot read '" + path + "': " + c.why);
}

// /dev/zero never ends and the FIFO has no writer: a check that read the one to its end, or opened
// the other in the usual way, would hang the test instead of failing it.
const FileOptionCase kFileOptionCases[] = {
    {"GoodFile", [] { return writeFile("good", "secret\n"); }, ""},
    {"Directory", [] { return ::testing::TempDir(); }, "a directory"},
    {"Device", [] { return std::string("/dev/zero"); }, "a device"},
    {"Fifo",
     [] {
         const std::string path = ::testing::TempDir() + "serve_config_" + std::to_string(getpid()) + "_fifo";
         // mkfifo() fails on a path that exists, so one left by an earlier run with the same
         // process number is removed first.
         std::remove(path.c_str());
         mkfifo(path.c_str(), 0600);
         return path;
     },
     "a FIFO"},
    {"Missing", [] { return std::string("/nonexistent/token"); }, "No such file or directory"},
};

INSTANTIATE_TEST_SUITE_P(Files, FileOptionTest, ::testing::ValuesIn(kFileOptionCases),
                         [](const auto &info) { return std::string(info.param.name); });
#endif

// There is no file to name a line in, so the message starts with the option instead of FILE:LINE.
TEST(ConfigFileTest, AMissingFileSaysSo) {
    EXPECT_EQ(usageMessage([] { loadConfigFile("/nonexistent/site.toml"); }),
              "--config: cannot read '/nonexistent/site.toml': No such file or directory");
}

// The least completeOptions() accepts: a line, a camera and an endpoint to listen on. Tests start
// from it and change what they are about, so a refusal has one cause.
ServeOptions basicOptions() {
    ServeOptions options;
    options.line = "-";
    options.cameras.push_back(parseCameraArgument("lobby=3"));
    options.listen = parseEndpoint("--listen", "0");
    return options;
}

// The line is cleared so that the file's device can take its place. Cameras are not replaced but
// joined: those of the command line first, then the file's.
TEST(CompleteOptionsTest, MergesTheFileWithTheCommandLine) {
    ServeOptions options = basicOptions();
    options.line.clear();
    options.configFile = writeFile(
        "merge.toml", "[line]\ndevice = \"/dev/ttyS1\"\n[[camera]]\nname = \"hall\"\naddress = 4\n");
    completeOptions(options);
    EXPECT_EQ(options.line, "/dev/ttyS1");
    ASSERT_EQ(options.cameras.size(), 2u);
    EXPECT_EQ(options.cameras[0].name, "lobby");
    EXPECT_EQ(options.cameras[1].name, "hall");
}

// givenOptions is not set here: a line that is not empty is enough to keep the file's device out.
TEST(CompleteOptionsTest, TheCommandLineLineWins) {
    ServeOptions options = basicOptions();
    options.configFile = writeFile("line.toml", "[line]\ndevice = \"/dev/ttyS1\"\n");
    completeOptions(options);
    EXPECT_EQ(options.line, "-");
}

// Only the first line counts, and both the carriage return and the line feed at its end are
// removed; what remains has 17 characters, enough for the minimum of 16.
TEST(CompleteOptionsTest, ReadsTheTokenWithoutItsLineEnd) {
    ServeOptions options = basicOptions();
    options.tokenFile = writeFile("token", "s3cret-0123456789\r\nsecond line\n");
    completeOptions(options);
    EXPECT_EQ(options.token, "s3cret-0123456789");
}

// Each case starts from fresh basicOptions(), breaks one thing and expects the exact message. The
// files are written beforehand because their paths appear in the messages.
TEST(CompleteOptionsTest, RefusesWhatDoesNotFit) {
    // This lobby collides with the one in basicOptions(); the address differs, so the name alone
    // makes it a duplicate.
    const std::string twice = writeFile("twice.toml", "[[camera]]\nname = \"lobby\"\naddress = 4\n");
    // A blank first line: abc on the second is not taken in its place.
    const std::string emptyToken = writeFile("empty_token", "\nabc\n");
    const std::string spacedToken = writeFile("spaced_token", "ab c\n");
    const std::string shortToken = writeFile("short_token", "ab\n");
    // One character short of the 16 a token needs, to hold the limit exactly.
    const std::string fifteen = writeFile("fifteen_token", "0123456789abcde\n");
    struct Case {
        std::function<void(ServeOptions &)> change;
        std::string message;
    };
    // Of two cameras with one name the later is blamed, by its argument or by its place in the
    // file.
    const Case cases[] = {
        {[](ServeOptions &o) { o.line.clear(); }, "serve: no line (--line, or [line] device in --config)"},
        {[](ServeOptions &o) { o.cameras.clear(); },
         "serve: no camera (--camera NAME=ADDRESS, or [[camera]])"},
        {[](ServeOptions &o) { o.listen.reset(); }, "serve: give --listen or --http, or both"},
        {[](ServeOptions &o) { o.cameras.push_back(parseCameraArgument("lobby=5")); },
         "--camera lobby=5: camera name 'lobby' is given twice"},
        {[&](ServeOptions &o) { o.configFile = twice; }, twice + ":1: camera name 'lobby' is given twice"},
        {[](ServeOptions &o) { o.http = parseEndpoint("--http", "0.0.0.0:8080"); },
         "serve: listening on 0.0.0.0 beyond loopback needs --token-file"},
        {[](ServeOptions &o) { o.listen = parseEndpoint("--listen", "192.0.2.1:4500"); },
         "serve: listening on 192.0.2.1 beyond loopback needs --token-file"},
        {[](ServeOptions &o) { o.tokenFile = "/nonexistent/token"; },
         "--token-file: cannot read '/nonexistent/token': No such file or directory"},
        {[&](ServeOptions &o) { o.tokenFile = emptyToken; }, emptyToken + ": the first line holds no token"},
        {[&](ServeOptions &o) { o.tokenFile = spacedToken; },
         spacedToken + ": the token holds a space or control character"},
        {[&](ServeOptions &o) { o.tokenFile = shortToken; },
         shortToken + ": the token has 2 characters; it needs at least 16 (a random one: head -c 24 "
                      "/dev/urandom | base64)"},
        {[&](ServeOptions &o) { o.tokenFile = fifteen; },
         fifteen + ": the token has 15 characters; it needs at least 16 (a random one: head -c 24 "
                   "/dev/urandom | base64)"},
    };
    for (const Case &c : cases) {
        ServeOptions options = basicOptions();
        c.change(options);
        EXPECT_EQ(usageMessage([&] { completeOptions(options); }), c.message);
    }
}

// listen is a bare number and http a text: both forms of an endpoint are taken, and the number
// gets the host 127.0.0.1. rs485 as a text of keys switches it on and fills the settings.
TEST(ConfigFileTest, ServesOwnKeysAreReadWithFilesBesideIt) {
    const std::string path = writeFile("own.toml",
                                       "[serve]\n"
                                       "driver = \"/usr/lib/jvc/jvc_tk_c676.so\"\n"
                                       "listen = 4500\n"
                                       "http = \"0.0.0.0:8080\"\n"
                                       "token_file = \"token\"\n"
                                       "reconnect = true\n"
                                       "connect_timeout = 3000\n"
                                       "write_timeout = 1500\n"
                                       "frames = true\n"
                                       "quiet = false\n"
                                       "rs485 = \"delay-before=5\"\n");
    const ConfigFile file = loadConfigFile(path);
    EXPECT_EQ(file.driver, std::optional<std::string>("/usr/lib/jvc/jvc_tk_c676.so"));
    ASSERT_TRUE(file.listen);
    EXPECT_EQ(file.listen->host, "127.0.0.1");
    EXPECT_EQ(file.listen->port, 4500);
    ASSERT_TRUE(file.http);
    EXPECT_EQ(file.http->host, "0.0.0.0");
    EXPECT_EQ(file.http->port, 8080);
    // A relative token_file is taken from the config file's directory, not from the working
    // directory. The test does not create it; loading settles only the path.
    EXPECT_EQ(file.tokenFile, std::optional<std::string>(::testing::TempDir() + "token"));
    EXPECT_EQ(file.reconnect, std::optional<bool>(true));
    EXPECT_EQ(file.connectTimeoutMs, std::optional<int>(3000));
    EXPECT_EQ(file.writeTimeoutMs, std::optional<int>(1500));
    EXPECT_EQ(file.frames, std::optional<bool>(true));
    // false in the file is a value, distinct from an absent key, which leaves the optional empty.
    EXPECT_EQ(file.quiet, std::optional<bool>(false));
    EXPECT_EQ(file.rs485, std::optional<bool>(true));
    ASSERT_TRUE(file.rs485Settings);
    EXPECT_EQ(file.rs485Settings->delayBeforeMs, 5u);
}

// The same file meets an empty command line and one that sets some options. givenOptions tells
// them apart: connectTimeoutMs starts with a default, so its value alone cannot show whether it
// was typed.
TEST(CompleteOptionsTest, TheFilesServeKeysFillWhatTheCommandLineLeft) {
    // The config names the token file without a directory, so it must be written into the same
    // directory as the config.
    writeFile("token3", "abc-0123456789abcdef\n");
    const std::string config = writeFile("fill.toml",
                                         "[serve]\nhttp = 8080\nlisten = 4600\ntoken_file = \"serve_config_" +
                                             std::to_string(getpid()) +
                                             "_token3\"\nreconnect = true\nconnect_timeout = 3000\n"
                                             "write_timeout = 1500\nframes = true\n");
    struct Case {
        const char *name;
        // Names without the leading dashes; commandLine sets the matching values, and the two must
        // agree.
        std::set<std::string> given;  // the options the command line gave
        std::function<void(ServeOptions &)> commandLine;
        std::function<void(const ServeOptions &)> check;
    };
    const Case cases[] = {
        {"NothingGiven", {}, [](ServeOptions &) {},
         [](const ServeOptions &o) {
             ASSERT_TRUE(o.http);
             EXPECT_EQ(o.http->port, 8080);
             ASSERT_TRUE(o.listen);
             EXPECT_EQ(o.listen->port, 4600);
             EXPECT_EQ(o.token, "abc-0123456789abcdef");
             EXPECT_TRUE(o.reconnect);
             EXPECT_EQ(o.connectTimeoutMs, 3000);
             EXPECT_EQ(o.writeTimeoutMs, 1500);
             EXPECT_TRUE(o.frames);
             EXPECT_FALSE(o.quiet);
         }},
        {"TheCommandLineWins",
         {"listen", "connect-timeout", "write-timeout", "quiet"},
         [](ServeOptions &o) {
             o.listen = parseEndpoint("--listen", "4700");
             o.connectTimeoutMs = 100;
             o.writeTimeoutMs = 200;
             o.quiet = true;
         },
         [](const ServeOptions &o) {
             ASSERT_TRUE(o.listen);
             EXPECT_EQ(o.listen->port, 4700);
             EXPECT_EQ(o.connectTimeoutMs, 100);
             EXPECT_EQ(o.writeTimeoutMs, 200);
             // The file says frames = true, and frames is not among the given options: quiet on
             // the command line sets it aside.
             EXPECT_FALSE(o.frames);
             EXPECT_TRUE(o.quiet);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ServeOptions options = basicOptions();
        // Cleared so that the 4600 expected in the first case can only come from the file.
        options.listen.reset();
        options.configFile = config;
        options.givenOptions = c.given;
        c.commandLine(options);
        completeOptions(options);
        c.check(options);
    }
}

// The example of the service's /etc/ptzhost/serve.toml (dist/serve.toml,
// installed under the package's doc directory) is read as it stands.
TEST(ConfigFileTest, TheServicesExampleIsRead) {
    // The real example is read, not a copy, so a change to its device, cameras, ports or switches
    // has to be made here too.
    const ConfigFile file = loadConfigFile(std::string(SERVE_TEST_DIR) + "/../../../dist/serve.toml");
    EXPECT_EQ(file.device, std::optional<std::string>("/dev/ttyUSB0"));
    ASSERT_EQ(file.cameras.size(), 2u);
    EXPECT_EQ(file.cameras[0].name, "lobby");
    EXPECT_EQ(file.cameras[0].address, 3);
    EXPECT_EQ(file.cameras[1].name, "hall");
    ASSERT_TRUE(file.listen && file.http);
    EXPECT_EQ(file.listen->port, 4500);
    EXPECT_EQ(file.http->port, 8080);
    EXPECT_EQ(file.reconnect, std::optional<bool>(true));
    EXPECT_EQ(file.frames, std::optional<bool>(false));
    EXPECT_FALSE(file.tokenFile);
}

// --config NAME, a bare name not found here, is looked for in the system's
// directory (/etc/ptzhost), as NAME and as NAME.toml.
TEST(FindConfigFileTest, ABareNameIsLookedForInTheSystemsDirectory) {
    // Stands in for the system's directory, which findConfigFile() takes as an argument, so the
    // search runs without files in /etc/ptzhost.
    const std::string directory = ::testing::TempDir() + "serve_config_etc_" + std::to_string(getpid());
    std::filesystem::create_directories(directory);
    // serve exists only with its ending and site only without, so both forms of the search are
    // needed.
    std::ofstream(directory + "/serve.toml") << "[serve]\n";
    std::ofstream(directory + "/site") << "[serve]\n";
    const std::string here = writeFile("here.toml", "[serve]\n");
    struct Case {
        std::string given;
        std::string found;
    };
    // A slash makes a name a path, which is not looked for elsewhere: ./serve.toml comes back as
    // it is although the directory holds a serve.toml. The bare names need a working directory
    // without files called serve, serve.toml or site.
    const Case cases[] = {
        {"serve", directory + "/serve.toml"},
        {"serve.toml", directory + "/serve.toml"},
        {"site", directory + "/site"},
        {here, here},                                // a path: as given
        {"./serve.toml", "./serve.toml"},            // a path, though not there
        {"nowhere.toml", "nowhere.toml"},            // nowhere: as given, its reading fails
        {"", ""},
    };
    for (const Case &c : cases) EXPECT_EQ(findConfigFile(c.given, directory), c.found) << c.given;
    EXPECT_STREQ(kSystemConfigDirectory, "/etc/ptzhost");
}

TEST(CompleteOptionsTest, BeyondLoopbackIsAllowedWithAToken) {
    ServeOptions options = basicOptions();
    options.http = parseEndpoint("--http", "0.0.0.0:8080");
    options.tokenFile = writeFile("token2", "abc-0123456789abcdef\n");
    EXPECT_NO_THROW(completeOptions(options));
}

}  // namespace
}  // namespace jvc::ptzhost::serve
