// VISCA messages, raw and in the header form, through the real camera core
// and driver on a fake line and a fake clock: the frames on the line and
// the replies, all written as bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "capabilities.h"
#include "driver_library.h"
#include "fleet.h"
#include "timers.h"
#include "visca_session.h"
#include "visca_hex.h"

namespace jvc::ptzhost::serve::visca {
namespace {

using testing::hexAll;
using namespace std::chrono_literals;

// The static is built on the first call and shared by all the tests, so the driver's API table
// outlives every Bench that refers to it.
const DriverLibrary &driver() {
    static const DriverLibrary library(VISCA_TEST_DRIVER);
    return library;
}

// Takes each frame and says it is on the wire on the next turn of the clock.
class FakeLine final : public LinePort {
public:
    // The timers are held by reference and must outlive the line.
    explicit FakeLine(FakeTimers &timers) : timers_(timers) {}
    // The frame is recorded at once, in the order of the calls, but done never runs inside write:
    // it waits until the test advances the clock by at least 1 ms.
    void write(Bytes frame, std::function<void(bool)> done) override {
        frames.push_back(frame);
        timers_.at(timers_.now() + 1ms, [done = std::move(done)] { done(true); });
    }
    bool up() const override { return true; }
    void watch(LineListener) override {}
    // This also goes through the timers, due at the present time, so done is called from the clock
    // and not from inside drain.
    void drain(std::function<void()> done) override { timers_.at(timers_.now(), std::move(done)); }
    void unwatch() override {}

    std::vector<Bytes> frames;

private:
    FakeTimers &timers_;
};

// One camera, lobby at address 3, answering on IP.
class Bench {
public:
    // The initialisers run in the order of the member declarations, which is why capabilities_,
    // line_, timers_ and log_ stand above fleet_. The fleet is started before the session joins it
    // as a client. The reply callback captures this, so a Bench has to stay where it was built.
    Bench()
        : capabilities_(readCapabilities(driver().api().getCapabilities(nullptr))),
          fleet_(cameras(), driver().api(), capabilities_, line_, timers_, log_, [](int) {}) {
        fleet_.start();
        session_ = ViscaSession::make(fleet_, fleet_.join("visca udp 127.0.0.1:52000"), {ViscaCamera{0, 1}},
                                      ViscaSession::Transport::kIp,
                                      [this](const Bytes &bytes) { sent.push_back(bytes); });
    }
    // Delivers one datagram and then runs the clock for a second, so a request is finished, with
    // its frames and replies recorded, before the next one of a row arrives. Without the advance
    // no write would ever report that it is done, as FakeLine reports through the timers.
    void datagram(const Bytes &bytes) {
        session_->datagram(bytes.data(), bytes.size());
        // Long enough for every frame to leave and for an iris step to end.
        timers_.advance(1s);
    }
    std::vector<Bytes> frames() const { return line_.frames; }

    std::vector<Bytes> sent;

private:
    // Static because it is called from the initialiser list, before the members exist. Address 3
    // is the third byte of each expected camera frame.
    static std::vector<CameraConfig> cameras() {
        CameraConfig lobby;
        lobby.name = "lobby";
        lobby.address = 3;
        return {lobby};
    }

    // The order of these members matters. Each is used by one below it: timers_ by line_, and all
    // of the first four by fleet_. Destruction runs the other way, so the session's pointer is
    // dropped first and the fleet goes before the line and the clock it works with.
    Capabilities capabilities_;
    FakeTimers timers_;
    FakeLine line_{timers_};
    std::ostringstream log_;
    Fleet fleet_;
    std::shared_ptr<ViscaSession> session_;
};

// One case, used by both tests below. An empty frames list is an expectation too: the request must
// put nothing on the camera line.
struct Row {
    const char *name;
    std::vector<Bytes> requests;  // raw VISCA, one datagram each
    std::vector<Bytes> frames;
    std::vector<Bytes> replies;  // raw
};

// Lets GoogleTest print the case by its name instead of dumping the bytes of the struct.
std::ostream &operator<<(std::ostream &out, const Row &row) { return out << row.name; }

// 0x90 is the reply address of device 1. The high half of the next byte tells acknowledgement (4)
// from completion (5), the low half is the socket, here 1.
const Bytes kAck{0x90, 0x41, 0xFF};
const Bytes kDone{0x90, 0x51, 0xFF};

// The sixth byte of a camera frame is the motion, and a stop names the motion that was running:
// right is 00 and stops with 02, up is 03 and stops with 05, zoom 0C or 0D with 0E, focus 09 or 0A
// with 0B. A stop at rest therefore has nothing to send. One motion runs at a time: a diagonal
// becomes a pan, and a zoom asked for during a pan repeats the pan frame and starts once the pan
// has stopped.
std::vector<Row> rows() {
    // Speeds are scaled to the camera's smaller range. Pan 0x01, 0x0C and 0x18 give 0x10, 0x14 and
    // 0x16; tilt 0x0A and 0x17 give 0x1A and 0x1E; zoom step 0, standard and step 7 give 0, 2 and
    // 3. Memories count from 0 and presets from 1, so memory 4 is preset 5 and memory 98 is preset
    // 0x63 (99). Memory 99 has no preset: it is acknowledged first and then fails with 61 41,
    // while an inquiry or a syntax error gets its error with no acknowledgement.
    return {
        {"right_fastest",
         {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x02, 0x03, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16}},
         {kAck, kDone}},
        {"left_slowest",
         {{0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x01, 0x03, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x10}},
         {kAck, kDone}},
        {"right_at_0C",
         {{0x81, 0x01, 0x06, 0x01, 0x0C, 0x01, 0x02, 0x03, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x14}},
         {kAck, kDone}},
        {"up_fastest",
         {{0x81, 0x01, 0x06, 0x01, 0x01, 0x17, 0x03, 0x01, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E}},
         {kAck, kDone}},
        {"down_at_0A",
         {{0x81, 0x01, 0x06, 0x01, 0x01, 0x0A, 0x03, 0x02, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x04, 0x1A}},
         {kAck, kDone}},
        {"a_diagonal_pans",
         {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x02, 0x01, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16}},
         {kAck, kDone}},
        {"drive_then_stop",
         {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x02, 0x03, 0xFF},
          {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x03, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16}, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}},
         {kAck, kDone, kAck, kDone}},
        {"tilt_then_stop",
         {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x01, 0xFF},
          {0x81, 0x01, 0x06, 0x01, 0x00, 0x00, 0x03, 0x03, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E}, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x05}},
         {kAck, kDone, kAck, kDone}},
        {"a_stop_at_rest_sends_nothing",
         {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x03, 0xFF}},
         {},
         {kAck, kDone}},
        {"zoom_tele_standard",
         {{0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x02}},
         {kAck, kDone}},
        {"zoom_tele_slowest",
         {{0x81, 0x01, 0x04, 0x07, 0x20, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x00}},
         {kAck, kDone}},
        {"zoom_wide_fastest",
         {{0x81, 0x01, 0x04, 0x07, 0x37, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x0D, 0x03}},
         {kAck, kDone}},
        {"zoom_then_stop",
         {{0x81, 0x01, 0x04, 0x07, 0x03, 0xFF}, {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x0D, 0x02}, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0E}},
         {kAck, kDone, kAck, kDone}},
        {"zoom_held_through_a_pan_goes_on_after_its_stop",
         {{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x02, 0x03, 0xFF},
          {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF},
          {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x03, 0x03, 0xFF},
          {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16},
          {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16},
          {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02},
          {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x02},
          {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0E}},
         {kAck, kDone, kAck, kDone, kAck, kDone, kAck, kDone}},
        {"focus_far_standard",
         {{0x81, 0x01, 0x04, 0x08, 0x02, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x0A, 0x02}},
         {kAck, kDone}},
        {"focus_near_at_p5",
         {{0x81, 0x01, 0x04, 0x08, 0x35, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x09, 0x03}},
         {kAck, kDone}},
        {"focus_then_stop",
         {{0x81, 0x01, 0x04, 0x08, 0x27, 0xFF}, {0x81, 0x01, 0x04, 0x08, 0x00, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x0A, 0x03}, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0B}},
         {kAck, kDone, kAck, kDone}},
        {"iris_up_is_a_step",
         {{0x81, 0x01, 0x04, 0x0B, 0x02, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x82, 0x45, 0x07}, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x08}},
         {kAck, kDone}},
        {"iris_down_is_a_step",
         {{0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x82, 0x45, 0x06}, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x08}},
         {kAck, kDone}},
        {"memory_recall_4",
         {{0x81, 0x01, 0x04, 0x3F, 0x02, 0x04, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05}},
         {kAck, kDone}},
        {"memory_recall_98",
         {{0x81, 0x01, 0x04, 0x3F, 0x02, 0x62, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x63}},
         {kAck, kDone}},
        {"memory_set_4",
         {{0x81, 0x01, 0x04, 0x3F, 0x01, 0x04, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x05}},
         {kAck, kDone}},
        {"memory_set_0",
         {{0x81, 0x01, 0x04, 0x3F, 0x01, 0x00, 0xFF}},
         {{0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x01}},
         {kAck, kDone}},
        {"memory_recall_99_sends_nothing",
         {{0x81, 0x01, 0x04, 0x3F, 0x02, 0x63, 0xFF}},
         {},
         {kAck, {0x90, 0x61, 0x41, 0xFF}}},
        {"home_sends_nothing", {{0x81, 0x01, 0x06, 0x04, 0xFF}}, {}, {kAck, {0x90, 0x61, 0x41, 0xFF}}},
        {"power_on_sends_nothing", {{0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}}, {}, {kAck, kDone}},
        {"an_inquiry_sends_nothing", {{0x81, 0x09, 0x06, 0x12, 0xFF}}, {}, {{0x90, 0x60, 0x41, 0xFF}}},
        {"a_syntax_error_sends_nothing",
         {{0x81, 0x01, 0x06, 0x01, 0x18, 0xFF}},
         {},
         {{0x90, 0x60, 0x02, 0xFF}}},
    };
}

// The header form of a message and of a reply, written out here:
// payload type, length, sequence number.
Bytes headed(std::uint8_t typeHigh, std::uint8_t typeLow, std::uint8_t sequence, const Bytes &payload) {
    // Eight header bytes come before the payload: two of type, two of length, four of sequence
    // number, high byte first. The high bytes of length and sequence are fixed at zero, so a
    // payload may have at most 255 bytes. A nine-byte pan command sent with sequence 0x20 starts
    // 01 00 00 09 00 00 00 20.
    Bytes out;
    out.reserve(8 + payload.size());
    for (std::uint8_t byte :
         {typeHigh, typeLow, std::uint8_t{0x00}, static_cast<std::uint8_t>(payload.size()),
          std::uint8_t{0x00}, std::uint8_t{0x00}, std::uint8_t{0x00}, sequence})
        out.push_back(byte);
    for (std::uint8_t byte : payload) out.push_back(byte);
    return out;
}

// Holds no state of its own: each test builds a fresh Bench, so no motion or sequence number
// carries over from one row to the next.
class ViscaFrames : public ::testing::TestWithParam<Row> {};

// Sends the requests of a row bare, one datagram each, and checks both sides: what reached the
// camera line and what went back to the controller.
TEST_P(ViscaFrames, Raw) {
    const Row &row = GetParam();
    Bench bench;
    for (const Bytes &request : row.requests) bench.datagram(request);
    // Comparing text instead of bytes makes a failure print readable messages.
    EXPECT_EQ(hexAll(bench.frames()), hexAll(row.frames));
    EXPECT_EQ(hexAll(bench.sent), hexAll(row.replies));
}

// Runs the same rows wrapped in the header. The camera frames must be the same as for the raw
// form, and each reply must carry the sequence number of the request it answers.
TEST_P(ViscaFrames, HeaderForm) {
    const Row &row = GetParam();
    // Every request of a row has as many replies as the others.
    ASSERT_EQ(row.replies.size() % row.requests.size(), 0u);
    // For drive_then_stop, 4 replies over 2 requests make 2 each: replies 0 and 1 belong to the
    // first request, 2 and 3 to the second.
    const std::size_t each = row.replies.size() / row.requests.size();
    Bench bench;
    std::vector<Bytes> expected;
    for (std::size_t i = 0; i < row.requests.size(); ++i) {
        const Bytes &request = row.requests[i];
        // A second byte of 09 marks an inquiry, which has payload type 01 10 where a command has
        // 01 00. The size check keeps the index inside a very short request.
        const bool inquiry = request.size() > 1 && request[1] == 0x09;
        // Each request gets its own number, 0x20, 0x21 and so on, because a repeated number would
        // look like a retry of the request before it.
        const auto sequence = static_cast<std::uint8_t>(0x20 + i);
        bench.datagram(headed(0x01, inquiry ? 0x10 : 0x00, sequence, request));
        for (std::size_t k = 0; k < each; ++k)
            expected.push_back(headed(0x01, 0x11, sequence, row.replies[i * each + k]));
    }
    EXPECT_EQ(hexAll(bench.frames()), hexAll(row.frames));
    EXPECT_EQ(hexAll(bench.sent), hexAll(expected));
}

INSTANTIATE_TEST_SUITE_P(Visca, ViscaFrames, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             // The name becomes part of the test's name, so it has to be unique
                             // and made of letters, digits and underscores.
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace jvc::ptzhost::serve::visca
