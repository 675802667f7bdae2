/*
 * Forks and executes a program with its standard streams redirected, then collects what it prints
 * and how it ends. The constructor sets up the pipes and starts the child. The waiting methods and
 * finish() all advance through pump(), which appends to the two text buffers they share. A
 * descriptor or process id of -1 means closed or already reaped, and that is how the destructor
 * knows what is left to clean up. finish() reaps the child, so it comes last and once.
 */
#include "child_process.h"

#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace jvc_test {

namespace {

// Close-on-exec keeps the original pipe ends out of the executed program; only the dup2 copies on
// 0, 1 and 2 survive. Otherwise the child would hold a write end of its own input and never see
// its end.
void makePipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

}  // namespace

// In a cross build the tests themselves run under an emulator, and the
// build host's kernel cannot start the target's ptzhost by itself: the
// child goes through the same emulator (its words, separated by spaces).
#ifndef PTZHOST_EMULATOR
#  define PTZHOST_EMULATOR ""
#endif

std::vector<std::string> emulatorWords() {
    std::vector<std::string> words;
    std::string word;
    // The extra space at the end flushes the last word: "run -L /lib" gives three words, and an
    // empty definition gives none. Runs of spaces add no empty words.
    for (const char c : std::string(PTZHOST_EMULATOR) + ' ') {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

PtzhostProcess::PtzhostProcess(const std::vector<std::string> &arguments, const std::string &input,
                               const std::string &binary, Streams streams,
                               const std::vector<std::pair<std::string, std::string>> &environment) {
    int in[2], out[2], err[2];
    makePipe(in);
    makePipe(out);
    makePipe(err);
    int other[2] = {-1, -1};  // standard output when it is not the usual pipe
    if (streams.output == Streams::kOutputUnread || streams.output == Streams::kOutputReaderGone) {
        makePipe(other);
        // With the smaller capacity a child that prints more than a little soon blocks in write.
        if (streams.output == Streams::kOutputUnread) fcntl(other[0], F_SETPIPE_SZ, 4096);
        if (streams.output == Streams::kOutputReaderGone) {
            // Closed before the fork, so that the child inherits no read end either and its first
            // write already finds no reader.
            close(other[0]);
            other[0] = -1;
        }
    }

    std::vector<std::string> words = emulatorWords();
    words.push_back(binary);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // argv points into the strings of words, so words must not change from here to the exec.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child starts as a shell would start it: no signal blocked or
        // ignored that this test process (or its runtime) had.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // An ignored signal stays ignored across exec, so SIGPIPE for one has to be put back by
        // hand.
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) std::signal(signal, SIG_DFL);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (streams.input == Streams::kInputClosed) close(0);
        if (streams.input == Streams::kInputDirectory) {
            const int directory = open("/", O_RDONLY | O_DIRECTORY);
            dup2(directory, 0);
        }
        if (streams.output == Streams::kOutputClosed) close(1);
        // Replaces the usual pipe on descriptor 1. After the exec nobody holds that pipe's write
        // end, so out_ reads as ended at once and the collected output stays empty.
        if (other[1] >= 0) dup2(other[1], 1);
        if (streams.output == Streams::kOutputFull) {
            const int full = open("/dev/full", O_WRONLY);
            dup2(full, 1);
        }
        // Set after the fork, so the test process keeps its own environment.
        for (const auto &[name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execv(words[0].c_str(), argv.data());
        // Reached only when the exec fails; 127 is the shell's code for a command not found. _exit
        // skips the exit handlers and stdio buffers copied from the test process.
        _exit(127);
    }
    // The parent drops the child's ends: while it held a write end itself, reading out_ or err_
    // would never report the end.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (other[1] >= 0) close(other[1]);
    unread_ = other[0];
    // The input is small (a script at most): it fits the pipe at once.
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = write(in[1], input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    // Closing the write end is what gives the child end of file after the text; kept open, a
    // further read blocks instead.
    if (streams.input == Streams::kInputKeptOpen)
        in_ = in[1];
    else
        close(in[1]);
    out_ = out[0];
    err_ = err[0];
}

PtzhostProcess::~PtzhostProcess() {
    // After finish() the id is -1, so a number the system may have reused is not signalled.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
    if (unread_ >= 0) close(unread_);
}

// A true result does not mean that anything was read: a timeout or an interrupted poll returns
// true as well, and callers check their own deadline. Both streams are drained whichever one is
// awaited, so the child does not stall on a full pipe.
bool PtzhostProcess::pump(int timeoutMs) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (out_ < 0 && err_ < 0) return false;
    const int ready = poll(fds, 2, timeoutMs);
    if (ready <= 0) return true;
    int *ends[2] = {&out_, &err_};
    std::string *texts[2] = {&outText_, &errText_};
    for (int i = 0; i < 2; ++i) {
        // poll ignores negative descriptors, so a stream that has ended may stay in the array. A
        // hangup also sets revents, and the read then returns the remaining data or 0.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            texts[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            // End of file or a real error ends the stream; an interrupted read leaves it open for
            // the next call.
            close(*ends[i]);
            *ends[i] = -1;
        }
    }
    return out_ >= 0 || err_ >= 0;
}

namespace {

// Truncates to whole milliseconds: 0.9 ms left gives 0, which callers take as time up. Past the
// deadline the result is negative.
long millisecondsUntil(std::chrono::steady_clock::time_point deadline) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count());
}

}  // namespace

bool PtzhostProcess::waitForOutput(const std::string &text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (outText_.find(text) == std::string::npos) {
        const long left = millisecondsUntil(deadline);
        // Searched once more because the last pump() may have added the text and closed the
        // streams in the same call.
        if (left <= 0 || !pump(static_cast<int>(left))) return outText_.find(text) != std::string::npos;
    }
    return true;
}

bool PtzhostProcess::waitForError(const std::regex &pattern, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!std::regex_search(errText_, pattern)) {
        const long left = millisecondsUntil(deadline);
        if (left <= 0 || !pump(static_cast<int>(left))) return std::regex_search(errText_, pattern);
    }
    return true;
}

void PtzhostProcess::interrupt() {
    if (pid_ > 0) kill(pid_, SIGINT);
}

void PtzhostProcess::sendSignal(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

// pump() then goes on with standard error alone; text already collected stays.
void PtzhostProcess::closeOutput() {
    if (out_ >= 0) close(out_);
    out_ = -1;
}

ProcessResult PtzhostProcess::finish(int timeoutMs) {
    ProcessResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const long left = millisecondsUntil(deadline);
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        if (!pump(static_cast<int>(left))) break;
    }
    // Without the kill, the waitpid below would wait for a child that is still running.
    if (result.timedOut) kill(pid_, SIGKILL);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (in_ >= 0) close(in_);
    in_ = -1;
    // A child that exits with 3 gives 3; one ended by a signal keeps the default -1.
    if (!result.timedOut && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = outText_;
    result.err = errText_;
    return result;
}

ProcessResult runPtzhost(const std::vector<std::string> &arguments, const std::string &input, int timeoutMs,
                         const std::string &binary, Streams streams) {
    PtzhostProcess process(arguments, input, binary, streams);
    return process.finish(timeoutMs);
}

// A final newline starts no further line, but empty lines between count: "a\n\nb\n" gives "a", ""
// and "b", and an empty text gives none.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            result.push_back(text.substr(start));
            break;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

}  // namespace jvc_test
