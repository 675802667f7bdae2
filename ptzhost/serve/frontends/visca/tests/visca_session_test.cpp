// Each VISCA message, raw and in the header form, against the intents the
// core is asked for and the replies, written out as bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "recording_core.h"
#include "visca_codec.h"
#include "visca_session.h"
#include "visca_hex.h"

namespace jvc::ptzhost::serve::visca {
namespace {

using testing::hexAll;
using testing::RecordingCore;
using namespace std::chrono_literals;

// Turns an intent into words, so expected and recorded intents compare as text and a failure
// prints something readable. Just the fields that matter for the kind are written out: two intents
// that differ elsewhere, in the preset number of a drive for instance, read the same. A kind
// without a case becomes "other", so two such kinds can't be told apart either.
std::string describe(const Intent &intent) {
    std::string text;
    switch (intent.kind) {
    case IntentKind::kDrive:
        text = "drive " + std::to_string(intent.pan) + " " + std::to_string(intent.tilt) + " " +
               std::to_string(intent.zoom);
        break;
    case IntentKind::kLens:
        text = std::string(intent.lens == Lens::kA ? "lens A " : "lens B ") + std::to_string(intent.value);
        break;
    case IntentKind::kPresetRecall: text = "recall " + std::to_string(intent.preset); break;
    case IntentKind::kPresetStore: text = "store " + std::to_string(intent.preset); break;
    case IntentKind::kStop: text = "stop"; break;
    default: text = "other"; break;
    }
    // The hold time is left out when it is zero, so an unlimited lens motion reads "lens A 0"
    // while a timed one ends in "for 200 ms". A row that forgets the hold therefore fails on the
    // text.
    if (intent.holdFor.count() != 0) text += " for " + std::to_string(intent.holdFor.count()) + " ms";
    return text;
}

// Keeps the order in which the core was asked, so comparing two lists checks order and count as
// well as content.
std::vector<std::string> describeActs(const RecordingCore &core) {
    std::vector<std::string> out;
    for (const RecordingCore::Act &act : core.acts) out.push_back(describe(act.intent));
    return out;
}

// The expected intents, in the same words.
std::string drive(std::int32_t pan, std::int32_t tilt, std::int32_t zoom) {
    // The expectation goes through describe() as well, so a change of wording there can't break
    // the rows.
    return describe(driveIntent(pan, tilt, zoom));
}
std::string lens(Lens which, std::int32_t value, std::chrono::milliseconds holdFor = {}) {
    return describe(lensIntent(which, value, holdFor));
}
std::string preset(IntentKind kind, int number) { return describe(presetIntent(kind, number)); }
// Signed speed, right positive and left negative, with 0x18 (24) as the top pan speed. The demand
// comes from scaledDemand itself, so the rows pin down axis, sign and speed rather than the scaled
// number.
std::int32_t pan(int speed) { return scaledDemand(DemandAxis::kPan, speed, 0x18); }
// Up is positive. The top tilt speed is 0x17, one below that of pan, so the two limits must not be
// swapped.
std::int32_t tilt(int speed) { return scaledDemand(DemandAxis::kTilt, speed, 0x17); }
// Tele is positive. The wire counts variable speeds from 0 to 7, but zero here would mean standing
// still, so they are moved up by one: byte 0x20 is zoom(1) and 0x37 is zoom(-8). The standard
// speed, bytes 0x02 and 0x03, is 4 either way.
std::int32_t zoom(int speed) { return scaledDemand(DemandAxis::kZoom, speed, 8); }
// Far is positive, on the same scale of 1 to 8 as zoom: byte 0x27 is focus(8) and 0x35 is
// focus(-6).
std::int32_t focus(int speed) { return scaledDemand(DemandAxis::kLensA, speed, 8); }

// One request with its full outcome. The same row is sent raw, in the header form and as a stream,
// so it is written without any header and the tests add what their form needs.
struct Row {
    const char *name;
    Bytes request;  // raw VISCA
    // Empty when the core must not be asked at all: inquiries, messages the session settles by
    // itself such as power on, and whatever is refused.
    std::vector<std::string> intents;
    // In sending order; an acknowledgement has to come before its completion or error.
    std::vector<Bytes> replies;  // raw, one datagram each
};

// GoogleTest finds this operator by the type's namespace and prints the row's name with a failure;
// without it the parameter would be shown as a dump of raw bytes.
std::ostream &operator<<(std::ostream &out, const Row &row) { return out << row.name; }

// Replies from address 1 lead with 0x90. In the second byte the high digit is the kind of reply (4
// acknowledges, 5 completes, 6 is an error) and the low digit is the socket, here 1.
const Bytes kAck1{0x90, 0x41, 0xFF};
const Bytes kDone1{0x90, 0x51, 0xFF};
// The command was acknowledged first and holds socket 1, so the error names that socket.
const Bytes kNotExecutable1{0x90, 0x61, 0x41, 0xFF};
// An inquiry takes no socket and gets no acknowledgement, so the same error carries socket 0 and
// is the sole reply.
const Bytes kInquiryNotExecutable{0x90, 0x60, 0x41, 0xFF};
// A malformed message is turned down before it gets a socket: socket 0 again, and no
// acknowledgement ahead of it.
const Bytes kSyntax{0x90, 0x60, 0x02, 0xFF};

// A drive carries pan speed, tilt speed, horizontal direction (01 left, 02 right, 03 none) and
// vertical direction (01 up, 02 down, 03 none). "right_slowest" ends in 01 01 02 03: pan speed 1
// to the right, and the tilt speed is ignored because the vertical direction is none. Speeds over
// the top are cut to it, 0x1F giving 0x18. Speed 0 is accepted when both directions are none, but
// moving left at pan speed 0 is a syntax error.
std::vector<Row> rows() {
    // Memory numbers start at 0 on the wire and presets at 1, so memory 0 recalls preset 1 and
    // memory 98 (0x62) recalls preset 99, the last one that works; memory 99 would need preset 100
    // and is refused. A well-formed command that can't be carried out is acknowledged and then
    // fails, whereas a malformed one gets a lone syntax error. "seventeen_bytes" is one byte over
    // the longest VISCA message of 16.
    return {
        {"up_left_fastest",
         {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x01, 0xFF},
         {drive(pan(-0x18), tilt(0x17), 0)},
         {kAck1, kDone1}},
        {"right_slowest",
         {0x81, 0x01, 0x06, 0x01, 0x01, 0x01, 0x02, 0x03, 0xFF},
         {drive(pan(1), 0, 0)},
         {kAck1, kDone1}},
        {"down",
         {0x81, 0x01, 0x06, 0x01, 0x05, 0x0A, 0x03, 0x02, 0xFF},
         {drive(0, tilt(-0x0A), 0)},
         {kAck1, kDone1}},
        {"up",
         {0x81, 0x01, 0x06, 0x01, 0x05, 0x0A, 0x03, 0x01, 0xFF},
         {drive(0, tilt(0x0A), 0)},
         {kAck1, kDone1}},
        {"left",
         {0x81, 0x01, 0x06, 0x01, 0x0C, 0x0A, 0x01, 0x03, 0xFF},
         {drive(pan(-0x0C), 0, 0)},
         {kAck1, kDone1}},
        {"down_right",
         {0x81, 0x01, 0x06, 0x01, 0x10, 0x08, 0x02, 0x02, 0xFF},
         {drive(pan(0x10), tilt(-8), 0)},
         {kAck1, kDone1}},
        {"up_right",
         {0x81, 0x01, 0x06, 0x01, 0x02, 0x03, 0x02, 0x01, 0xFF},
         {drive(pan(2), tilt(3), 0)},
         {kAck1, kDone1}},
        {"down_left",
         {0x81, 0x01, 0x06, 0x01, 0x04, 0x05, 0x01, 0x02, 0xFF},
         {drive(pan(-4), tilt(-5), 0)},
         {kAck1, kDone1}},
        {"stop", {0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x03, 0xFF}, {drive(0, 0, 0)}, {kAck1, kDone1}},
        {"stop_with_zero_speeds",
         {0x81, 0x01, 0x06, 0x01, 0x00, 0x00, 0x03, 0x03, 0xFF},
         {drive(0, 0, 0)},
         {kAck1, kDone1}},
        {"speeds_beyond_the_top_are_the_top",
         {0x81, 0x01, 0x06, 0x01, 0x1F, 0x18, 0x02, 0x01, 0xFF},
         {drive(pan(0x18), tilt(0x17), 0)},
         {kAck1, kDone1}},
        {"any_camera_address_on_ip",
         {0x83, 0x01, 0x06, 0x01, 0x18, 0x17, 0x02, 0x03, 0xFF},
         {drive(pan(0x18), 0, 0)},
         {kAck1, kDone1}},
        {"zoom_tele_standard", {0x81, 0x01, 0x04, 0x07, 0x02, 0xFF}, {drive(0, 0, zoom(4))}, {kAck1, kDone1}},
        {"zoom_wide_standard",
         {0x81, 0x01, 0x04, 0x07, 0x03, 0xFF},
         {drive(0, 0, zoom(-4))},
         {kAck1, kDone1}},
        {"zoom_tele_slowest", {0x81, 0x01, 0x04, 0x07, 0x20, 0xFF}, {drive(0, 0, zoom(1))}, {kAck1, kDone1}},
        {"zoom_wide_fastest", {0x81, 0x01, 0x04, 0x07, 0x37, 0xFF}, {drive(0, 0, zoom(-8))}, {kAck1, kDone1}},
        {"zoom_stop", {0x81, 0x01, 0x04, 0x07, 0x00, 0xFF}, {drive(0, 0, 0)}, {kAck1, kDone1}},
        {"focus_far_standard",
         {0x81, 0x01, 0x04, 0x08, 0x02, 0xFF},
         {lens(Lens::kA, focus(4))},
         {kAck1, kDone1}},
        {"focus_near_standard",
         {0x81, 0x01, 0x04, 0x08, 0x03, 0xFF},
         {lens(Lens::kA, focus(-4))},
         {kAck1, kDone1}},
        {"focus_far_fastest",
         {0x81, 0x01, 0x04, 0x08, 0x27, 0xFF},
         {lens(Lens::kA, focus(8))},
         {kAck1, kDone1}},
        {"focus_near_variable",
         {0x81, 0x01, 0x04, 0x08, 0x35, 0xFF},
         {lens(Lens::kA, focus(-6))},
         {kAck1, kDone1}},
        {"focus_stop", {0x81, 0x01, 0x04, 0x08, 0x00, 0xFF}, {lens(Lens::kA, 0)}, {kAck1, kDone1}},
        {"iris_up", {0x81, 0x01, 0x04, 0x0B, 0x02, 0xFF}, {lens(Lens::kB, 1, 200ms)}, {kAck1, kDone1}},
        {"iris_down", {0x81, 0x01, 0x04, 0x0B, 0x03, 0xFF}, {lens(Lens::kB, -1, 200ms)}, {kAck1, kDone1}},
        {"memory_recall_0",
         {0x81, 0x01, 0x04, 0x3F, 0x02, 0x00, 0xFF},
         {preset(IntentKind::kPresetRecall, 1)},
         {kAck1, kDone1}},
        {"memory_recall_98",
         {0x81, 0x01, 0x04, 0x3F, 0x02, 0x62, 0xFF},
         {preset(IntentKind::kPresetRecall, 99)},
         {kAck1, kDone1}},
        {"memory_set_5",
         {0x81, 0x01, 0x04, 0x3F, 0x01, 0x05, 0xFF},
         {preset(IntentKind::kPresetStore, 6)},
         {kAck1, kDone1}},
        {"memory_recall_99_is_not_executable",
         {0x81, 0x01, 0x04, 0x3F, 0x02, 0x63, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"memory_set_127_is_not_executable",
         {0x81, 0x01, 0x04, 0x3F, 0x01, 0x7F, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"memory_reset_is_not_executable",
         {0x81, 0x01, 0x04, 0x3F, 0x00, 0x05, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"power_on_is_done_at_once", {0x81, 0x01, 0x04, 0x00, 0x02, 0xFF}, {}, {kAck1, kDone1}},
        {"power_off_is_not_executable", {0x81, 0x01, 0x04, 0x00, 0x03, 0xFF}, {}, {kAck1, kNotExecutable1}},
        {"manual_focus_is_done_at_once", {0x81, 0x01, 0x04, 0x38, 0x03, 0xFF}, {}, {kAck1, kDone1}},
        {"auto_focus_is_not_executable", {0x81, 0x01, 0x04, 0x38, 0x02, 0xFF}, {}, {kAck1, kNotExecutable1}},
        {"one_push_focus_is_not_executable",
         {0x81, 0x01, 0x04, 0x18, 0x01, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"iris_reset_is_not_executable", {0x81, 0x01, 0x04, 0x0B, 0x00, 0xFF}, {}, {kAck1, kNotExecutable1}},
        {"white_balance_is_not_executable",
         {0x81, 0x01, 0x04, 0x35, 0x00, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"direct_zoom_is_not_executable",
         {0x81, 0x01, 0x04, 0x47, 0x01, 0x02, 0x03, 0x04, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"home_is_not_executable", {0x81, 0x01, 0x06, 0x04, 0xFF}, {}, {kAck1, kNotExecutable1}},
        {"pan_tilt_reset_is_not_executable", {0x81, 0x01, 0x06, 0x05, 0xFF}, {}, {kAck1, kNotExecutable1}},
        {"absolute_position_is_not_executable",
         {0x81, 0x01, 0x06, 0x02, 0x18, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"relative_position_is_not_executable",
         {0x81, 0x01, 0x06, 0x03, 0x18, 0x14, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xFF},
         {},
         {kAck1, kNotExecutable1}},
        {"position_inquiry_is_not_executable", {0x81, 0x09, 0x06, 0x12, 0xFF}, {}, {kInquiryNotExecutable}},
        {"zoom_inquiry_is_not_executable", {0x81, 0x09, 0x04, 0x47, 0xFF}, {}, {kInquiryNotExecutable}},
        {"focus_mode_inquiry_is_not_executable", {0x81, 0x09, 0x04, 0x38, 0xFF}, {}, {kInquiryNotExecutable}},
        {"power_inquiry", {0x81, 0x09, 0x04, 0x00, 0xFF}, {}, {{0x90, 0x50, 0x02, 0xFF}}},
        {"version_inquiry",
         {0x81, 0x09, 0x00, 0x02, 0xFF},
         {},
         {{0x90, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0xFF}}},
        {"if_clear", {0x81, 0x01, 0x00, 0x01, 0xFF}, {}, {{0x90, 0x50, 0xFF}}},
        {"if_clear_broadcast", {0x88, 0x01, 0x00, 0x01, 0xFF}, {}, {{0x88, 0x01, 0x00, 0x01, 0xFF}}},
        {"address_set", {0x88, 0x30, 0x01, 0xFF}, {}, {{0x88, 0x30, 0x02, 0xFF}}},
        {"cancel_an_idle_socket", {0x81, 0x21, 0xFF}, {}, {{0x90, 0x61, 0x05, 0xFF}}},
        {"cancel_socket_3", {0x81, 0x23, 0xFF}, {}, {{0x90, 0x63, 0x05, 0xFF}}},
        {"drive_cut_short", {0x81, 0x01, 0x06, 0x01, 0x18, 0xFF}, {}, {kSyntax}},
        {"drive_one_byte_long", {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x01, 0x00, 0xFF}, {}, {kSyntax}},
        {"drive_direction_04", {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x04, 0x03, 0xFF}, {}, {kSyntax}},
        {"drive_moving_at_speed_0", {0x81, 0x01, 0x06, 0x01, 0x00, 0x17, 0x01, 0x03, 0xFF}, {}, {kSyntax}},
        {"zoom_byte_45", {0x81, 0x01, 0x04, 0x07, 0x45, 0xFF}, {}, {kSyntax}},
        {"zoom_variable_speed_8", {0x81, 0x01, 0x04, 0x07, 0x28, 0xFF}, {}, {kSyntax}},
        {"focus_with_two_bytes", {0x81, 0x01, 0x04, 0x08, 0x02, 0x00, 0xFF}, {}, {kSyntax}},
        {"iris_byte_05", {0x81, 0x01, 0x04, 0x0B, 0x05, 0xFF}, {}, {kSyntax}},
        {"memory_without_number", {0x81, 0x01, 0x04, 0x3F, 0x02, 0xFF}, {}, {kSyntax}},
        {"memory_action_03", {0x81, 0x01, 0x04, 0x3F, 0x03, 0x01, 0xFF}, {}, {kSyntax}},
        {"seventeen_bytes",
         {0x81, 0x01, 0x06, 0x02, 0x18, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
          0xFF},
         {},
         {kSyntax}},
        {"a_reply_sent_back", {0x90, 0x41, 0xFF}, {}, {kSyntax}},
        {"destination_0", {0x80, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x01, 0xFF}, {}, {kSyntax}},
        {"from_a_camera_address", {0xA1, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x01, 0xFF}, {}, {kSyntax}},
        {"lead_and_terminator_only", {0x81, 0xFF}, {}, {kSyntax}},
        {"no_terminator", {0x81, 0x01, 0x06, 0x01}, {}, {kSyntax}},
        {"unknown_message_type", {0x81, 0x05, 0x00, 0xFF}, {}, {kSyntax}},
        {"address_set_to_one_camera", {0x81, 0x30, 0x01, 0xFF}, {}, {kSyntax}},
        {"address_set_to_8", {0x88, 0x30, 0x08, 0xFF}, {}, {kSyntax}},
    };
}

// One client with its own fake core and a list of what was sent to it. The session is declared
// last and so destroyed first, while the core and the list it was given still exist.
struct Peer {
    RecordingCore core;
    // One entry for each call of the send function, so the tests also see how replies are split
    // into datagrams.
    std::vector<Bytes> sent;
    // Held by pointer so that a test can drop the session while the core still has callbacks
    // waiting.
    std::shared_ptr<ViscaSession> session;

    // By default a single camera, core index 0 at VISCA address 1, reached over IP.
    explicit Peer(ViscaSession::Transport transport = ViscaSession::Transport::kIp,
                  std::vector<ViscaCamera> cameras = {ViscaCamera{0, 1}}) {
        // The send function captures this, so a Peer must stay where it was built; a copied or
        // moved one would have its replies go to the old object.
        session = ViscaSession::make(core, 7, std::move(cameras), transport,
                                     [this](const Bytes &bytes) { sent.push_back(bytes); });
    }
    // Hands over one whole datagram. For an empty one the pointer may be null with size 0, which
    // AnEmptyDatagramIsASyntaxError relies on the session to accept.
    void datagram(const Bytes &bytes) { session->datagram(bytes.data(), bytes.size()); }
    // Hands over one read from a stream, which may end anywhere within a message or hold several.
    void stream(const Bytes &bytes) { session->stream(bytes.data(), bytes.size()); }
    // Empties the list as it returns it, so a later call shows just what was sent since. This is
    // how the tests tell an immediate reply from one that came after wire().
    std::vector<std::string> take() {
        std::vector<std::string> out = hexAll(sent);
        sent.clear();
        return out;
    }
};

// The header form of a message, and of a reply, written out here apart from
// the code under test: payload type, length, sequence number.
Bytes headed(std::uint8_t typeHigh, std::uint8_t typeLow, std::uint8_t sequence, const Bytes &payload) {
    // Length and sequence number are big-endian. Just their lowest bytes are filled in, so
    // payloads must stay under 256 bytes and sequence numbers under 256; "the_number_wraps_round"
    // spells out its larger number for that reason. Example: type 01 11, number 5 and payload 90
    // 41 FF give 01 11 00 03 00 00 00 05 90 41 FF.
    const Bytes header{typeHigh, typeLow, 0x00, static_cast<std::uint8_t>(payload.size()), 0x00, 0x00, 0x00, sequence};
    Bytes out(header.size() + payload.size());
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(payload.begin(), payload.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
    return out;
}

// Every test below builds a new Peer for each row, so no socket, sequence number or pan speed
// carries over from one row to the next.
class ViscaMessages : public ::testing::TestWithParam<Row> {};

TEST_P(ViscaMessages, RawDatagram) {
    const Row &row = GetParam();
    Peer peer;
    // The fake core reports the frames as sent during this call, so acknowledgement and completion
    // are both there when it returns.
    peer.datagram(row.request);
    EXPECT_EQ(describeActs(peer.core), row.intents);
    EXPECT_EQ(peer.take(), hexAll(row.replies));
}

TEST_P(ViscaMessages, HeaderForm) {
    const Row &row = GetParam();
    Peer peer;
    // Inquiries travel under payload type 01 10 and the rest under 01 00. The second byte, 0x09
    // for an inquiry, decides; the size check comes first so a one-byte request isn't read past
    // its end.
    const bool inquiry = row.request.size() > 1 && row.request[1] == 0x09;
    // 0x2A is the first number this session sees, so the row also shows that counting need not
    // start at 0 or 1.
    peer.datagram(headed(0x01, inquiry ? 0x10 : 0x00, 0x2A, row.request));
    EXPECT_EQ(describeActs(peer.core), row.intents);
    std::vector<Bytes> expected;
    // Each reply gets a header of its own, of type 01 11, repeating the number of the request so
    // the client can match them, even for errors and for both replies to one command.
    for (const Bytes &reply : row.replies) expected.push_back(headed(0x01, 0x11, 0x2A, reply));
    EXPECT_EQ(peer.take(), hexAll(expected));
}

// The hardest way to cut a stream: nothing may be answered wrongly for being incomplete, and the
// outcome must equal that of the single datagram.
TEST_P(ViscaMessages, TcpStreamByteByByte) {
    const Row &row = GetParam();
    // Skips "no_terminator": as a datagram it is a syntax error because the datagram ends, but a
    // stream has no such end and would go on waiting. The test for empty guards back().
    if (row.request.empty() || row.request.back() != 0xFF)
        GTEST_SKIP() << "a stream waits for the terminator";
    Peer peer;
    for (std::uint8_t byte : row.request) peer.stream(Bytes{byte});
    EXPECT_EQ(describeActs(peer.core), row.intents);
    EXPECT_EQ(peer.take(), hexAll(row.replies));
}

INSTANTIATE_TEST_SUITE_P(Visca, ViscaMessages, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row> &info) {
                             // GoogleTest builds the test name from this, so a row's name must be
                             // unique within its table and hold just letters, digits and
                             // underscores.
                             return std::string(info.param.name);
                         });

// The header form's own cases, all bytes written out.
struct HeaderRow {
    const char *name;
    // Sent in order to one session, so what the first leaves behind, above all its sequence
    // number, decides how the next is treated.
    std::vector<Bytes> datagrams;
    std::vector<Bytes> replies;
    // How many intents reached the core over all the datagrams. It shows what the replies can't: a
    // retry is answered in full again but moves the camera once.
    std::size_t acts;
};

std::ostream &operator<<(std::ostream &out, const HeaderRow &row) { return out << row.name; }

// Full pan speed to the left; the tilt speed is given too but unused, as the vertical direction is
// 03. It is nine bytes long, hence the 0x09 in length fields written out below.
const Bytes kDriveLeft{0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF};

// The session compares each number with the last one. After 5, another 5 repeats the replies
// without acting, 6 acts, and 3 gets the control reply 0F 01. The number following FF FF FF FF is
// 0 and counts as newer. A reset, control payload 01, forgets the last number, so 0 is accepted
// straight after 5.
std::vector<HeaderRow> headerRows() {
    // A bad header gets the control reply 0F 02, for example a length field of 5 over a nine-byte
    // payload. If the datagram is too short to hold a sequence number, the reply carries 0. When
    // the header is good and the VISCA message inside isn't, the reply is an ordinary syntax error
    // under type 01 11; two messages in one payload count as that, although a raw datagram may
    // hold several.
    return {
        {"reset",
         {{0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01}},
         {{0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x07, 0x01}},
         0},
        {"a_retry_is_answered_again_and_done_once",
         {headed(0x01, 0x00, 0x05, kDriveLeft), headed(0x01, 0x00, 0x05, kDriveLeft)},
         {{0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x51, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x51, 0xFF}},
         1},
        {"the_next_number_acts_again",
         {headed(0x01, 0x00, 0x05, kDriveLeft), headed(0x01, 0x00, 0x06, kDriveLeft)},
         {{0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x51, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x06, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x06, 0x90, 0x51, 0xFF}},
         2},
        {"an_older_number_is_abnormal",
         {headed(0x01, 0x00, 0x05, kDriveLeft), headed(0x01, 0x00, 0x03, kDriveLeft)},
         {{0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x51, 0xFF},
          {0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 0x0F, 0x01}},
         1},
        {"after_reset_any_number_goes",
         {headed(0x01, 0x00, 0x05, kDriveLeft),
          {0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
          headed(0x01, 0x00, 0x00, kDriveLeft)},
         {{0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x05, 0x90, 0x51, 0xFF},
          {0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x51, 0xFF}},
         2},
        {"the_number_wraps_round",
         {{0x01, 0x00, 0x00, 0x09, 0xFF, 0xFF, 0xFF, 0xFF, 0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03,
           0xFF},
          headed(0x01, 0x00, 0x00, kDriveLeft)},
         {{0x01, 0x11, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x51, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x41, 0xFF},
          {0x01, 0x11, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x90, 0x51, 0xFF}},
         2},
        {"length_field_disagrees",
         {{0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03,
           0xFF}},
         {{0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x0F, 0x02}},
         0},
        {"length_zero",
         {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}},
         {{0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x0F, 0x02}},
         0},
        {"shorter_than_a_header",
         {{0x01, 0x00, 0x00}},
         {{0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x02}},
         0},
        {"a_reply_type_sent_to_the_camera",
         {headed(0x01, 0x11, 0x04, {0x90, 0x41, 0xFF})},
         {{0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x0F, 0x02}},
         0},
        {"unknown_control_payload",
         {{0x02, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x09, 0x02}},
         {{0x02, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x09, 0x0F, 0x02}},
         0},
        {"two_messages_in_one_payload",
         {headed(0x01, 0x00, 0x02, {0x81, 0x09, 0x04, 0x00, 0xFF, 0x81, 0x09, 0x04, 0x00, 0xFF})},
         {{0x01, 0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0x02, 0x90, 0x60, 0x02, 0xFF}},
         0},
        {"device_setting_address_set",
         {headed(0x01, 0x20, 0x01, {0x88, 0x30, 0x01, 0xFF})},
         {{0x01, 0x11, 0x00, 0x04, 0x00, 0x00, 0x00, 0x01, 0x88, 0x30, 0x02, 0xFF}},
         0},
    };
}

class ViscaHeaderForm : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(ViscaHeaderForm, Replies) {
    const HeaderRow &row = GetParam();
    Peer peer;
    // Replies are collected after the last datagram, so the expected list covers them all in one
    // sequence.
    for (const Bytes &datagram : row.datagrams) peer.datagram(datagram);
    EXPECT_EQ(peer.take(), hexAll(row.replies));
    EXPECT_EQ(peer.core.acts.size(), row.acts);
}

INSTANTIATE_TEST_SUITE_P(Visca, ViscaHeaderForm, ::testing::ValuesIn(headerRows()),
                         [](const ::testing::TestParamInfo<HeaderRow> &info) {
                             return std::string(info.param.name);
                         });

TEST(ViscaSession, SeveralRawMessagesInOneDatagramAreAnsweredEach) {
    Peer peer;
    // A five-byte inquiry, a nine-byte stop and two bytes left without a terminator. The leftover
    // can't be completed by a later datagram, so it is answered with a syntax error after the two
    // good messages have been handled.
    peer.datagram(
        {0x81, 0x09, 0x04, 0x00, 0xFF, 0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x03, 0xFF, 0x81, 0x01});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 50 02 FF", "90 41 FF", "90 51 FF", "90 60 02 FF"}));
    EXPECT_EQ(describeActs(peer.core), (std::vector<std::string>{drive(0, 0, 0)}));
}

TEST(ViscaSession, AnEmptyDatagramIsASyntaxError) {
    Peer peer;
    peer.datagram({});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 60 02 FF"}));
}

TEST(ViscaSession, CompletionWaitsForTheWire) {
    Peer peer;
    // From here the fake core keeps its callbacks until wire() is called, which separates the
    // acknowledgement from the completion.
    peer.core.wiredAtOnce = false;
    peer.datagram(kDriveLeft);
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF"}));
    peer.core.wire(true);
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 51 FF"}));
}

TEST(ViscaSession, FramesTheLineDroppedAreNotExecutable) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x04, 0xFF});
    // Passing false reports that the frames were not sent. The socket was already acknowledged, so
    // the error names socket 1.
    peer.core.wire(false);
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF", "90 61 41 FF"}));
}

TEST(ViscaSession, RefusedByTheCoreIsAcknowledgedThenNotExecutable) {
    Peer peer;
    // The core turns the intent down at once instead of reporting later, yet the client sees the
    // same two replies as for dropped frames.
    peer.core.refusal = Refusal::kLineLost;
    peer.datagram(kDriveLeft);
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF", "90 61 41 FF"}));
}

TEST(ViscaSession, BothSocketsBusyIsBufferFull) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x01, 0xFF});
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x02, 0xFF});
    // Two sockets are taken, so this recall gets error 03 and must not reach the core: the list of
    // acts below ends with the second recall. The client has to send it again.
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x03, 0xFF});
    peer.datagram({0x81, 0x01, 0x04, 0x00, 0x02, 0xFF});  // power on needs a socket too
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF", "90 42 FF", "90 60 03 FF", "90 60 03 FF"}));
    EXPECT_EQ(describeActs(peer.core), (std::vector<std::string>{preset(IntentKind::kPresetRecall, 2),
                                                                 preset(IntentKind::kPresetRecall, 3)}));
    // Each call reports the oldest waiting act alone. Socket 1 is free afterwards, and the next
    // recall is acknowledged on it, 90 41, while socket 2 stays busy.
    peer.core.wire();
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x03, 0xFF});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 51 FF", "90 41 FF"}));
}

TEST(ViscaSession, AStopIsCarriedOutEvenWhenTheBufferIsFull) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x01, 0xFF});
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x02, 0xFF});
    // A focus stop with no socket free. The client is told the buffer is full, but the core is
    // asked all the same, because a stop that was lost would leave the lens moving.
    peer.datagram({0x81, 0x01, 0x04, 0x08, 0x00, 0xFF});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF", "90 42 FF", "90 60 03 FF"}));
    ASSERT_EQ(peer.core.acts.size(), 3u);
    EXPECT_EQ(describe(peer.core.acts[2].intent), lens(Lens::kA, 0));
}

TEST(ViscaSession, ANewerDriveCompletesTheOneItSupersedes) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram(kDriveLeft);
    // The new drive replaces the waiting one, so the old one is completed first. That frees socket
    // 1, which is why the second acknowledgement is 41 and not 42.
    peer.datagram({0x81, 0x01, 0x06, 0x01, 0x05, 0x05, 0x03, 0x03, 0xFF});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF", "90 51 FF", "90 41 FF"}));
    peer.core.wire();  // the first one's callback no longer answers
    EXPECT_EQ(peer.take(), (std::vector<std::string>{}));
    peer.core.wire();
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 51 FF"}));
}

TEST(ViscaSession, ZoomKeepsThePeersPanWhileItOwnsTheMotion) {
    Peer peer;
    peer.datagram(kDriveLeft);
    // A drive intent sets pan, tilt and zoom together, and a zoom message names zoom alone. The
    // session fills in the pan it last asked for, otherwise zooming during a pan would stop the
    // pan.
    peer.datagram({0x81, 0x01, 0x04, 0x07, 0x02, 0xFF});
    peer.core.owners[{0, Motion::kPanTiltZoom}] = 99;  // another client took the camera over
    // Now that someone else owns the motion, the remembered pan is out of date. Pan and tilt go
    // out as 0 rather than bringing the old movement back.
    peer.datagram({0x81, 0x01, 0x04, 0x07, 0x03, 0xFF});
    EXPECT_EQ(describeActs(peer.core),
              (std::vector<std::string>{drive(pan(-0x18), 0, 0), drive(pan(-0x18), 0, zoom(4)),
                                        drive(0, 0, zoom(-4))}));
}

TEST(ViscaSession, NothingIsSentAfterClose) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram(kDriveLeft);
    // Closing has to silence both paths: the callback still waiting in the core and any datagram
    // that arrives later. The latter must not reach the core either, hence the single act at the
    // end.
    peer.session->close();
    peer.core.wire();
    peer.datagram(kDriveLeft);
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF"}));
    EXPECT_EQ(peer.core.acts.size(), 1u);
}

TEST(ViscaSession, CallbacksAfterTheSessionIsGoneDoNothing) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram(kDriveLeft);
    // Drops the test's own reference while the core still holds a callback. A callback that kept
    // the session alive would send the completion and fail the test, and one with a plain pointer
    // would touch a destroyed object.
    peer.session.reset();
    peer.core.wire();
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF"}));
}

TEST(ViscaSession, IfClearForgetsWhatWasWaiting) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram(kDriveLeft);
    // Clearing the interface gives up the waiting drive's socket. When the core reports
    // afterwards, no completion may follow, as the client no longer expects one.
    peer.datagram({0x81, 0x01, 0x00, 0x01, 0xFF});
    peer.core.wire();
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF", "90 50 FF"}));
}

TEST(ViscaSession, CancelOfABusySocket) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram({0x81, 0x01, 0x04, 0x3F, 0x02, 0x01, 0xFF});
    // The low digit of 0x21 names socket 1. Since it is busy the reply is error 04, cancelled, in
    // place of the completion; an idle socket gives 05, as in the table of messages.
    peer.datagram({0x81, 0x21, 0xFF});
    peer.core.wire();
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 41 FF", "90 61 04 FF"}));
}

TEST(ViscaSession, ARetryWhileTheCompletionIsDue) {
    Peer peer;
    peer.core.wiredAtOnce = false;
    peer.datagram(headed(0x01, 0x00, 0x09, kDriveLeft));
    // The completion isn't known yet, so this retry repeats just the acknowledgement and must not
    // queue a second completion: the one call of wire() sends a single 51. The third copy comes
    // later and gets both replies again. Through all of it the core is asked once.
    peer.datagram(headed(0x01, 0x00, 0x09, kDriveLeft));
    peer.core.wire();
    peer.datagram(headed(0x01, 0x00, 0x09, kDriveLeft));
    EXPECT_EQ(peer.take(), (std::vector<std::string>{
                               "01 11 00 03 00 00 00 09 90 41 FF",
                               "01 11 00 03 00 00 00 09 90 41 FF",
                               "01 11 00 03 00 00 00 09 90 51 FF",
                               "01 11 00 03 00 00 00 09 90 41 FF",
                               "01 11 00 03 00 00 00 09 90 51 FF",
                           }));
    EXPECT_EQ(peer.core.acts.size(), 1u);
}

TEST(ViscaSession, RawAndHeaderFormFromOnePeerAreEachAnsweredInTheirForm) {
    Peer peer;
    peer.datagram(headed(0x01, 0x10, 0x01, {0x81, 0x09, 0x04, 0x00, 0xFF}));
    // The form is settled for each datagram on its own; a client that used the header before still
    // gets a bare reply to a bare message.
    peer.datagram({0x81, 0x09, 0x04, 0x00, 0xFF});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"01 11 00 04 00 00 00 01 90 50 02 FF", "90 50 02 FF"}));
}

TEST(ViscaSession, StreamCutsAtTheTerminatorAcrossReads) {
    Peer peer;
    peer.stream({0x81, 0x09, 0x04});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{}));
    // This read finishes the first inquiry and starts the second. The bytes after the terminator
    // have to be kept for the next call, or the second inquiry would arrive without its head.
    peer.stream({0x00, 0xFF, 0x81, 0x09});
    peer.stream({0x00, 0x02, 0xFF});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 50 02 FF", "90 50 00 00 00 00 00 01 02 FF"}));
}

TEST(ViscaSession, StreamOverlongRunIsOneSyntaxErrorThenGoesOn) {
    Peer peer;
    // With its terminator the run is 41 bytes, far over the limit of 16. It must count as one bad
    // message up to that terminator, not as several, and the inquiry after it must be read
    // normally.
    Bytes garbage(40, 0x01);
    garbage.push_back(0xFF);
    peer.stream(garbage);
    peer.stream({0x81, 0x09, 0x04, 0x00, 0xFF});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 60 02 FF", "90 50 02 FF"}));
}

TEST(ViscaSession, StreamHeaderFormBytesAreRawSyntaxErrors) {
    Peer peer;
    // A stream is cut at 0xFF alone and knows no header, so all 13 bytes are one message with a
    // wrong lead byte. The valid inquiry inside it is not picked out.
    peer.stream({0x01, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x81, 0x09, 0x04, 0x00, 0xFF});
    EXPECT_EQ(peer.take(), (std::vector<std::string>{"90 60 02 FF"}));
}

// A serial chain of two cameras, at VISCA addresses 1 and 2 (core indices 3 and 5).
struct ChainRow {
    const char *name;
    Bytes request;
    std::vector<std::size_t> cameras;  // the core indices acted on
    // The lead byte tells which camera answers: 0x80 plus sixteen times the address, so 0x90 for
    // camera 1 and 0xA0 for camera 2.
    std::vector<Bytes> replies;
};

std::ostream &operator<<(std::ostream &out, const ChainRow &row) { return out << row.name; }

// Setting addresses hands the next free number down the chain: 01 goes in, two cameras take 1 and
// 2, and 03 comes out. A message for address 5 is returned unchanged, since no camera here has it;
// over IP, by contrast, the address is not used to choose a camera. A broadcast drive gets one
// refusal with no acknowledgement and moves neither camera.
std::vector<ChainRow> chainRows() {
    return {
        {"drive_camera_1",
         {0x81, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF},
         {3},
         {{0x90, 0x41, 0xFF}, {0x90, 0x51, 0xFF}}},
        {"drive_camera_2",
         {0x82, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF},
         {5},
         {{0xA0, 0x41, 0xFF}, {0xA0, 0x51, 0xFF}}},
        {"recall_on_camera_2",
         {0x82, 0x01, 0x04, 0x3F, 0x02, 0x00, 0xFF},
         {5},
         {{0xA0, 0x41, 0xFF}, {0xA0, 0x51, 0xFF}}},
        {"inquiry_of_camera_2", {0x82, 0x09, 0x04, 0x00, 0xFF}, {}, {{0xA0, 0x50, 0x02, 0xFF}}},
        {"not_executable_on_camera_2",
         {0x82, 0x01, 0x06, 0x04, 0xFF},
         {},
         {{0xA0, 0x41, 0xFF}, {0xA0, 0x61, 0x41, 0xFF}}},
        {"syntax_error_on_camera_2", {0x82, 0x01, 0x06, 0x01, 0xFF}, {}, {{0xA0, 0x60, 0x02, 0xFF}}},
        {"address_set_counts_the_chain", {0x88, 0x30, 0x01, 0xFF}, {}, {{0x88, 0x30, 0x03, 0xFF}}},
        {"if_clear_broadcast", {0x88, 0x01, 0x00, 0x01, 0xFF}, {}, {{0x88, 0x01, 0x00, 0x01, 0xFF}}},
        {"other_broadcast_is_not_executable",
         {0x88, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF},
         {},
         {{0x90, 0x60, 0x41, 0xFF}}},
        {"no_camera_at_address_5_passes_it_back",
         {0x85, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF},
         {},
         {{0x85, 0x01, 0x06, 0x01, 0x18, 0x17, 0x01, 0x03, 0xFF}}},
    };
}

class ViscaChain : public ::testing::TestWithParam<ChainRow> {};

TEST_P(ViscaChain, Replies) {
    const ChainRow &row = GetParam();
    // Core index first, VISCA address second. The two differ on purpose in this test, so mixing
    // them up would show as a wrong camera below.
    Peer peer(ViscaSession::Transport::kChain, {ViscaCamera{3, 1}, ViscaCamera{5, 2}});
    peer.stream(row.request);
    std::vector<std::size_t> cameras;
    // Checks just which camera was asked; what was asked of it is covered by the table of messages
    // above.
    for (const RecordingCore::Act &act : peer.core.acts) cameras.push_back(act.camera);
    EXPECT_EQ(cameras, row.cameras);
    EXPECT_EQ(peer.take(), hexAll(row.replies));
}

INSTANTIATE_TEST_SUITE_P(Visca, ViscaChain, ::testing::ValuesIn(chainRows()),
                         [](const ::testing::TestParamInfo<ChainRow> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace jvc::ptzhost::serve::visca
