// What serve has printed on standard output and not yet written: whole
// lines, at most a fixed number of bytes of them. A line that does not fit
// is dropped, never cut, and the drops are told once for each time the
// reader fell behind: when it falls behind, and how much was lost when it
// has taken everything again (or at the end of the run). A reader that has
// gone takes nothing more, and that is told once. No clock, no descriptor:
// the writer of standard output (output_sink.h) says what went out.
#ifndef JVC_PTZHOST_SERVE_OUTPUT_BOUNDED_OUTPUT_H
#define JVC_PTZHOST_SERVE_OUTPUT_BOUNDED_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace jvc::ptzhost::serve {

class BoundedOutput {
public:
    explicit BoundedOutput(std::size_t capacity);

    // A whole line, its end included: kept when it fits beside what waits,
    // else dropped and counted. Ignored once the reader has gone.
    void offer(std::string_view line);

    // What waits to be written, oldest first.
    std::string_view waiting() const;

    // The first count bytes of waiting() went out.
    void wrote(std::size_t count);

    // Standard output takes nothing more (why: its reader has gone, or the
    // error): what waits is thrown away, later lines too, and nothing more
    // is counted.
    void readerGone(const std::string &why);
    bool gone() const { return gone_; }

    // The run ends: what still waits is lost with the dropped lines.
    void finish();

    // Bytes dropped over the whole run, what waited at the end included.
    std::uint64_t dropped() const { return dropped_; }

    // The lines to log since the last call, without their ends.
    std::vector<std::string> notices();

private:
    void caughtUp();

    std::size_t capacity_;
    std::string buffer_;
    std::size_t head_ = 0;  // where waiting() starts in buffer_
    bool behind_ = false;
    std::uint64_t droppedSinceBehind_ = 0;
    std::uint64_t dropped_ = 0;
    bool gone_ = false;
    bool finished_ = false;
    std::vector<std::string> notices_;
};

}  // namespace jvc::ptzhost::serve

#endif
