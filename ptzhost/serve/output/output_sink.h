// serve's standard output, where the frames are printed: the dry line's,
// and a line's with --frames. Whatever its reader does, printing never
// holds the event loop and never ends the run, so the replies, the lease
// and disconnect stops and SIGTERM go on as if nothing were printed.
// Whole lines are kept (BoundedOutput, at most kCapacity bytes) and
// written as the output takes them (OutputWriter, without waiting); what
// does not fit is dropped and told on serve's log, and a reader that has
// gone is told once, then nothing more is printed.
#ifndef JVC_PTZHOST_SERVE_OUTPUT_OUTPUT_SINK_H
#define JVC_PTZHOST_SERVE_OUTPUT_OUTPUT_SINK_H

#include <ostream>
#include <streambuf>
#include <string>

#include "bounded_output.h"
#include "output_writer.h"

namespace jvc::ptzhost::serve {

class OutputSink final : public std::streambuf {
public:
    // About 400 frame lines: seconds of a busy line.
    static constexpr std::size_t kCapacity = 16 * 1024;
    // At the end of the run, the longest wait for the output to take what
    // is left.
    static constexpr int kFinishMs = 200;

    // fd: standard output's descriptor; log: serve's log.
    OutputSink(boost::asio::io_context &io, int fd, std::ostream &log, std::size_t capacity = kCapacity);
    ~OutputSink() override;
    OutputSink(const OutputSink &) = delete;
    OutputSink &operator=(const OutputSink &) = delete;

    // The end of the run: what is left goes out if it can within kFinishMs,
    // the drops are told, the descriptor is put back as it was.
    void finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *bytes, std::streamsize count) override;
    int sync() override { return 0; }

private:
    void lineEnded();
    void send();
    void tell();

    OutputWriter writer_;
    BoundedOutput queue_;
    std::ostream &log_;
    std::string line_;
    bool finished_ = false;
};

}  // namespace jvc::ptzhost::serve

#endif
