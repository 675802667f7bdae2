// The one child-process helper of the C++ tests: runs the built ptzhost (or
// ptzhost serve, or another program) as a child process, with standard
// input given and standard output and error caught, never for longer than
// a time limit, and ends it by its process id.
#ifndef JVC_PTZHOST_TESTING_CHILD_PROCESS_H
#define JVC_PTZHOST_TESTING_CHILD_PROCESS_H

#include <sys/types.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace jvc_test {

// The words of the emulator a cross build runs its programs through (none
// in a native build): they go in front of the program to start.
std::vector<std::string> emulatorWords();

struct ProcessResult {
    int exitCode = -1;  // -1 when killed or not exited normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

// What the child's standard streams are, apart from the usual pipes.
struct Streams {
    // kInputKeptOpen: the text, and then the pipe stays open, as a
    // terminal's that nobody types on, until the process ends.
    enum Input { kInputText, kInputClosed, kInputDirectory, kInputKeptOpen } input = kInputText;
    // kOutputUnread: a pipe of one page that the test holds open and never
    // reads, as a pager nobody scrolls. kOutputReaderGone: a pipe whose
    // reader has gone before the program starts (`| head -n 0`).
    enum Output { kOutputPipe, kOutputFull, kOutputClosed, kOutputUnread, kOutputReaderGone } output = kOutputPipe;
};

// A ptzhost that runs while the test talks to it through a pseudo-terminal.
class PtzhostProcess {
public:
    // binary: the program to run, the built ptzhost unless another is named.
    // environment: variables set for the child alone (JOURNAL_STREAM).
    explicit PtzhostProcess(const std::vector<std::string> &arguments, const std::string &input = "",
                            const std::string &binary = PTZHOST_BINARY, Streams streams = {},
                            const std::vector<std::pair<std::string, std::string>> &environment = {});
    ~PtzhostProcess();
    PtzhostProcess(const PtzhostProcess &) = delete;
    PtzhostProcess &operator=(const PtzhostProcess &) = delete;

    // Reads standard output until it holds text or timeoutMs have passed;
    // whether it does.
    bool waitForOutput(const std::string &text, int timeoutMs);

    // Reads standard error until the pattern is found in it or timeoutMs
    // have passed; whether it is.
    bool waitForError(const std::regex &pattern, int timeoutMs);

    // What the program has printed so far.
    const std::string &outputText() const { return outText_; }
    const std::string &errorText() const { return errText_; }

    // Sends SIGINT, as Ctrl-C does.
    void interrupt();

    // Sends a signal to the process, by its id.
    void sendSignal(int signal);

    // Closes the test's end of standard output, as a reader that goes away
    // (head -c 1) does.
    void closeOutput();

    // Waits for the exit, reading its output, at most timeoutMs; kills it
    // when the time is up.
    ProcessResult finish(int timeoutMs);

private:
    // Reads what is there on the two pipes, waiting at most timeoutMs;
    // false once both have ended.
    bool pump(int timeoutMs);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    int unread_ = -1;  // kOutputUnread: the end nobody reads
    std::string outText_;
    std::string errText_;
};

// Runs ptzhost (or another binary) with these arguments to its end.
ProcessResult runPtzhost(const std::vector<std::string> &arguments, const std::string &input = "",
                         int timeoutMs = 10000, const std::string &binary = PTZHOST_BINARY,
                         Streams streams = {});

// The lines of a text, each without its newline.
std::vector<std::string> lines(const std::string &text);

}  // namespace jvc_test

#endif
