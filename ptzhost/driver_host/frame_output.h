// Where the frames a driver hands over go: printed (the dry line), or
// written to a serial line and printed unless quiet.
#ifndef JVC_PTZHOST_FRAME_OUTPUT_H
#define JVC_PTZHOST_FRAME_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace jvc::ptzhost {

class Line;

class FrameOutput {
public:
    // line: null for the dry line. quiet: print nothing (only on a line).
    FrameOutput(std::ostream &out, Line *line, bool quiet)
        : out_(out), line_(line), quiet_(quiet && line != nullptr) {}

    // Sends one frame; throws HostError when the line fails.
    void frame(const std::uint8_t *bytes, std::size_t length);

    // Print each frame as a JSON object (JSON Lines) instead of text.
    void setJson(bool json) { json_ = json; }

private:
    std::ostream &out_;
    Line *line_;
    bool quiet_;
    bool json_ = false;
};

}  // namespace jvc::ptzhost

#endif
