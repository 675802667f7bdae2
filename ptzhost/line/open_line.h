// Opening the line --line names, whatever its kind, and keeping it open
// across losses for the commands that run unattended (monitor, serve).
#ifndef JVC_PTZHOST_OPEN_LINE_H
#define JVC_PTZHOST_OPEN_LINE_H

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "line_name.h"
#include "serial_line.h"

namespace jvc::ptzhost {

struct LineOptions {
    std::string name;  // as --line gives it
    LineSettings settings;
    bool rs485 = false;  // local devices only
    Rs485Settings rs485Settings;
    bool exclusive = true;  // senders hold a local device; monitor does not
    int connectTimeoutMs = kDefaultConnectTimeoutMs;
    int writeTimeoutMs = kDefaultWriteTimeoutMs;
    std::ostream *warnings = nullptr;
};

// Opens the line. Throws UsageError for a malformed name or --rs485 on a
// network line, HostError when it cannot be opened.
std::unique_ptr<Line> openLine(const LineOptions &options);

// The settings of a local device named by options, for openSerialLine.
SerialOptions serialOptionsOf(const LineOptions &options, const std::string &device);

// How long to wait before attempt (0 first) to bring a lost line back:
// every second at first, backing off by a second each time to 5 s.
std::chrono::milliseconds reconnectDelay(unsigned attempt);

// A line that, when lost, says "line lost: WHY", tries again and again to
// open it with the same settings and lock, and says "line back" when it is.
// Frames written while it is lost are written once it is back. Reads
// while it is lost return 0; so do they once stopRequested() says so.
class ReconnectingLine final : public Line {
public:
    using Opener = std::function<std::unique_ptr<Line>()>;

    // Opens the line the first time; a failure then is the caller's
    // (HostError), not a loss.
    ReconnectingLine(Opener open, std::ostream &diagnostics, std::function<bool()> stopRequested,
                     Clock &clock = systemClock());

    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) override;
    void settleLine() override;

    // Whether the line is there now.
    bool connected() const { return line_ != nullptr; }

protected:
    void send(const std::uint8_t *bytes, std::size_t length, Clock::time_point deadline) override;
    void watch(int timeoutMs) override;

private:
    ReconnectingLine(std::unique_ptr<Line> first, const Opener &open, std::ostream &diagnostics,
                     std::function<bool()> stopRequested, Clock &clock);

    // Says why the line is lost and tries until it is back or a stop is
    // asked for; whether it is back.
    bool recover(const std::string &why);

    Opener open_;
    std::ostream &diagnostics_;
    std::function<bool()> stopRequested_;
    std::unique_ptr<Line> line_;
};

}  // namespace jvc::ptzhost

#endif
