// Standard output and script input as streams that never fail in silence:
// a write that does not go out throws OutputError (standard output closed,
// full, or its reader gone), a read that fails throws HostError naming the
// script, and a signal ends a read as the end of the input.
#ifndef JVC_PTZHOST_HOST_STREAMS_H
#define JVC_PTZHOST_HOST_STREAMS_H

#include <istream>
#include <ostream>
#include <streambuf>
#include <string>

namespace jvc::ptzhost {

// Writes to a descriptor in blocks. Once a write has failed every later
// one fails the same way.
class OutputBuffer final : public std::streambuf {
public:
    explicit OutputBuffer(int fd);
    ~OutputBuffer() override;

    bool failed() const { return failed_; }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *bytes, std::streamsize count) override;
    int sync() override;

private:
    void flushBuffer();  // throws OutputError

    int fd_;
    char buffer_[4096];
    bool failed_ = false;
    bool brokenPipe_ = false;
    std::string error_;
};

// Puts std::cout on standard output through an OutputBuffer while it
// lives, with failures thrown, and puts it back at the end. Standard error
// is no longer tied to it: a message must get out when standard output
// cannot.
class StandardOutput {
public:
    StandardOutput();
    ~StandardOutput();
    StandardOutput(const StandardOutput &) = delete;
    StandardOutput &operator=(const StandardOutput &) = delete;

    // Whether a write to standard output has failed.
    bool failed() const { return buffer_.failed(); }

    // After a failure std::cout is bad and would throw a bare stream error
    // on the next write; this lets the next write reach the buffer again,
    // which fails with the reason.
    void rearm();

    // Sends what is buffered, ignoring a failure (it has been told, or
    // will be): for before a message on standard error.
    void flushQuietly();

private:
    OutputBuffer buffer_;
    std::streambuf *previous_;
    std::ostream *previousTie_;
};

// A script read from a descriptor: a file opened by name or standard
// input ("-"). Read failures throw HostError "cannot read script NAME".
class ScriptInput {
public:
    // Opens the file; "-" is standard input. Throws HostError when it does
    // not open.
    explicit ScriptInput(const std::string &name);
    ~ScriptInput();
    ScriptInput(const ScriptInput &) = delete;
    ScriptInput &operator=(const ScriptInput &) = delete;

    std::istream &stream() { return stream_; }

private:
    class Buffer final : public std::streambuf {
    public:
        Buffer(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}

    protected:
        int_type underflow() override;

    private:
        int fd_;
        std::string name_;
        char buffer_[4096];
    };

    int fd_;
    bool owned_;
    Buffer buffer_;
    std::istream stream_;
};

}  // namespace jvc::ptzhost

#endif
