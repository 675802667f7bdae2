// Where the frames a driver hands over go: printed (the dry line), or
// written to a serial line and printed unless quiet.
#ifndef JVC_PTZHOST_FRAME_OUTPUT_H
#define JVC_PTZHOST_FRAME_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace jvc::ptzhost {

class SerialLine;

class FrameOutput {
public:
    // line: null for the dry line. quiet: print nothing (only on a line).
    FrameOutput(std::ostream &out, SerialLine *line, bool quiet)
        : out_(out), line_(line), quiet_(quiet && line != nullptr) {}

    // Sends one frame; throws HostError when the line fails.
    void frame(const std::uint8_t *bytes, std::size_t length);

private:
    std::ostream &out_;
    SerialLine *line_;
    bool quiet_;
};

}  // namespace jvc::ptzhost

#endif
