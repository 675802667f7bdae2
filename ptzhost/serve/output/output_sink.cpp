/*
 * Gathers streamed characters into line_ and, at each newline, passes the line to queue_, writes
 * what the output accepts and logs the queue's notices. When the output is full, a callback on the
 * loop resumes the writing. finish() replaces that with a bounded wait, after which further lines
 * are discarded.
 */
#include "output_sink.h"

#include <chrono>

namespace jvc::ptzhost::serve {

OutputSink::OutputSink(boost::asio::io_context &io, int fd, std::ostream &log, std::size_t capacity)
    : writer_(io, fd), queue_(capacity), log_(log) {}

OutputSink::~OutputSink() { finish(); }

OutputSink::int_type OutputSink::overflow(int_type c) {
    // An eof argument carries no character; not_eof() returns a value that means success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    line_ += traits_type::to_char_type(c);
    if (line_.back() == '\n') lineEnded();
    return c;
}

std::streamsize OutputSink::xsputn(const char *bytes, std::streamsize count) {
    // to_int_type() keeps a 0xFF byte distinct from eof, so overflow() stores it.
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(bytes[i]));
    return count;
}

void OutputSink::lineEnded() {
    if (!finished_) {
        // Standard output closed from the start is told at the first frame
        // printed, not on a line whose frames are not printed.
        if (!writer_.unusable().empty()) queue_.readerGone(writer_.unusable());
        queue_.offer(line_);
        send();
        tell();
    }
    // Cleared after finish() too, so later printing cannot make line_ grow without end.
    line_.clear();
}

void OutputSink::send() {
    while (!queue_.gone() && !queue_.waiting().empty()) {
        const std::string_view waiting = queue_.waiting();
        const OutputWriter::Result result = writer_.write(waiting.data(), waiting.size());
        // Must come before readerGone(), since wrote() does nothing once the queue is gone. The
        // waiting view may dangle from here on.
        queue_.wrote(result.written);
        if (!result.failure.empty()) {
            queue_.readerGone(result.failure);
            return;
        }
        if (result.full) {
            writer_.whenWritable([this] {
                // The callback may still run after finish() has closed the writer.
                if (finished_) return;
                send();
                tell();
            });
            return;
        }
    }
}

void OutputSink::tell() {
    for (const std::string &notice : queue_.notices()) log_ << notice << std::endl;
}

void OutputSink::finish() {
    if (finished_) return;
    finished_ = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinishMs);
    while (!queue_.gone() && !queue_.waiting().empty()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // One deadline covers all rounds: if the first takes 150 of the 200 ms, the next waits at
        // most 50.
        if (left.count() <= 0 || !writer_.awaitWritable(static_cast<int>(left.count()))) break;
        const std::string_view waiting = queue_.waiting();
        const OutputWriter::Result result = writer_.write(waiting.data(), waiting.size());
        queue_.wrote(result.written);
        if (!result.failure.empty()) queue_.readerGone(result.failure);
    }
    // Comes before tell(), so that the notice of lost bytes still reaches the log.
    queue_.finish();
    writer_.close();
    tell();
}

}  // namespace jvc::ptzhost::serve
