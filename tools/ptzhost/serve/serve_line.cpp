/*
 * Joins the optional serial device and the frame printer behind the ServeLine interface, so the
 * server writes frames the same way with or without a device.
 */
#include "serve_line.h"

#include "frame_output.h"
#include "serial_line.h"

namespace jvc::ptzhost::serve {

namespace {

class OutputLine : public ServeLine {
public:
    OutputLine(std::unique_ptr<SerialLine> line, bool quiet, std::ostream &out)
        : line_(std::move(line)), output_(out, line_.get(), quiet) {}
    void write(const std::uint8_t *bytes, std::size_t length) override { output_.frame(bytes, length); }

private:
    // Declared before output_, which holds a plain pointer to the same object: it must be set
    // first and destroyed last.
    std::unique_ptr<SerialLine> line_;
    FrameOutput output_;
};

}  // namespace

std::unique_ptr<ServeLine> openServeLine(const std::string &line, const LineSettings &settings,
                                         bool rs485, bool quiet, std::ostream &out) {
    // Stays null for "-", and FrameOutput then gets a null device.
    std::unique_ptr<SerialLine> serial;
    if (line != "-") {
        SerialOptions options;
        options.device = line;
        options.settings = settings;
        options.rs485 = rs485;
        serial = openSerialLine(options);
    }
    return std::make_unique<OutputLine>(std::move(serial), quiet, out);
}

}  // namespace jvc::ptzhost::serve
