// The built ptzhost run as a user runs it: the bad-input table, parameter
// text and scripts on the dry line, and a pseudo-terminal pair standing in
// for the serial line, both for writing frames and for the monitor.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "child_process.h"
#include "pseudo_terminal.h"

namespace jvc_test {
namespace {

// Runs the built ptzhost as a child process and compares its exit code, standard output and
// standard error with expected text. Most cases are rows of a table, fed to one parameterised test
// per table; cases that need their own steps stand alone under the same suite names. Runs that
// need no interaction go through runPtzhost, which returns a finished ProcessResult. The others
// open a PseudoTerminal, start a PtzhostProcess on its name, exchange bytes or signals with it,
// and then call finish. Expected codes follow one pattern: 2 for a mistake in arguments or script,
// 1 for a failure while running, 128 plus the signal number for a run ended by a signal.
constexpr int kTimeoutMs = 10000;

// What ptzhost told beyond the warning that a pseudo-terminal, which holds
// no parity bit, runs without one.
std::string beyondPtyWarning(const std::string &err) {
    // The number of the pseudo-terminal changes from run to run, hence the digits pattern. The
    // pattern takes in the line end too, so that removing the warning leaves no blank line behind.
    static const std::regex warning(
        "ptzhost: warning: /dev/pts/[0-9]+ runs no parity instead of even parity\n");
    // Text without the warning comes back unchanged, so the callers' exact comparisons hold
    // whether or not the warning was given.
    return std::regex_replace(err, warning, "");
}

// A file of this test run only: other runs may share the directory.
std::string tempPath(const std::string &name) {
    // TempDir() ends in a path separator, so the name can follow directly. The process id is that
    // of the test program: with id 4711 and TempDir() /tmp/, "driver.fifo" becomes
    // /tmp/ptzhost_4711_driver.fifo.
    return ::testing::TempDir() + "ptzhost_" + std::to_string(getpid()) + "_" + name;
}

// Returns the path of the new file; removing it is left to the caller.
std::string writeFile(const std::string &name, const std::string &text) {
    const std::string path = tempPath(name);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file. The child started afterwards therefore reads the complete text.
    std::ofstream(path) << text;
    return path;
}

// --- The bad-input table -------------------------------------------------

struct BadInput {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char *name;
    // What follows the program name; it is not itself listed, so in {"info", "aaa..."} the long
    // text is argument 2.
    std::vector<std::string> arguments;
    // 2 when the words themselves are wrong, 1 when they are well formed but a driver, device or
    // file fails or refuses.
    int exitCode;
    std::string message;  // part of the one line on standard error
};

// The table is a static inside the function, built on the first call and handed out by reference.
const std::vector<BadInput> &badInputs() {
    // Several rows mark the two sides of a limit. An argument of 4096 bytes is read and fails as
    // an unknown action, one of 5000 is refused for its length. Preset 100 under the announced
    // name preset1 is stopped by the range 1 to 99 with code 2; by number, as exec 102 100, it
    // reaches the driver, which answers -2, and the code is 1. Quoted text is cut to 77 characters
    // plus three dots, and control bytes are shown as \x01 or \x0A, which keeps the message on one
    // line. /dev/zero holds no line end, so only the length limit ends that read.
    static const std::vector<BadInput> cases = {
        {"UnknownAction", {"jump"}, 2, "unknown action 'jump'"},
        {"UnknownActionAfterGoodOnes", {"tap", "EAST", "0", "jump"}, 2, "unknown action 'jump'"},
        {"MissingArgument", {"move", "1", "2"}, 2, "move: missing ZOOM"},
        {"NonNumericArgument", {"move", "1", "x", "3"}, 2, "TILT 'x' is not a number"},
        {"NumberOutOfRange", {"move", "0", "0", "4294967296"}, 2, "out of range"},
        {"MissingButton", {"tap"}, 2, "tap: missing button ID"},
        {"UnknownButton", {"press", "east"}, 2, "no button 'east'"},
        {"NegativeWait", {"wait", "-5"}, 2, "out of range"},
        {"UnknownCommandName", {"exec", "lens-c", "4"}, 2, "unknown command 'lens-c'"},
        {"SwitchWithoutState", {"exec", "switch-a", "maybe"}, 2, "expected on or off"},
        {"RefusedCommand", {"exec", "21", "0"}, 1, "refused it: -1, unrecognised command"},
        {"PresetOutsideTheAnnouncedRange",
         {"exec", "preset1", "100"},
         2,
         "exec preset1: N '100' is out of range (1 to 99)"},
        {"RefusedPreset", {"exec", "102", "100"}, 1, "refused it: -2, preset out of range"},
        {"RefusedPresetZero", {"exec", "102", "0"}, 1, "refused it: -2, preset out of range"},
        {"NoArguments", {}, 2, "nothing to do"},
        {"UnknownOption", {"--bogus", "info"}, 2, "--bogus"},
        {"AddressOutOfRange", {"--address", "300", "info"}, 2, "--address: '300'"},
        {"AddressAndParams", {"--address", "1", "--params", "x", "info"}, 2, "excludes"},
        {"QuietOnDryLine", {"--quiet", "info"}, 2, "--quiet needs --line"},
        {"Rs485OnDryLine", {"--rs485", "info"}, 2, "--rs485 needs --line"},
        {"Rs485UnknownKey",
         {"--line", "/dev/null", "--rs485", "speed=3", "info"},
         2,
         "--rs485: unknown key 'speed'"},
        {"Rs485DelayTooLong",
         {"--line", "/dev/null", "--rs485=delay-after=500", "info"},
         2,
         "delay-after='500'"},
        {"DriverMissing", {"--driver", "/nonexistent/driver.so", "info"}, 1, "cannot load driver"},
        {"DriverNotALibrary",
         {"--driver", PTZHOST_TEST_DIR "/dry_line.golden", "info"},
         1,
         "cannot load driver"},
        {"DriverLacksAnExport",
         {"--driver", PTZHOST_STUB_LACKS_EXPORT, "info"},
         1,
         "lacks the export morldll_handleEvent"},
        {"DriverCreatesNoInstance",
         {"--driver", PTZHOST_STUB_NO_INSTANCE, "tap", "EAST", "0"},
         1,
         "created no instance"},
        {"DriverDocumentBroken", {"--driver", PTZHOST_STUB_BAD_DOCUMENT, "info"}, 1, "not well-formed"},
        {"DeviceMissing",
         {"--line", "/nonexistent/tty", "tap", "EAST", "0"},
         1,
         "cannot open /nonexistent/tty"},
        {"DeviceNotSerial",
         {"--line", "/dev/null", "tap", "EAST", "0"},
         1,
         "/dev/null is not a serial device"},
        {"ScriptMissing", {"--script", "/nonexistent/script"}, 1, "cannot open script"},
        {"MonitorWithoutLine", {"monitor"}, 2, "monitor needs --line"},
        {"MonitorCountZero", {"monitor", "--line", "/dev/null", "--count", "0"}, 2, "--count"},
        {"MonitorNotSerial", {"monitor", "--line", "/dev/null"}, 1, "not a serial device"},
        {"MonitorWithActions", {"info", "monitor", "--line", "/dev/null"}, 2, "takes no actions"},
        {"DecodeNothing", {"decode"}, 2, "HEX is required"},
        {"DecodeNotHex", {"decode", "B1", "ZZ"}, 2, "'ZZ' is not hex"},
        {"DecodeOddDigits", {"decode", "B10"}, 2, "odd number of hex digits"},
        {"EmptyLine", {"--line", "", "tap", "EAST", "0"}, 2, "--line: empty DEVICE"},
        {"EmptyDriver", {"--driver", "", "info"}, 2, "--driver: empty PATH"},
        {"EmptyScript", {"--script", ""}, 2, "--script: empty FILE"},
        {"DriverIsADevice",
         {"--driver", "/dev/null", "info"},
         1,
         "cannot load driver '/dev/null': not a regular file"},
        {"DriverIsADirectory", {"--driver", "/", "info"}, 1, "cannot load driver '/': not a regular file"},
        {"ArgumentTooLong",
         {"info", std::string(5000, 'a')},
         2,
         "argument 2 is longer than 4096 bytes: 'aaa"},
        {"ArgumentOfTheLongestLengthIsRead",
         {std::string(4096, 'x')},
         2,
         "unknown action '" + std::string(77, 'x') + "...' ("},
        {"LongUnknownOptionCut", {"--" + std::string(4000, 'o'), "info"}, 2, "... (see --help)"},
        {"ControlBytesEscaped", {"ju\x01mp\nx"}, 2, "unknown action 'ju\\x01mp\\x0Ax'"},
        {"LongTextCut", {std::string(200, 'z')}, 2, "unknown action '" + std::string(77, 'z') + "...' ("},
        {"NumberWithANewline", {"move", "1\n", "0", "0"}, 2, "move: PAN '1\\x0A' is not a number"},
        {"ScriptOfZeros", {"--script", "/dev/zero"}, 2, "/dev/zero:1: line longer than 4096 bytes"},
        {"ScriptIsADirectory", {"--script", "/"}, 1, "cannot read script /: Is a directory"},
    };
    return cases;
}

// The fixture only carries the table row. The plain TESTs named BadInputRun do not use it; they
// can share the name because the instantiated suite is registered with a prefix, as
// Table/BadInputRun.
class BadInputRun : public ::testing::TestWithParam<BadInput> {};

// The exit code must match exactly, while the message is only searched for, as the rows quote just
// the telling part of it.
TEST_P(BadInputRun, FailsWithOneLineAndSendsNothing) {
    const BadInput &c = GetParam();
    const ProcessResult r = runPtzhost(c.arguments, "", kTimeoutMs);
    // Asserted first, so that a hung run is reported as a timeout and not as a series of
    // mismatches in its output.
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.out, "") << "no frame printed";
    const auto errLines = lines(r.err);
    // Has to be an ASSERT: back() and errLines[0] below are undefined on empty text.
    ASSERT_EQ(errLines.size(), 1u) << r.err;
    // Checked on the raw text, since the split lines no longer carry their line ends.
    EXPECT_EQ(r.err.back(), '\n');
    // rfind with position 0 can match only at the very start, so this is a test for the prefix,
    // and 0 is the sole result that passes.
    EXPECT_EQ(errLines[0].rfind("ptzhost: ", 0), 0u) << r.err;
    EXPECT_NE(errLines[0].find(c.message), std::string::npos) << r.err;
}

// The lambda turns the row's name into the test's name, which makes a single row selectable, for
// example Table/BadInputRun.FailsWithOneLineAndSendsNothing/MissingButton.
INSTANTIATE_TEST_SUITE_P(Table, BadInputRun, ::testing::ValuesIn(badInputs()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(BadInputRun, ScriptMistakeStopsTheRunBeforeAnyFrame) {
    const std::string script = writeFile("bad_line.script", "tap EAST 0\n# fine so far\nmove 1 2\n");
    const ProcessResult r = runPtzhost({"--script", script}, "", kTimeoutMs);
    // Removed as soon as the child has ended, ahead of the checks, so that a failing check leaves
    // no file behind.
    std::remove(script.c_str());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ptzhost: " + script + ":3: move: missing ZOOM\n");
}

// The counterpart of a mistake in the words: a refusal is known only once the driver is asked. The
// first tap has then gone out in full and the second is not reached. As that tap already ended
// with its own stop, nothing is moving and the message has no addition about stopping.
TEST(BadInputRun, RefusedCommandStopsTheRunThere) {
    const ProcessResult r = runPtzhost({"tap", "EAST", "0", "exec", "21", "0", "tap", "WEST", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"B1 01 01 83 45 00 16  pan EAST, speed 0x16",
                                                      "B1 01 01 82 45 02  pan stop"}));
    EXPECT_EQ(r.err, "ptzhost: exec 21 0: the driver refused it: -1, unrecognised command\n");
}

// Copies the binary into a fresh directory tree and runs the copy, so that the search for a driver
// beside it finds nothing.
TEST(BadInputRun, NoDriverBesideACopiedPtzhost) {
    // A directory of its own with ptzhost in bin/: the install's library
    // directory it also looks in (bin/../lib) is then a place no package or
    // other test puts a driver.
    std::string top = tempPath("alone-XXXXXX");
    // mkdtemp replaces the X characters in place, so it needs the writable buffer from data().
    // From here on top holds the real directory name, and bin must be built after this call.
    ASSERT_NE(mkdtemp(top.data()), nullptr);
    const std::string bin = top + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    const std::string alone = bin + "/ptzhost";
    {
        // The enclosing block closes both streams before the copy is started. Linux refuses to
        // execute a file that is still open for writing, and unflushed bytes would be missing from
        // it.
        std::ifstream from(PTZHOST_BINARY, std::ios::binary);
        std::ofstream to(alone, std::ios::binary);
        to << from.rdbuf();
    }
    // A file made by an ofstream has no execute permission, so it has to be added before the copy
    // can be run.
    ASSERT_EQ(chmod(alone.c_str(), 0755), 0);
    // The fourth argument names the program to start, here the copy in place of the built binary.
    const ProcessResult r = runPtzhost({"info"}, "", kTimeoutMs, alone);
    // From the inside out, because rmdir removes only empty directories.
    std::remove(alone.c_str());
    rmdir(bin.c_str());
    rmdir(top.c_str());
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
    // Only the start of the path is compared. That it lies in the temporary directory shows that
    // the search begins at the copy's own place.
    EXPECT_EQ(r.err.rfind("ptzhost: no driver found (looked for " + ::testing::TempDir(), 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; name one with --driver PATH"), std::string::npos) << r.err;
}

// --- The dry line ---------------------------------------------------------

struct DryCase {
    const char *name;
    std::vector<std::string> arguments;
    // All the lines expected on standard output, in order; an empty list means that the run
    // succeeds without printing anything.
    std::vector<std::string> out;
};

const std::vector<DryCase> &dryCases() {
    // The third byte of each frame is the address: 3 gives 03 and 255 gives FF, and without an
    // option it is 01. The row with the capitalised Parameter element still shows 01, so its 9 was
    // not taken up. Preset number 12 appears as the last byte, 0C. The last two rows expect
    // success with no frame at all.
    static const std::vector<DryCase> cases = {
        {"DefaultAddressIsTheAnnouncedDefault",
         {"exec", "preset2", "12"},
         {"B1 01 01 83 45 28 0C  preset 2, number 12"}},
        {"AddressGoesIntoEveryFrame",
         {"--address", "3", "tap", "EAST", "0"},
         {"B1 01 03 83 45 00 16  pan EAST, speed 0x16", "B1 01 03 82 45 02  pan stop"}},
        {"AddressZero", {"--address", "0", "exec", "switch-a", "on"}, {"B1 01 00 82 45 1F  switch A"}},
        {"ParamsArePassedWhole",
         {"--params", "<parameter name='address'>255</parameter>", "move", "0", "-2000", "0"},
         {"B1 01 FF 83 45 04 18  tilt SOUTH, speed 0x18"}},
        {"ParamsTheDriverPassesOver",
         {"--params", "<Parameter name='address'>9</Parameter>", "exec", "lens-b", "-5"},
         {"B1 01 01 82 45 06  lens B negative"}},
        {"PresetThreeSendsNothing", {"exec", "preset3"}, {}},
        {"ReleaseWithoutPressSendsNothing", {"release", "NORTH"}, {}},
    };
    return cases;
}

class DryLineRun : public ::testing::TestWithParam<DryCase> {};

// Standard error must be empty here, since the dry line opens no device that could cause a
// warning.
TEST_P(DryLineRun, PrintsTheseFrames) {
    const ProcessResult r = runPtzhost(GetParam().arguments);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(lines(r.out), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Runs, DryLineRun, ::testing::ValuesIn(dryCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// The order on the command line does not decide: --script is written before the tap, yet the menu
// frame comes first. The comment line, the trailing comment and the blank line in the script yield
// nothing. The run ends well while the zoom is still set, and no stop is added; that happens only
// when a run ends early.
TEST(DryLineRun, ScriptFileRunsAfterTheCommandLineActions) {
    const std::string script =
        writeFile("good.script", "# two actions\nexec preset1 5   # go there\n\nmove 0 0 -500\n");
    const ProcessResult r = runPtzhost({"--script", script, "tap", "OPEN_MENU", "0"});
    std::remove(script.c_str());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{"B1 01 01 82 45 29  open menu",
                                                      "B1 01 01 83 42 00 05  preset 1, number 5",
                                                      "B1 01 01 83 45 0D 00  zoom negative, speed 0x00"}));
}

TEST(DryLineRun, ScriptOnStandardInputRunsLineByLine) {
    const ProcessResult r = runPtzhost({"--script", "-"}, "tap CLOSE_MENU 0\nexec 20 1\njump\nexec 20 0\n");
    EXPECT_EQ(r.exitCode, 2);
    // The mistake ends the run with lens B still driving: it is stopped.
    EXPECT_EQ(lines(r.out),
              (std::vector<std::string>{"B1 01 01 82 45 2A  close menu", "B1 01 01 82 45 07  lens B positive",
                                        "B1 01 01 82 45 08  lens B stop"}));
    EXPECT_EQ(r.err,
              "ptzhost: -:3: unknown action 'jump' (info, move, exec, press, release, tap, "
              "wait); stopped what was moving (1 frame)\n");
}

// Hex digits may be in either case, with or without spaces, and a frame may be spread over
// arguments: "b1010382" and "4502" together make the six bytes of the pan stop. The output is in
// capitals whatever the input.
TEST(DryLineRun, DecodeReadsFramesAndSaysWhatIsNot) {
    const ProcessResult good = runPtzhost({"decode", "B1 01 03 83 45 00 16", "b1010382", "4502"});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(lines(good.out), (std::vector<std::string>{"B1 01 03 83 45 00 16  pan EAST, speed 0x16",
                                                         "B1 01 03 82 45 02  pan stop"}));
    // One stray byte, six bytes of the unknown frame and two more give the nine bytes of the
    // single skipped line.
    const ProcessResult bad = runPtzhost({"decode", "FF", "B1 01 03 82 45 30", "B1 01"});
    EXPECT_EQ(bad.exitCode, 1);
    // A frame of the layout that is not in the catalogue is no frame: the
    // stray bytes around it and its own make one skipped run.
    EXPECT_EQ(lines(bad.out), (std::vector<std::string>{"FF B1 01 03 82 45 30 B1 01  skipped, not a frame"}));
    EXPECT_EQ(lines(bad.err).size(), 1u) << bad.err;
}

// --- A pseudo-terminal for the serial line --------------------------------

TEST(SerialLineRun, WritesEveryFrameByteForByte) {
    // Declared before the process that uses its name, so it is destroyed after it and the line
    // outlasts the child.
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // The child starts running here, in the constructor, while the test goes on to read what it
    // writes.
    PtzhostProcess process({"--line", pty.name(), "--address", "3",    "tap",      "EAST", "0",
                            "exec",   "preset1",  "5",         "exec", "switch-b", "on",   "move",
                            "0",      "0",        "2400",      "move", "0",        "0",    "0"});
    // The tap with 0 gives two frames, the two exec actions one each, and 2400 on the last axis
    // gives zoom speed 03. The final move of all zeros adds only the zoom stop, as pan and tilt
    // were already at rest. That makes 7 + 6 + 7 + 7 + 7 + 6 = 40 bytes.
    const Bytes expected = {
        0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16,  // pan EAST
        0xB1, 0x01, 0x03, 0x82, 0x45, 0x02,        // pan stop
        0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05,  // preset 1, number 5
        0xB1, 0x01, 0x03, 0x83, 0x45, 0x11, 0x01,  // switch B on
        0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x03,  // zoom positive
        0xB1, 0x01, 0x03, 0x82, 0x45, 0x0E,        // zoom stop
    };
    EXPECT_EQ(pty.read(expected.size(), kTimeoutMs), expected);
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Asks for one byte beyond the expected ones and gives it 100 ms to arrive; an empty result
    // shows that the run added nothing at its end.
    EXPECT_TRUE(pty.read(1, 100).empty()) << "nothing more after ptzhost has ended";
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{
                                "B1 01 03 83 45 00 16  pan EAST, speed 0x16",
                                "B1 01 03 82 45 02  pan stop",
                                "B1 01 03 83 42 00 05  preset 1, number 5",
                                "B1 01 03 83 45 11 01  switch B on",
                                "B1 01 03 83 45 0C 03  zoom positive, speed 0x03",
                                "B1 01 03 82 45 0E  zoom stop",
                            }));
}

TEST(SerialLineRun, QuietWritesWithoutPrinting) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // The button is pressed and not released. The run succeeds, so the frame stays the only one:
    // movement is left as it is on a normal end.
    PtzhostProcess process({"--line", pty.name(), "--quiet", "press", "NORTH"});
    EXPECT_EQ(pty.read(7, kTimeoutMs), (Bytes{0xB1, 0x01, 0x01, 0x83, 0x45, 0x03, 0x1E}));
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(pty.read(1, 100).empty()) << "nothing more after ptzhost has ended";
    EXPECT_EQ(r.out, "");
}

// Gives the device settings opposite to the ones ptzhost needs, looks at them while it runs, and
// looks again when it has ended.
TEST(SerialLineRun, RunsTheDeviceRawWithoutHangUpOnCloseAndRestoresItAfter) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // Starts from the settings in force and changes only the ones checked below, so that every
    // such change, and its undoing, can be seen.
    termios before = pty.slaveAttributes();
    before.c_cflag |= HUPCL;
    before.c_lflag |= ICANON | ECHO;
    before.c_oflag |= OPOST;
    cfsetospeed(&before, B38400);
    cfsetispeed(&before, B38400);
    pty.setSlaveAttributes(before);
    // The wait keeps ptzhost alive after its frame, which leaves time to read the settings while
    // it still holds the device.
    PtzhostProcess process({"--line", pty.name(), "--quiet", "exec", "switch-a", "off", "wait", "1500"});
    // Receiving the frame is the signal that the device has been set up; reading the settings
    // earlier could find the old ones.
    EXPECT_EQ(pty.read(6, kTimeoutMs), (Bytes{0xB1, 0x01, 0x01, 0x82, 0x45, 0x1F}));
    // While ptzhost runs, the device is as the driver's line asks.
    const termios during = pty.slaveAttributes();
    // With HUPCL set, closing the device would drop the modem control lines, and with CLOCAL clear
    // the line would depend on the carrier signal.
    EXPECT_EQ(during.c_cflag & HUPCL, 0u);
    EXPECT_NE(during.c_cflag & CLOCAL, 0u);
    // Line editing and echo have no place on a binary line, and with ISIG an incoming control byte
    // could be taken for an interrupt key.
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // Output processing can rewrite bytes: with ONLCR in effect, the 0A in the frame B1 01 01 83
    // 45 0A 02 would go out as 0D 0A.
    EXPECT_EQ(during.c_oflag & OPOST, 0u);
    // Likewise for input: flow control would swallow the bytes 11 and 13, and ICRNL would turn 0D
    // into 0A.
    EXPECT_EQ(during.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
    // The settings may be compared with the old ones only after finish, when the child has ended
    // and has had its chance to put them back.
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // After it, the device has its settings back as they were found.
    const termios after = pty.slaveAttributes();
    EXPECT_NE(after.c_cflag & HUPCL, 0u);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    EXPECT_NE(after.c_lflag & ECHO, 0u);
    EXPECT_NE(after.c_oflag & OPOST, 0u);
    EXPECT_EQ(cfgetospeed(&after), static_cast<speed_t>(B38400));
}

// A pseudo-terminal has no RS-485 mode to switch on. The run has to fail for each way of writing
// the option, and before any frame goes out.
TEST(SerialLineRun, Rs485OnADeviceWithoutItSendsNothing) {
    // Plain, and with keys as the next word and attached.
    for (const std::vector<std::string> &rs485 :
         {std::vector<std::string>{"--rs485"}, std::vector<std::string>{"--rs485", "delay-after=1"},
          std::vector<std::string>{"--rs485=rts-on-send=1,rts-after-send=0"}}) {
        // A new pair for each form, so that nothing left by one run can reach the next.
        PseudoTerminal pty;
        ASSERT_TRUE(pty.ok());
        std::vector<std::string> arguments = {"--line", pty.name()};
        arguments.insert(arguments.end(), rs485.begin(), rs485.end());
        // After the plain --rs485 the next word is tap, which must be read as an action and not as
        // a key of the option.
        arguments.insert(arguments.end(), {"tap", "EAST", "0"});
        const ProcessResult r = runPtzhost(arguments);
        EXPECT_EQ(r.exitCode, 1) << rs485.back();
        EXPECT_EQ(r.out, "");
        // Counted on the unfiltered text, so the parity warning must not appear either; the
        // failure is the only line.
        ASSERT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_NE(r.err.find("--rs485"), std::string::npos) << r.err;
        EXPECT_TRUE(pty.read(1, 100).empty());
    }
}

// Sends three known frames among stray bytes and checks the frames and the skipped bytes
// separately.
TEST(MonitorRun, DecodesFramesAndSkipsTheGarbageBetween) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"monitor", "--line", pty.name(), "--count", "3"});
    // The frame cut short is the hard part: its 83 begins a seven-byte frame, but the sixth byte
    // is already the B1 of the next one. The monitor must give up the five bytes and start again
    // at that B1, or preset 1 would be lost with them.
    pty.write({0x00, 0xFF, 0x12,                          // garbage
               0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16,  // pan EAST
               0xB1, 0x77,                                // a false start
               0xB1, 0x01, 0x03, 0x82, 0x45, 0x02,        // pan stop
               0xB1, 0x01, 0x03, 0x83, 0x45,              // a frame cut short
               0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05,  // preset 1
               0xB1, 0x01, 0x03, 0x82, 0x45, 0x29});      // beyond the count
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut) << "--count 3 stops it";
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> frames;
    std::string skipped;
    // Where the skipped bytes are split into lines may depend on how the reads fall, so the pieces
    // are joined with spaces and compared as one text. Every other line counts as a frame.
    for (const std::string &line : lines(r.out)) {
        const std::string suffix = "  skipped, not a frame";
        // The size is compared first because the subtraction below is unsigned and would wrap
        // around on a line shorter than the suffix.
        if (line.size() > suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
            skipped += (skipped.empty() ? "" : " ") + line.substr(0, line.size() - suffix.size());
        else
            frames.push_back(line);
    }
    // The open menu frame at the end of the input is missing here because the count of 3 was
    // reached before it.
    EXPECT_EQ(frames, (std::vector<std::string>{"B1 01 03 83 45 00 16  pan EAST, speed 0x16",
                                                "B1 01 03 82 45 02  pan stop",
                                                "B1 01 03 83 42 00 05  preset 1, number 5"}));
    // Three bytes of garbage, two of the false start and five of the cut frame, in the order they
    // came.
    EXPECT_EQ(skipped, "00 FF 12 B1 77 B1 01 03 83 45");
}

TEST(MonitorRun, StopsOnCtrlC) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"monitor", "--line", pty.name()});
    pty.write({0xB1, 0x01, 0x01, 0x82, 0x45, 0x2A});
    // The interrupt may come only once the monitor is known to be at work. Sent earlier, it could
    // hit the child before it handles signals, and the exit code and message would differ.
    ASSERT_TRUE(process.waitForOutput("close menu\n", kTimeoutMs));
    process.interrupt();
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut);
    // 128 plus 2, the number of SIGINT.
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(beyondPtyWarning(r.err), "ptzhost: ended by SIGINT\n");
    EXPECT_EQ(lines(r.out), std::vector<std::string>{"B1 01 01 82 45 2A  close menu"});
}

// Every read ending in a frame's first byte leaves a candidate held after
// each one; the bytes skipped before it are printed all the same, as they
// come and sixteen at most a line, and Ctrl-C ends the monitor at once.
TEST(MonitorRun, ReadsEndingInAStartBytePrintTheSkippedBytesAsTheyCome) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"monitor", "--line", pty.name()});
    // 255 zero bytes and one B1 make 256 bytes a chunk, and the 64 chunks below 16384 bytes,
    // without a single complete frame.
    Bytes chunk(255, 0x00);
    chunk.push_back(0xB1);
    Bytes written;
    for (int i = 0; i < 64; ++i) {
        pty.write(chunk);
        // Keeps a copy of everything sent, for comparison with what the monitor prints.
        written.insert(written.end(), chunk.begin(), chunk.end());
    }
    ASSERT_TRUE(process.waitForOutput("00  skipped, not a frame\n", kTimeoutMs)) << "nothing before Ctrl-C";
    process.interrupt();
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut) << "Ctrl-C ends it";
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_EQ(beyondPtyWarning(r.err), "ptzhost: ended by SIGINT\n");
    // Up to fifteen bytes each followed by a space, and one last byte: 1 to 16 bytes a line.
    const std::regex piece("((?:[0-9A-F]{2} ){0,15}[0-9A-F]{2})  skipped, not a frame");
    Bytes printed;
    for (const std::string &line : lines(r.out)) {
        std::smatch match;
        // regex_match has to cover the whole line, so a longer piece, or a line printed as a
        // frame, fails here.
        ASSERT_TRUE(std::regex_match(line, match, piece)) << "not a skipped piece of at most 16 bytes: " << line;
        // Each byte takes three characters, two digits and a space, and the last has no space. "00
        // 00 B1" has eight characters, so the loop reads at 0, 3 and 6.
        for (std::size_t at = 0; at < match[1].str().size(); at += 3)
            printed.push_back(static_cast<std::uint8_t>(std::stoi(match[1].str().substr(at, 2), nullptr, 16)));
    }
    ASSERT_FALSE(printed.empty());
    // Must hold before the comparison below, which reads as many bytes from written as were
    // printed. Fewer is allowed, since Ctrl-C may come before the monitor has got through the
    // input; what was printed must then be the beginning of what was sent.
    ASSERT_LE(printed.size(), written.size());
    EXPECT_TRUE(std::equal(printed.begin(), printed.end(), written.begin())) << "the bytes as they came";
}

// --- Ending early: the camera is stopped first ----------------------------

const std::string kPanEast = "B1 01 01 83 45 00 16  pan EAST, speed 0x16";
// These texts are for the default address 1. They stand above the tables that use them because
// objects of one source file are set up in the order of their definition.
const std::string kPanStop = "B1 01 01 82 45 02  pan stop";
// Begins with the separator so that it can be added directly to a message. It fits runs that
// needed one stop frame; the row with two lens drives spells out its own ending.
const std::string kStopped1 = "; stopped what was moving (1 frame)";

struct EarlyEnd {
    const char *name;
    std::vector<std::string> arguments;
    std::string input;             // standard input, for --script -
    std::vector<std::string> out;  // every frame printed, the stop included
    // The code of the mistake or refusal that ended the run; stopping the camera afterwards does
    // not change it.
    int exitCode;
    std::string err;  // the one line, after "ptzhost: "
};

const std::vector<EarlyEnd> &earlyEnds() {
    static const std::vector<EarlyEnd> cases = {
        {"RefusedExecAfterAMove",
         {"move", "8000", "0", "0", "exec", "21", "0"},
         "",
         {kPanEast, kPanStop},
         1,
         "exec 21 0: the driver refused it: -1, unrecognised command" + kStopped1},
        {"PresetCheckedBeforeAnyFrame",
         {"move", "8000", "0", "0", "exec", "preset1", "100"},
         "",
         {},
         2,
         "exec preset1: N '100' is out of range (1 to 99)"},
        {"PresetZeroCheckedToo",
         {"exec", "preset2", "0"},
         "",
         {},
         2,
         "exec preset2: N '0' is out of range (1 to 99)"},
        {"ZoomStopped",
         {"move", "0", "0", "2400", "exec", "21", "0"},
         "",
         {"B1 01 01 83 45 0C 03  zoom positive, speed 0x03", "B1 01 01 82 45 0E  zoom stop"},
         1,
         "exec 21 0: the driver refused it: -1, unrecognised command" + kStopped1},
        {"LensDrivesStopped",
         {"exec", "lens-a", "1000", "exec", "lens-b", "-1", "exec", "21", "0"},
         "",
         {"B1 01 01 83 45 0A 02  lens A positive, speed 0x02", "B1 01 01 82 45 06  lens B negative",
          "B1 01 01 82 45 0B  lens A stop", "B1 01 01 82 45 08  lens B stop"},
         1,
         "exec 21 0: the driver refused it: -1, unrecognised command; stopped what was moving (2 frames)"},
        {"LensStoppedByTheRunNeedsNoStop",
         {"exec", "lens-b", "1", "exec", "lens-b", "0", "exec", "21", "0"},
         "",
         {"B1 01 01 82 45 07  lens B positive", "B1 01 01 82 45 08  lens B stop"},
         1,
         "exec 21 0: the driver refused it: -1, unrecognised command"},
        {"HeldButtonReleased",
         {"press", "NORTH", "exec", "21", "0"},
         "",
         {"B1 01 01 83 45 03 1E  tilt NORTH, speed 0x1E", "B1 01 01 82 45 05  tilt stop"},
         1,
         "exec 21 0: the driver refused it: -1, unrecognised command" + kStopped1},
        {"MistakeInAScriptOnInput",
         {"--script", "-"},
         "move 8000 0 0\njump\n",
         {kPanEast, kPanStop},
         2,
         "-:2: unknown action 'jump' (info, move, exec, press, release, tap, wait)" + kStopped1},
        {"LongScriptLineOnInput",
         {"--script", "-"},
         std::string(5000, 'a'),
         {},
         2,
         "-:1: line longer than 4096 bytes"},
        {"LongestScriptLineIsRead",
         {"--script", "-"},
         "#" + std::string(4095, 'c') + "\njump\n",
         {},
         2,
         "-:2: unknown action 'jump' (info, move, exec, press, release, tap, wait)"},
        {"LongScriptLineAfterAMove",
         {"--script", "-"},
         "move 8000 0 0\n" + std::string(5000, 'b'),
         {kPanEast, kPanStop},
         2,
         "-:2: line longer than 4096 bytes" + kStopped1},
        {"DriverHandsOverANullFrame",
         {"--driver", PTZHOST_STUB_NULL_FRAME, "move", "8000", "0", "0"},
         "",
         {kPanStop},
         1,
         "the driver handed over a frame of 7 bytes at a null pointer" + kStopped1},
        {"DriverClaimsAHugeFrame",
         {"--driver", PTZHOST_STUB_HUGE_FRAME, "move", "8000", "0", "0"},
         "",
         {kPanStop},
         1,
         "the driver handed over a frame of 100000000 bytes (a frame has 1 to 16)" + kStopped1},
    };
    return cases;
}

class EarlyEndRun : public ::testing::TestWithParam<EarlyEnd> {};

// Unlike the bad-input table, this compares the whole of standard error, so a missing or
// superfluous note about stopping also fails.
TEST_P(EarlyEndRun, StopsWhatItSetMovingAndSaysSo) {
    const EarlyEnd &c = GetParam();
    const ProcessResult r = runPtzhost(c.arguments, c.input, kTimeoutMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(lines(r.out), c.out);
    EXPECT_EQ(r.err, "ptzhost: " + c.err + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, EarlyEndRun, ::testing::ValuesIn(earlyEnds()),
                         [](const auto &info) { return std::string(info.param.name); });

// --- Standard streams that fail -------------------------------------------

struct StreamCase {
    const char *name;
    std::vector<std::string> arguments;
    // What standard input and output are connected to when the child starts.
    Streams streams;
    std::string err;  // the one line, after "ptzhost: "
};

// The endings are the system's texts for ENOSPC and EBADF.
const std::string kFull = "cannot write to standard output: No space left on device";
const std::string kClosed = "cannot write to standard output: Bad file descriptor";

const std::vector<StreamCase> &streamCases() {
    // A switch sets nothing moving, so its failure is reported once. After a failed tap or move
    // the stop is tried as well and fails on the same output, so the message holds the reason
    // twice: first for the action, then for the stop.
    static const std::vector<StreamCase> cases = {
        {"DryLineIntoAFullOutput",
         {"exec", "switch-a", "on"},
         {Streams::kInputText, Streams::kOutputFull},
         kFull},
        // The press counts as moving although its frame was not printed.
        {"TapIntoAFullOutput",
         {"tap", "EAST", "0"},
         {Streams::kInputText, Streams::kOutputFull},
         kFull + "; the stop did not go out: " + kFull},
        {"MoveIntoAFullOutput",
         {"move", "8000", "0", "0"},
         {Streams::kInputText, Streams::kOutputFull},
         kFull + "; the stop did not go out: " + kFull},
        {"DryLineIntoAClosedOutput",
         {"exec", "switch-a", "on"},
         {Streams::kInputText, Streams::kOutputClosed},
         kClosed},
        {"InfoIntoAFullOutput", {"info"}, {Streams::kInputText, Streams::kOutputFull}, kFull},
        {"InfoIntoAClosedOutput", {"info"}, {Streams::kInputText, Streams::kOutputClosed}, kClosed},
        {"DecodeIntoAFullOutput",
         {"decode", "B1 01 01 82 45 02"},
         {Streams::kInputText, Streams::kOutputFull},
         kFull},
        {"HelpIntoAFullOutput", {"--help"}, {Streams::kInputText, Streams::kOutputFull}, kFull},
        {"ScriptFromAClosedInput",
         {"--script", "-"},
         {Streams::kInputClosed, Streams::kOutputPipe},
         "cannot read script -: Bad file descriptor"},
        {"ScriptFromADirectory",
         {"--script", "-"},
         {Streams::kInputDirectory, Streams::kOutputPipe},
         "cannot read script -: Is a directory"},
    };
    return cases;
}

class StreamRun : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamRun, FailsTheRunWithOneLine) {
    const StreamCase &c = GetParam();
    // The streams are the last parameter, so the program has to be named here although it is the
    // usual one.
    const ProcessResult r = runPtzhost(c.arguments, "", kTimeoutMs, PTZHOST_BINARY, c.streams);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ptzhost: " + c.err + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, StreamRun, ::testing::ValuesIn(streamCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// There is no --count and no signal; only the failed print can end this monitor before the
// timeout. The message says nothing about stopping, as the monitor has set nothing moving.
TEST(StreamRun, MonitorIntoAFullOutputEndsAtTheFirstFrame) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"monitor", "--line", pty.name()}, "", PTZHOST_BINARY,
                           {Streams::kInputText, Streams::kOutputFull});
    pty.write({0xB1, 0x01, 0x01, 0x82, 0x45, 0x2A});
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(beyondPtyWarning(r.err), "ptzhost: " + kFull + "\n");
}

// Opening a FIFO for reading normally blocks until some process opens it for writing, and here
// none does. ptzhost must therefore look at the kind of file before it tries to load it, or the
// run would hang until the timeout.
TEST(BadInputRun, DriverThatIsAFifoIsRefusedWithoutWaiting) {
    const std::string fifo = tempPath("driver.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const ProcessResult r = runPtzhost({"--driver", fifo, "info"}, "", kTimeoutMs);
    std::remove(fifo.c_str());
    ASSERT_FALSE(r.timedOut) << "the loader never sees the FIFO";
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ptzhost: cannot load driver '" + fifo + "': not a regular file\n");
}

// --- Signals and hang-ups on a serial line --------------------------------

using Clock = std::chrono::steady_clock;

// The same two frames as kPanEast and kPanStop, as they appear on the line.
const Bytes kPanEastBytes = {0xB1, 0x01, 0x01, 0x83, 0x45, 0x00, 0x16};
const Bytes kPanStopBytes = {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02};

struct SignalCase {
    const char *name;
    std::vector<std::string> actions;  // after --line DEVICE
    Bytes before;                      // what goes out before the signal
    int signal;                        // 0: the test closes its end of standard output
    // Empty when nothing is moving at the time of the signal.
    Bytes stop;                        // what goes out after it
    // 128 plus the signal number: SIGHUP 1 gives 129, SIGINT 2 gives 130, SIGPIPE 13 gives 141 and
    // SIGTERM 15 gives 143.
    int exitCode;
    std::string err;  // the one line, after "ptzhost: "
};

const std::vector<SignalCase> &signalCases() {
    // The moves that follow a wait of 5000 ms would send the same stop frame by themselves. Only
    // the time at which the stop arrives tells whether it came from the signal or from the run
    // going on as if nothing had happened.
    static const std::vector<SignalCase> cases = {
        {"SigintDuringAWait",
         {"move", "8000", "0", "0", "wait", "5000", "move", "0", "0", "0"},
         kPanEastBytes,
         SIGINT,
         kPanStopBytes,
         130,
         "ended by SIGINT" + kStopped1},
        {"SigtermDuringAWait",
         {"move", "8000", "0", "0", "wait", "5000", "move", "0", "0", "0"},
         kPanEastBytes,
         SIGTERM,
         kPanStopBytes,
         143,
         "ended by SIGTERM" + kStopped1},
        {"SighupDuringAWait",
         {"move", "8000", "0", "0", "wait", "5000", "move", "0", "0", "0"},
         kPanEastBytes,
         SIGHUP,
         kPanStopBytes,
         129,
         "ended by SIGHUP" + kStopped1},
        {"SigtermDuringATap",
         {"tap", "EAST", "5000"},
         kPanEastBytes,
         SIGTERM,
         kPanStopBytes,
         143,
         "ended by SIGTERM" + kStopped1},
        {"SigintWithNothingMoving",
         {"exec", "switch-a", "on", "wait", "5000"},
         {0xB1, 0x01, 0x01, 0x82, 0x45, 0x1F},
         SIGINT,
         {},
         130,
         "ended by SIGINT"},
        {"OutputReaderGoneDuringAWait",
         {"move", "8000", "0", "0", "wait", "5000", "move", "0", "0", "0"},
         kPanEastBytes,
         0,
         kPanStopBytes,
         141,
         "ended by SIGPIPE: standard output was closed during a wait" + kStopped1},
    };
    return cases;
}

class SignalRun : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalRun, EndsTheWaitAtOnceAndStopsFirst) {
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer a signal sent to the child is now and then never
    // seen by it, which no run outside this test process shows; the other
    // builds and the memory checkers run these cases.
    GTEST_SKIP() << "signal timing is not checked under ThreadSanitizer";
#endif
    const SignalCase &c = GetParam();
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    std::vector<std::string> arguments = {"--line", pty.name()};
    arguments.insert(arguments.end(), c.actions.begin(), c.actions.end());
    PtzhostProcess process(arguments);
    // The signal may be sent only after these bytes have arrived, as they show that the movement
    // has begun and the run is at its wait or about to enter it.
    ASSERT_EQ(pty.read(c.before.size(), kTimeoutMs), c.before);
    // No signal has the number 0, so it is free to mark the row that closes the reading end
    // instead.
    if (c.signal == 0)
        process.closeOutput();
    else
        process.sendSignal(c.signal);
    const auto sent = Clock::now();
    // With nothing moving this asks for zero bytes, and the check for a further byte below does
    // the work.
    const Bytes stop = pty.read(c.stop.size(), kTimeoutMs);
    const auto stopped = Clock::now();
    const ProcessResult r = process.finish(kTimeoutMs);
    const auto ended = Clock::now();
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(stop, c.stop);
    EXPECT_TRUE(pty.read(1, 50).empty()) << "the stop and nothing else";
    // The limit lies below the 5000 ms of the wait, so a stop sent when the wait had run out would
    // be late, and it still leaves a slow machine four seconds.
    EXPECT_LT(stopped - sent, std::chrono::milliseconds(4000)) << "the stop came before the wait was out";
    EXPECT_LT(ended - sent, std::chrono::milliseconds(4000)) << "the wait of 5000 ms ended early";
    EXPECT_EQ(r.exitCode, c.exitCode);
    std::string err = beyondPtyWarning(r.err);
    if (c.signal == 0) {
        // The reader may go before ptzhost has printed the frame it just
        // put on the line (a slow machine, an emulator): the print then
        // finds it gone, which ends the run the same way.
        const std::string printing = "cannot write to standard output: Broken pipe";
        const std::string waiting = "standard output was closed during a wait";
        // Puts the text for a wait in place of the text for a print, so that either outcome meets
        // the one message in the table. The words around it are the same in both.
        if (const std::size_t at = err.find(printing); at != std::string::npos)
            err.replace(at, printing.size(), waiting);
    }
    EXPECT_EQ(err, "ptzhost: " + c.err + "\n");
}

INSTANTIATE_TEST_SUITE_P(Table, SignalRun, ::testing::ValuesIn(signalCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// With --quiet no frame is printed, so a closed output must not end the run. The stop read here is
// the tap's own, sent after its 300 ms, and the exit code is 0.
TEST(SignalRun, QuietRunPaysNoHeedToItsOutputReader) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"--line", pty.name(), "--quiet", "tap", "EAST", "300"});
    ASSERT_EQ(pty.read(kPanEastBytes.size(), kTimeoutMs), kPanEastBytes);
    process.closeOutput();
    EXPECT_EQ(pty.read(kPanStopBytes.size(), kTimeoutMs), kPanStopBytes);
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(beyondPtyWarning(r.err), "");
}

TEST(SignalRun, PrintsTheStopAfterTheFramesBeforeIt) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"--line", pty.name(), "move", "8000", "0", "0", "wait", "5000"});
    ASSERT_EQ(pty.read(kPanEastBytes.size(), kTimeoutMs), kPanEastBytes);
    // The frame is on the line before it is printed, so having read it from the line is not
    // enough. Waiting for the text makes sure that the first of the two expected lines is out
    // before the interrupt.
    ASSERT_TRUE(process.waitForOutput(kPanEast + "\n", kTimeoutMs));
    process.interrupt();
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_EQ(r.exitCode, 130);
    EXPECT_EQ(lines(r.out), (std::vector<std::string>{kPanEast, kPanStop}));
    // Read after the child has ended; the bytes it wrote are still waiting on the test's side of
    // the pair.
    EXPECT_EQ(pty.read(kPanStopBytes.size(), kTimeoutMs), kPanStopBytes);
}

TEST(SignalRun, ScriptOnInputWaitingForItsNextLineEndsAtOnce) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    // The input stays open after its one line, so ptzhost waits for a second. With the input
    // closed, the script would simply end and there would be nothing to interrupt.
    PtzhostProcess process({"--line", pty.name(), "--quiet", "--script", "-"}, "move 8000 0 0\n",
                           PTZHOST_BINARY, {Streams::kInputKeptOpen, Streams::kOutputPipe});
    ASSERT_EQ(pty.read(kPanEastBytes.size(), kTimeoutMs), kPanEastBytes);
    process.sendSignal(SIGTERM);
    EXPECT_EQ(pty.read(kPanStopBytes.size(), kTimeoutMs), kPanStopBytes);
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut) << "the read of standard input ends on the signal";
    EXPECT_EQ(r.exitCode, 143);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(beyondPtyWarning(r.err), "ptzhost: ended by SIGTERM" + kStopped1 + "\n");
}

// The same early end as on the dry line, checked here by the bytes that reach the device.
TEST(SignalRun, RefusedExecOnALineSendsTheStop) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const ProcessResult r = runPtzhost(
        {"--line", pty.name(), "--quiet", "move", "8000", "0", "0", "exec", "21", "0"}, "", kTimeoutMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(beyondPtyWarning(r.err),
              "ptzhost: exec 21 0: the driver refused it: -1, unrecognised command" + kStopped1 + "\n");
    // Pan and stop must arrive as one unbroken sequence, which the read below compares in one go.
    Bytes expected = kPanEastBytes;
    expected.insert(expected.end(), kPanStopBytes.begin(), kPanStopBytes.end());
    EXPECT_EQ(pty.read(expected.size(), kTimeoutMs), expected);
    EXPECT_TRUE(pty.read(1, 50).empty());
}

// The preset stands after a valid move, but all actions are checked before the first is sent, so
// not even the move reaches the line.
TEST(SignalRun, PresetOutOfRangeOnALineSendsNothing) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const ProcessResult r = runPtzhost(
        {"--line", pty.name(), "move", "8000", "0", "0", "exec", "preset1", "100"}, "", kTimeoutMs);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(pty.read(1, 50).empty());
}

// The bad frame is refused whole: none of its bytes may reach the line ahead of the stop, which
// this stub delivers in good order.
TEST(SignalRun, MisbehavingDriverWritesNothingOfItsBadFrame) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    const ProcessResult r =
        runPtzhost({"--line", pty.name(), "--driver", PTZHOST_STUB_HUGE_FRAME, "move", "8000", "0", "0"}, "",
                   kTimeoutMs);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(beyondPtyWarning(r.err),
              "ptzhost: the driver handed over a frame of 100000000 bytes (a frame has 1 to 16)" + kStopped1 +
                  "\n");
    EXPECT_EQ(pty.read(kPanStopBytes.size(), kTimeoutMs), kPanStopBytes);
    EXPECT_TRUE(pty.read(1, 50).empty()) << "the stop and nothing else";
}

// Once the other side has gone, even the stop cannot be delivered. The run must report both, and
// with code 1, since no signal ended it.
TEST(SignalRun, LineClosedByItsOtherSideFailsTheRun) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process(
        {"--line", pty.name(), "move", "8000", "0", "0", "wait", "200", "move", "0", "0", "0"});
    ASSERT_EQ(pty.read(kPanEastBytes.size(), kTimeoutMs), kPanEastBytes);
    // Closing the test's side hangs up the device that ptzhost has open. It comes after the pan
    // frame has been read, so the hang-up falls into the run and not into the opening of the line.
    pty.closeMaster();
    const ProcessResult r = process.finish(kTimeoutMs);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1);
    ASSERT_EQ(lines(beyondPtyWarning(r.err)).size(), 1u) << r.err;
    // The line is seen gone during the wait; the stop is not written into
    // it, and did not go out for that reason.
    EXPECT_EQ(beyondPtyWarning(r.err), "ptzhost: " + pty.name() +
                                           " is gone: it hung up; the stop did not go out: " + pty.name() +
                                           " is gone: it hung up\n");
}

// --- A driver that announces buttons far apart ----------------------------

TEST(InfoRun, PanelGridStaysSmallWhateverThePositions) {
    // The stub announces buttons at positions far apart. A grid drawn to the farthest of them
    // would grow without measure, so its size is capped and the rest is only counted.
    const ProcessResult r = runPtzhost({"--driver", PTZHOST_STUB_FAR_BUTTONS, "info"}, "", kTimeoutMs);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> out = lines(r.out);
    EXPECT_LT(out.size(), 40u);
    // back() on an empty list is undefined, so this has to stop the test first.
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "  (3 elements lie beyond 24 rows or 16 columns: left off the grid)");
    // NEAR is padded to the width of RIGHT, and the line ends before and after show that the two
    // stand alone in their row.
    EXPECT_NE(r.out.find("\n  [NEAR ]         [RIGHT]\n"), std::string::npos) << r.out;
}

// Without --count the monitor runs until it is told to stop; the test checks that SIGTERM does so
// within the time limit. The wait for the decoded frame keeps the signal from arriving while
// ptzhost is still starting.
TEST(MonitorRun, EndsOnSigterm) {
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ok());
    PtzhostProcess process({"monitor", "--line", pty.name()});
    pty.write({0xB1, 0x01, 0x01, 0x82, 0x45, 0x2A});
    ASSERT_TRUE(process.waitForOutput("close menu\n", kTimeoutMs));
    process.sendSignal(SIGTERM);
    const ProcessResult r = process.finish(kTimeoutMs);
    EXPECT_FALSE(r.timedOut);
}

}  // namespace
}  // namespace jvc_test
