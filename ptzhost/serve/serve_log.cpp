/*
 * Cuts what is written to the log stream into lines and hands each to the target with a time and a
 * tag in front. Characters gather in pending_ until a line end comes; then stamp, tagged text and
 * line end go out in a single sputn. No put area is set, so characters arrive through overflow()
 * or xsputn().
 */
#include "serve_log.h"

#include <chrono>
#include <cstdlib>

#include "json_lines.h"

namespace jvc::ptzhost::serve {

namespace {

constexpr const char *kTag = "serve: ";
constexpr const char *kError = "ptzhost: ";

// A text shorter than head compares unequal, so it needs no length check.
bool startsWith(const std::string &text, const std::string &head) { return text.compare(0, head.size(), head) == 0; }

}  // namespace

std::string withServeTag(const std::string &line) {
    if (startsWith(line, kTag)) return line;
    if (startsWith(line, kError)) {
        const std::string rest = line.substr(std::string(kError).size());
        return startsWith(rest, kTag) ? line : kError + std::string(kTag) + rest;
    }
    return kTag + line;
}

ServeLogBuffer::ServeLogBuffer(std::streambuf &target, Stamp stamp) : target_(target), stamp_(std::move(stamp)) {}

// target_ is still written to here, so it must outlive this buffer.
ServeLogBuffer::~ServeLogBuffer() {
    if (!pending_.empty()) lineEnded();
    target_.pubsync();
}

ServeLogBuffer::int_type ServeLogBuffer::overflow(int_type c) {
    // eof means there is no character to store; not_eof() returns a value that counts as success.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    if (ch == '\n')
        lineEnded();
    else
        pending_ += ch;
    return c;
}

std::streamsize ServeLogBuffer::xsputn(const char *bytes, std::streamsize count) {
    for (std::streamsize i = 0; i < count; ++i) overflow(traits_type::to_int_type(bytes[i]));
    return count;
}

int ServeLogBuffer::sync() { return target_.pubsync(); }

void ServeLogBuffer::lineEnded() {
    // The stamp is taken when the line ends, not when its first character came.
    std::string line = stamp_ ? stamp_() + " " : std::string();
    line += withServeTag(pending_);
    line += '\n';
    pending_.clear();
    target_.sputn(line.data(), static_cast<std::streamsize>(line.size()));
}

bool logsToJournal() {
    const char *journal = std::getenv("JOURNAL_STREAM");
    return journal != nullptr && *journal != '\0';
}

ServeLog::ServeLog(std::ostream &standardError)
    : ServeLog(standardError, logsToJournal() ? ServeLogBuffer::Stamp()
                                              : [] { return localTimestamp(std::chrono::system_clock::now()); }) {}

ServeLog::ServeLog(std::ostream &standardError, ServeLogBuffer::Stamp stamp)
    : buffer_(*standardError.rdbuf(), std::move(stamp)), stream_(&buffer_) {}

}  // namespace jvc::ptzhost::serve
