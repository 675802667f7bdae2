/*
 * Puts stream buffers over plain descriptors so that failures arrive as exceptions with a reason.
 * Output gathers in a block that goes out when it is full or flushed, and a first failure is
 * remembered and thrown again on later flushes. Script input is read a block at a time, on demand.
 */
#include "host_streams.h"

#include <cstring>
#include <iostream>

#include "errors.h"
#include "platform.h"
#include "user_text.h"

namespace jvc::ptzhost {

OutputBuffer::OutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }

OutputBuffer::~OutputBuffer() {
    // What is left at the end goes out if it can; a failure here has no one
    // left to tell.
    try {
        flushBuffer();
    } catch (...) {
    }
}

void OutputBuffer::flushBuffer() {
    const std::size_t length = static_cast<std::size_t>(pptr() - pbase());
    // Emptied before the write, so a block that fails is dropped and not sent again. The bytes
    // stay in buffer_ for the write below.
    setp(buffer_, buffer_ + sizeof buffer_);
    if (!failed_ && length > 0 && !platform::writeOutput(fd_, buffer_, length, error_, brokenPipe_))
        failed_ = true;
    // Also reached with nothing to write, so a flush after a failure still reports it.
    if (failed_) throw OutputError("cannot write to standard output: " + error_, brokenPipe_);
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c) {
    flushBuffer();
    // The flush has made room for the character that did not fit; an end-of-file value asks for
    // the flush alone.
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
    }
    return traits_type::not_eof(c);
}

std::streamsize OutputBuffer::xsputn(const char *bytes, std::streamsize count) {
    std::streamsize done = 0;
    while (done < count) {
        if (pptr() == epptr()) flushBuffer();
        const std::streamsize room = epptr() - pptr();
        const std::streamsize part = count - done < room ? count - done : room;
        std::memcpy(pptr(), bytes + done, static_cast<std::size_t>(part));
        // A part is at most 4096 bytes, so it fits the int that pbump takes.
        pbump(static_cast<int>(part));
        done += part;
    }
    return done;
}

int OutputBuffer::sync() {
    flushBuffer();
    return 0;
}

StandardOutput::StandardOutput()
    : buffer_(1), previous_(std::cout.rdbuf(&buffer_)), previousTie_(std::cerr.tie(nullptr)) {
    std::cout.clear();
    // With badbit in the mask, std::cout passes on the exception of the buffer instead of
    // swallowing it.
    std::cout.exceptions(std::ios::badbit);
}

StandardOutput::~StandardOutput() {
    // Turned off first, as an exception leaving a destructor would end the program.
    std::cout.exceptions(std::ios::goodbit);
    flushQuietly();
    // std::cout must let go of buffer_ before that member is destroyed.
    std::cout.rdbuf(previous_);
    std::cout.clear();
    std::cerr.tie(previousTie_);
}

void StandardOutput::rearm() { std::cout.clear(); }

void StandardOutput::flushQuietly() {
    try {
        rearm();
        std::cout.flush();
    } catch (...) {
    }
    // A failed flush leaves std::cout bad; cleared, it lets later writes reach the buffer.
    std::cout.clear();
}

namespace {

int openScript(const std::string &name) {
    if (name == "-") return 0;
    // A FIFO is a fair script (a shell's <(...)); a directory or a device
    // shows what it is at the first read.
    std::string reason;
    const int fd = platform::openForReading(name, reason);
    if (fd < 0) throw HostError("cannot open script " + escaped(name) + ": " + reason);
    return fd;
}

}  // namespace

ScriptInput::ScriptInput(const std::string &name)
    : fd_(openScript(name)), owned_(name != "-"), buffer_(fd_, name), stream_(&buffer_) {
    stream_.exceptions(std::ios::badbit);
}

ScriptInput::~ScriptInput() {
    // Standard input was not opened here and stays open.
    if (owned_) platform::closeFile(fd_);
}

ScriptInput::Buffer::int_type ScriptInput::Buffer::underflow() {
    std::string error;
    const std::ptrdiff_t n = platform::readInput(fd_, buffer_, sizeof buffer_, error);
    if (n == platform::kReadFailed) throw HostError("cannot read script " + escaped(name_) + ": " + error);
    // A signal ends the input here; the run loop sees the signal next.
    if (n <= 0) return traits_type::eof();
    setg(buffer_, buffer_, buffer_ + n);
    // The conversion keeps a byte FF distinct from the end-of-file value.
    return traits_type::to_int_type(buffer_[0]);
}

}  // namespace jvc::ptzhost
