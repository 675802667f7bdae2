/*
 * Runs the monitor on a scripted line that ends by hanging up, and checks both what was printed
 * and what the error says. The device name decides whether leading text is held back as the
 * converter's words or shown as bytes. Each case ends in a HostError, because the script runs out
 * and no frame count is set.
 */
#include "monitor.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "serial_line.h"

namespace jvc::ptzhost {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A line that gives its chunks, one a read, then has no more to give.
class ScriptedLine final : public Line {
public:
    ScriptedLine(const std::string &device, std::deque<Bytes> chunks)
        : Line(device, LineSettings{}), chunks_(std::move(chunks)) {}

    // Ignores the timeout, so the tests do not wait. A chunk is removed whole even if the buffer
    // is smaller; the chunks here all fit the monitor's 256 bytes.
    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int) override {
        if (chunks_.empty()) return kEndOfInput;
        Bytes chunk = chunks_.front();
        chunks_.pop_front();
        const std::size_t n = std::min(capacity, chunk.size());
        std::copy(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n), buffer);
        return static_cast<std::ptrdiff_t>(n);
    }

protected:
    void send(const std::uint8_t *, std::size_t, Clock::time_point) override {}
    void watch(int) override {}

private:
    std::deque<Bytes> chunks_;
};

// The characters as bytes, without a closing zero.
Bytes text(const std::string &words) { return {words.begin(), words.end()}; }

struct HangUpCase {
    const char *name;
    const char *device;
    std::deque<Bytes> chunks;
    std::string printed;
    std::string message;
};

class MonitorHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(MonitorHangUp, TellsWhatTheConverterSaid) {
    const HangUpCase &c = GetParam();
    ScriptedLine line(c.device, c.chunks);
    std::ostringstream out;
    try {
        monitorLine(line, 0, out);
        // Reached if monitorLine returns normally. It does not end the test, so the output is
        // still compared below.
        ADD_FAILURE() << "the monitor ended without a loss";
    } catch (const HostError &error) {
        EXPECT_EQ(std::string(error.what()), c.message);
    }
    EXPECT_EQ(out.str(), c.printed);
}

// TextInPieces splits the words over two reads, and they must come out joined. In
// BusBytesAfterText the B1 shows that "hi" was not a last message, so it is printed as 68 69 and
// left out of the error.
const HangUpCase kHangUpCases[] = {
    {"Ser2netBusy", "tcp://127.0.0.1:4001", {text("Port already in use\r\n")}, "",
     "monitor: line lost: tcp://127.0.0.1:4001 has no more to give (closed or hung up); "
     "the converter said: Port already in use, after 0 frames"},
    {"TextInPieces", "rfc2217://127.0.0.1:4002", {text("Port al"), text("ready in use\r\n")}, "",
     "monitor: line lost: rfc2217://127.0.0.1:4002 has no more to give (closed or hung up); "
     "the converter said: Port already in use, after 0 frames"},
    {"BusBytesAfterText", "tcp://127.0.0.1:4001",
     {text("hi"), Bytes{0xB1, 0x01, 0x01, 0x82, 0x45, 0x02}},
     "68 69  skipped, not a frame\nB1 01 01 82 45 02  pan stop\n",
     "monitor: line lost: tcp://127.0.0.1:4001 has no more to give (closed or hung up), after 1 frame"},
    {"NothingSaid", "tcp://127.0.0.1:4001", {}, "",
     "monitor: line lost: tcp://127.0.0.1:4001 has no more to give (closed or hung up), after 0 frames"},
    {"LocalDeviceShowsTextAsBytes", "/dev/ttyUSB0", {text("ok\r\n")}, "6F 6B 0D 0A  skipped, not a frame\n",
     "monitor: line lost: /dev/ttyUSB0 has no more to give (closed or hung up), after 0 frames"},
};

INSTANTIATE_TEST_SUITE_P(Table, MonitorHangUp, ::testing::ValuesIn(kHangUpCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc::ptzhost
