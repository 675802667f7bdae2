/*
 * Writes a driver's frame to the serial line first, so a failing line throws before anything is
 * printed.
 */
#include "frame_output.h"

#include "frame_decoder.h"
#include "json_lines.h"
#include "serial_line.h"

namespace jvc::ptzhost {

void FrameOutput::frame(const std::uint8_t *bytes, std::size_t length) {
    if (line_ != nullptr) line_->writeAll(bytes, length);
    if (!quiet_)
        out_ << (json_ ? frameJson(bytes, length, std::string()) : frameLine(bytes, length)) << std::endl;
}

}  // namespace jvc::ptzhost
