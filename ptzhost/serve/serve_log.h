// serve's log on standard error: every line led by the local time to the
// millisecond (as the monitor's --timestamp writes it) and by "serve: ",
// whoever wrote it (the camera core, a front-end, the line). Under systemd
// the journal stamps each line itself, so the time is left out there.
#ifndef JVC_PTZHOST_SERVE_SERVE_LOG_H
#define JVC_PTZHOST_SERVE_SERVE_LOG_H

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>

namespace jvc::ptzhost::serve {

// A line with serve's tag at its head: kept as it is when it starts with
// "serve: ", or with "ptzhost: serve: " (serve's errors); "serve: " goes
// after a leading "ptzhost: " of the layers below (warnings of the line),
// and before anything else.
//   "line back"                    -> "serve: line back"
//   "ptzhost: warning: /dev/x ..." -> "ptzhost: serve: warning: /dev/x ..."
std::string withServeTag(const std::string &line);

// Passes whole lines on to a target buffer, each with the stamp (when
// there is one) and a space before it, and serve's tag (withServeTag). A
// line goes out when its end is written; a flush before that keeps the
// part until it is complete, so lines of one writer never interleave with
// another's. What is left at the end goes out with a line end.
class ServeLogBuffer final : public std::streambuf {
public:
    using Stamp = std::function<std::string()>;

    ServeLogBuffer(std::streambuf &target, Stamp stamp);
    ~ServeLogBuffer() override;
    ServeLogBuffer(const ServeLogBuffer &) = delete;
    ServeLogBuffer &operator=(const ServeLogBuffer &) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *bytes, std::streamsize count) override;
    int sync() override;

private:
    void lineEnded();

    std::streambuf &target_;
    Stamp stamp_;
    std::string pending_;
};

// Whether standard error goes to the systemd journal (JOURNAL_STREAM is
// set), which keeps its own time for each line.
bool logsToJournal();

// serve's log: a ServeLogBuffer around standard error's buffer, with the
// local time unless logsToJournal().
class ServeLog {
public:
    explicit ServeLog(std::ostream &standardError);
    ServeLog(std::ostream &standardError, ServeLogBuffer::Stamp stamp);

    std::ostream &stream() { return stream_; }

private:
    ServeLogBuffer buffer_;
    std::ostream stream_;
};

}  // namespace jvc::ptzhost::serve

#endif
