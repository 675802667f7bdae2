/*
 * Opens a serial or network line from its name and options, and wraps a line in one that reopens
 * itself. The wrapper keeps the current line in line_, null while it is lost. Reads, writes and
 * watches hand a loss to recover(), which blocks until the opener gives a new line or a stop is
 * asked for; settling lets the loss through to the caller.
 */
#include "open_line.h"

#include <algorithm>

#include "line_options.h"
#include "net_lines.h"

namespace jvc::ptzhost {

SerialOptions serialOptionsOf(const LineOptions &options, const std::string &device) {
    SerialOptions serial;
    serial.device = device;
    serial.settings = options.settings;
    serial.rs485 = options.rs485;
    serial.rs485Settings = options.rs485Settings;
    serial.exclusive = options.exclusive;
    serial.writeTimeoutMs = options.writeTimeoutMs;
    serial.warnings = options.warnings;
    return serial;
}

std::unique_ptr<Line> openLine(const LineOptions &options) {
    const LineName name = parseLineName(options.name);
    if (name.kind == LineKind::kDevice) return openSerialLine(serialOptionsOf(options, name.device));
    if (options.rs485) throw UsageError(rs485LineRefusal(options.name));
    NetOptions net;
    net.name = name;
    net.text = options.name;
    net.settings = options.settings;
    net.connectTimeoutMs = options.connectTimeoutMs;
    net.writeTimeoutMs = options.writeTimeoutMs;
    return openNetLine(net);
}

// Attempt 0 waits 1000 ms and attempt 2 waits 3000 ms; from attempt 4 on, min() holds it at 5000
// ms.
std::chrono::milliseconds reconnectDelay(unsigned attempt) {
    return std::chrono::milliseconds(1000 * std::min(attempt + 1, 5u));
}

namespace {

// The longest a stop request goes unnoticed while waiting to try again.
constexpr std::chrono::milliseconds kStopSlice{100};

// The private constructor reads device and settings through this pointer, so a null from the
// opener has to end here as an error.
std::unique_ptr<Line> openFirst(const ReconnectingLine::Opener &open) {
    std::unique_ptr<Line> line = open();
    if (!line) throw HostError("the line did not open");
    return line;
}

}  // namespace

ReconnectingLine::ReconnectingLine(Opener open, std::ostream &diagnostics,
                                   std::function<bool()> stopRequested, Clock &clock)
    : ReconnectingLine(openFirst(open), open, diagnostics, std::move(stopRequested), clock) {}

ReconnectingLine::ReconnectingLine(std::unique_ptr<Line> first, const Opener &open, std::ostream &diagnostics,
                                   std::function<bool()> stopRequested, Clock &clock)
    : Line(first->device(), first->settings(), clock),
      open_(open),
      diagnostics_(diagnostics),
      stopRequested_(std::move(stopRequested)),
      line_(std::move(first)) {}

std::ptrdiff_t ReconnectingLine::readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) {
    if (!line_ && !recover("")) return 0;
    try {
        const std::ptrdiff_t n = line_->readSome(buffer, capacity, timeoutMs);
        if (n != kEndOfInput) return n;
        recover(device() + " has no more to give (closed or hung up)");
    } catch (const LineLost &lost) {
        recover(lost.what());
    }
    return 0;
}

// The deadline goes unused, as the inner writeAll() sets its own from that line's write timeout.
// After a loss the whole frame is written again from its first byte.
void ReconnectingLine::send(const std::uint8_t *bytes, std::size_t length, Clock::time_point) {
    for (;;) {
        // The base keeps this loss, so later writes and watches on this object throw at once.
        if (!line_ && !recover("")) throw LineLost(device() + ": stopped while the line was lost");
        try {
            line_->writeAll(bytes, length);
            return;
        } catch (const LineLost &lost) {
            recover(lost.what());
        }
    }
}

// A line lost after the last frame took frames that cannot be sent again:
// the run does not count as done, whatever comes back later.
void ReconnectingLine::settleLine() {
    if (line_) line_->settle();
}

void ReconnectingLine::watch(int timeoutMs) {
    if (!line_) {
        recover("");
        return;
    }
    try {
        line_->watchFor(timeoutMs);
    } catch (const LineLost &lost) {
        recover(lost.what());
    }
}

bool ReconnectingLine::recover(const std::string &why) {
    if (!why.empty()) {
        // Destroyed before open_() runs, so the old line is not still held while the new one
        // opens.
        line_.reset();
        diagnostics_ << "line lost: " << why << std::endl;
    }
    for (unsigned attempt = 0;; ++attempt) {
        const Clock::time_point next = clock().now() + reconnectDelay(attempt);
        while (clock().now() < next) {
            if (stopRequested_()) return false;
            clock().sleepUntil(std::min(next, clock().now() + kStopSlice));
        }
        // Asked again after the last slice, so a stop that came during it does not start another
        // open, which may block.
        if (stopRequested_()) return false;
        try {
            line_ = open_();
            if (line_) {
                diagnostics_ << "line back" << std::endl;
                return true;
            }
        } catch (const UsageError &) {
            // Trying again cannot mend a wrong name or option. Handlers are tried in order, so
            // this one stays ahead of the general one.
            throw;
        } catch (const std::exception &) {
            // Not there yet: try again after the next delay.
        }
    }
}

}  // namespace jvc::ptzhost
