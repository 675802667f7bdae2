// A line to the camera bus: a local serial device set up the way the
// driver's capability document asks (serial_posix.cpp, serial_win32.cpp),
// or a converter on the network (net_lines.cpp). Every kind is paced here,
// in one place, at the wire rate of its settings.
#ifndef JVC_PTZHOST_SERIAL_LINE_H
#define JVC_PTZHOST_SERIAL_LINE_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "errors.h"
#include "line_settings.h"
#include "rs485_settings.h"
#include "pacer.h"

namespace jvc::ptzhost {

// The line went away: an adapter unplugged (EIO, hang-up), a connection
// closed by the far side. A run without --reconnect ends on it.
struct LineLost : HostError {
    using HostError::HostError;
};

constexpr int kDefaultWriteTimeoutMs = 2000;
constexpr int kDefaultConnectTimeoutMs = 5000;

class Line {
public:
    static constexpr std::ptrdiff_t kEndOfInput = -1;

    virtual ~Line() = default;
    Line(const Line &) = delete;
    Line &operator=(const Line &) = delete;

    // Waits until the previous frame is on the wire, then writes every byte
    // and waits until they have left the host, all within the write
    // timeout. Throws HostError (LineLost when the line went away); never
    // blocks past the timeout. Once a write, a wait or settle() has found
    // the line lost, every later write throws that LineLost again at once:
    // nothing more is taken as sent on a line seen gone (the system may
    // still take bytes on a socket whose far side has closed).
    void writeAll(const std::uint8_t *bytes, std::size_t length);

    // Waits up to timeoutMs for bytes and reads what has come, at most
    // capacity: the count, 0 when nothing came, kEndOfInput when the line
    // has no more to give. Throws HostError.
    virtual std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) = 0;

    // When the last frame written is all on the wire.
    Clock::time_point idleAt() const { return pacer_.idleAt(); }

    // Pauses for pause counted from the end of the last frame on the wire
    // (from now when that is past), watching the line meanwhile: throws
    // LineLost as soon as it goes away. betweenSlices, when given, runs
    // before each slice of the watch and may end the wait by throwing.
    void waitAfterLastFrame(std::chrono::milliseconds pause, const std::function<void()> &betweenSlices = {});

    // Waits up to timeoutMs (less is fine) for nothing but the line going
    // away: throws LineLost then.
    void watchFor(int timeoutMs);

    // After the last frame of a run, before it counts as sent: waits until
    // the frame is on the wire and a moment more, and throws LineLost when
    // the far side closed the line meanwhile (a converter busy with another
    // client answers and hangs up). Nothing on lines that no far side closes.
    void settle();

    // The name it was opened by: "/dev/ttyUSB0", "COM3", "tcp://host:4001".
    const std::string &device() const { return device_; }
    const LineSettings &settings() const { return settings_; }

    void setWriteTimeout(std::chrono::milliseconds timeout) { writeTimeout_ = timeout; }

    // The open descriptor of a local device on POSIX systems, for an event
    // loop that writes to it and watches it itself (serve); the line keeps
    // owning it. -1 for every other kind.
    virtual int descriptor() const { return -1; }

protected:
    Line(std::string device, const LineSettings &settings, Clock &clock = systemClock())
        : device_(std::move(device)), settings_(settings), pacer_(settings, clock) {}

    // Hands the bytes to the line, giving up with HostError at deadline.
    virtual void send(const std::uint8_t *bytes, std::size_t length, Clock::time_point deadline) = 0;

    // Waits up to timeoutMs (less is fine) and throws LineLost when the
    // line goes away meanwhile. Bytes that come in may be dropped.
    virtual void watch(int timeoutMs) = 0;

    // What settle() does on this kind of line.
    virtual void settleLine() {}

    Clock &clock() const { return pacer_.clock(); }
    std::chrono::milliseconds writeTimeout() const { return writeTimeout_; }

private:
    template <typename Look>
    void keepingLoss(Look look);

    std::string device_;
    LineSettings settings_;
    Pacer pacer_;
    std::chrono::milliseconds writeTimeout_{kDefaultWriteTimeoutMs};
    std::string lostWhy_;
};

// The name the line had before network lines came.
using SerialLine = Line;

struct SerialOptions {
    std::string device;  // "/dev/ttyUSB0", "COM3"
    LineSettings settings;
    bool rs485 = false;  // also turn on the adapter's RS-485 mode
    Rs485Settings rs485Settings;
    bool exclusive = true;  // hold the device for this program alone (senders)
    int writeTimeoutMs = kDefaultWriteTimeoutMs;
    std::ostream *warnings = nullptr;  // where a setting the device changed is told
};

// Opens and sets up the device; its settings as found come back when the
// line closes. Throws HostError when it does not open, is held by another
// program, is no serial device or refuses the settings.
std::unique_ptr<Line> openSerialLine(const SerialOptions &options);

}  // namespace jvc::ptzhost

#endif
