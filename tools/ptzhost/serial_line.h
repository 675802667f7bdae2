// A serial device set up the way the driver's capability document asks:
// raw bytes, no flow control, no hang-up on close. One implementation file
// per system: serial_posix.cpp, serial_win32.cpp.
#ifndef JVC_PTZHOST_SERIAL_LINE_H
#define JVC_PTZHOST_SERIAL_LINE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "line_settings.h"
#include "rs485_settings.h"

namespace jvc::ptzhost {

struct SerialOptions {
    std::string device;     // "/dev/ttyUSB0", "COM3"
    LineSettings settings;
    bool rs485 = false;     // also turn on the adapter's RS-485 mode
    Rs485Settings rs485Settings;
};

class SerialLine {
public:
    static constexpr std::ptrdiff_t kEndOfInput = -1;

    virtual ~SerialLine() = default;

    // Writes every byte and waits until they have left. Throws HostError.
    virtual void writeAll(const std::uint8_t *bytes, std::size_t length) = 0;

    // Waits up to timeoutMs for bytes and reads what has come, at most
    // capacity: the count, 0 when nothing came, kEndOfInput when the device
    // has no more to give. Throws HostError.
    virtual std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) = 0;

    const std::string &device() const { return device_; }

protected:
    explicit SerialLine(std::string device) : device_(std::move(device)) {}

private:
    std::string device_;
};

// Opens and sets up the device. Throws HostError when it does not open, is
// no serial device or refuses the settings.
std::unique_ptr<SerialLine> openSerialLine(const SerialOptions &options);

}  // namespace jvc::ptzhost

#endif
