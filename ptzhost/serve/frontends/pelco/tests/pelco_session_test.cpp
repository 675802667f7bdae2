// One Pelco input against a recording camera core: which camera a frame
// reaches by its address, the client's end, the hold limit on a fake clock,
// motions taken over by another client, refusals, and the address rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "errors.h"
#include "pelco_addresses.h"
#include "pelco_session.h"
#include "recording_core.h"

namespace jvc::ptzhost::serve::pelco {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;
using Clock = Session::Clock;

// The place in the site file is made from the line address, so an error that begins with
// site.toml:4 points at the camera built with address 4.
CameraConfig camera(const std::string &name, int address, std::map<std::string, std::string> settings = {}) {
    CameraConfig config;
    config.name = name;
    config.address = address;
    config.where = "site.toml:" + std::to_string(address);
    config.settings = std::move(settings);
    return config;
}

// lobby answers its line address 3; hall is at line address 4 and answers
// Pelco address 7.
std::vector<CameraConfig> site() { return {camera("lobby", 3), camera("hall", 4, {{"pelco_address", "7"}})}; }

// Both test files can have their own join because each stands in an unnamed namespace and is not
// seen by the linker outside its file.
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Pan right at 20h and tilt up at 10h as the camera's speed bytes (see
// intent_text.h).
std::string panRight20(const std::string &name) { return name + " drive +14 0 0"; }
// The expected texts carry the camera's name, so a call that reaches the wrong camera fails the
// comparison even when the motion is right.
std::string tiltUp10(const std::string &name) { return name + " drive 0 +18 0"; }
std::string rest(const std::string &name) { return name + " drive 0 0 0"; }

// Pan right at 20h, tilt up at 10h and the stop, to the addresses named.
const Bytes kPanRightD3 = {0xFF, 0x03, 0x00, 0x02, 0x20, 0x00, 0x25};
// Same sum rule as in any Pelco-D frame: with only the address set, the checksum equals the
// address, 03.
const Bytes kStopD3 = {0xFF, 0x03, 0x00, 0x00, 0x00, 0x00, 0x03};
const Bytes kTiltUpD7 = {0xFF, 0x07, 0x00, 0x08, 0x00, 0x10, 0x1F};
// Address 4 is hall's line address, but hall's pelco_address setting replaces it with 7, so this
// frame must reach nobody.
const Bytes kPanRightD4 = {0xFF, 0x04, 0x00, 0x02, 0x20, 0x00, 0x26};
const Bytes kPanRightD2 = {0xFF, 0x02, 0x00, 0x02, 0x20, 0x00, 0x24};
const Bytes kPanRightP2 = {0xA0, 0x02, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2F};  // keyboard camera 3
// Pelco-P sends the address less one, so byte 02 means address 3 and stops the same camera as the
// Pelco-D stop above. The checksum is A0 ^ 02 ^ AF = 0D.
const Bytes kStopP2 = {0xA0, 0x02, 0x00, 0x00, 0x00, 0x00, 0xAF, 0x0D};
const Bytes kTiltUpP6 = {0xA0, 0x06, 0x00, 0x08, 0x00, 0x10, 0xAF, 0x11};    // keyboard camera 7
const Bytes kPanRightP3 = {0xA0, 0x03, 0x00, 0x02, 0x20, 0x00, 0xAF, 0x2E};  // keyboard camera 4
// The bytes sum to 25h, not 26h. Apart from the checksum it is the pan for lobby, so a drive call
// from it would show that the sum was not checked.
const Bytes kPanRightBadD3 = {0xFF, 0x03, 0x00, 0x02, 0x20, 0x00, 0x26};

struct AddressCase {
    std::string name;
    Bytes stream;
    // An empty list means that the frame is dropped without a call to the core, not that it is
    // refused there.
    std::vector<std::string> calls;  // after the join
};

std::ostream &operator<<(std::ostream &out, const AddressCase &c) { return out << c.name; }

// Rows for the same camera by both protocols show that a motion is tied to the camera and not to
// the protocol: a Pelco-P stop ends a pan begun by Pelco-D. In the garbage row, A0 01 runs into
// the Pelco-P frame behind it; the byte at the end byte's place is then 00 and not AFh, so only
// those two bytes are lost and hall still tilts.
std::vector<AddressCase> addressCases() {
    return {
        {"d_line_address", kPanRightD3, {panRight20("lobby")}},
        {"p_counts_from_zero", kPanRightP2, {panRight20("lobby")}},
        {"d_pelco_address", kTiltUpD7, {tiltUp10("hall")}},
        {"p_pelco_address", kTiltUpP6, {tiltUp10("hall")}},
        {"d_line_address_of_a_camera_with_a_pelco_address", kPanRightD4, {}},
        {"d_another_dome", kPanRightD2, {}},
        {"p_byte_equal_to_a_line_address_is_another_dome", kPanRightP3, {}},
        {"wrong_checksum", kPanRightBadD3, {}},
        {"garbage_around_frames",
         join({{0x11, 0x22}, kPanRightD3, {0xA0, 0x01}, kTiltUpP6, {0x00}}),
         {panRight20("lobby"), tiltUp10("hall")}},
        {"both_protocols_one_camera",
         join({kPanRightD3, kStopP2, kPanRightP2, kStopD3}),
         {panRight20("lobby"), rest("lobby"), panRight20("lobby"), rest("lobby")}},
        {"two_cameras_from_one_input",
         join({kPanRightD3, kTiltUpP6, kStopD3}),
         {panRight20("lobby"), tiltUp10("hall"), rest("lobby")}},
        {"frames_for_other_domes_between",
         join({kPanRightD3, kPanRightD2, kPanRightP3, kStopP2}),
         {panRight20("lobby"), rest("lobby")}},
    };
}

class AddressTable : public ::testing::TestWithParam<AddressCase> {};

// The hold limit is zero here, which turns it off, so only the frames can cause calls after the
// join.
TEST_P(AddressTable, Calls) {
    const AddressCase &c = GetParam();
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    // The session is declared last so that it is destroyed first: its destructor still calls the
    // core to leave.
    Session session(core, book, "pelco line /dev/ttyS9", milliseconds(0), log);
    session.receive(c.stream.data(), c.stream.size(), Clock::time_point{});
    std::vector<std::string> expected = {"join pelco line /dev/ttyS9"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    // Compared while the session is alive; once it goes out of scope the core also records a
    // leave.
    EXPECT_EQ(core.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Addresses, AddressTable, ::testing::ValuesIn(addressCases()),
                         [](const auto &info) { return info.param.name; });

TEST(Session, EndLeavesOnceWithWhy) {
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    {
        // The inner block makes the destructor run before the check, so a second leave from there
        // would be seen as well as one from the second end.
        Session session(core, book, "pelco tcp 127.0.0.1:40000", milliseconds(0), log);
        session.receive(kPanRightD3.data(), kPanRightD3.size(), Clock::time_point{});
        // The first reason wins: the leave says hung up, and closed appears nowhere. No stop is
        // expected before the leave although lobby is still panning; the session only leaves.
        session.end("hung up");
        session.end("closed");
        // Nothing reaches the core after the end.
        session.receive(kStopD3.data(), kStopD3.size(), Clock::time_point{});
    }
    EXPECT_EQ(core.calls, (std::vector<std::string>{"join pelco tcp 127.0.0.1:40000", panRight20("lobby"),
                                                    "leave 1 pelco tcp 127.0.0.1:40000 hung up"}));
}

// A session that nobody ended still leaves the core, with closed as the reason, so an early return
// in its owner does not leave a client joined.
TEST(Session, TheDestructorLeavesAsClosed) {
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    { Session session(core, book, "pelco tcp 127.0.0.1:40001", milliseconds(0), log); }
    EXPECT_EQ(core.calls, (std::vector<std::string>{"join pelco tcp 127.0.0.1:40001",
                                                    "leave 1 pelco tcp 127.0.0.1:40001 closed"}));
}

TEST(Session, SkippedBytesAreToldOnceAndCountedAtTheEnd) {
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    Session session(core, book, "pelco line /dev/ttyS9", milliseconds(0), log);
    // Each pass brings 2 + 7 + 1 = 10 skipped bytes, one wrong checksum and one good frame. Two
    // passes make the 20 bytes, 2 checksums and 2 frames of the closing line.
    const Bytes noise = join({{0x12, 0x34}, kPanRightBadD3, {0x56}, kStopD3});
    session.receive(noise.data(), noise.size(), Clock::time_point{});
    // The good frame at the end of the first pass does not renew the warning: the second pass
    // skips bytes again and adds no line to the log.
    session.receive(noise.data(), noise.size(), Clock::time_point{});
    session.end("hung up");
    EXPECT_EQ(log.str(),
              "serve: pelco line /dev/ttyS9: skipping bytes that are not Pelco-D or Pelco-P frames"
              " (a wrong baud rate, or noise on the line?)\n"
              "serve: pelco line /dev/ttyS9: 2 frames, 20 bytes skipped, 2 wrong checksums\n");
}

struct HoldCase {
    std::string name;
    int holdMs;
    // (time in ms, bytes) received in turn; then the times the hold is
    // looked at.
    std::vector<std::pair<int, Bytes>> input;
    // Must rise, as the test walks through them once beside the input.
    std::vector<int> checks;
    std::vector<std::string> calls;  // after the join
};

std::ostream &operator<<(std::ostream &out, const HoldCase &c) { return out << c.name; }

// The limit counts from the last good frame for a camera of this site and is reached at exactly
// that distance: with 500 ms and a frame at 0, the check at 499 does nothing and the one at 500
// stops. With frames at 0, 400 and 800 the deadline moves to 1300, so 1299 is still held. Frames
// for other addresses or with a wrong sum at 400 leave it at 500.
std::vector<HoldCase> holdCases() {
    const std::string lapsed = "stopOwnedBy 1 pelco line /dev/ttyS9 sent no frame for 500 ms";
    return {
        {"lapses_after_the_last_frame", 500, {{0, kPanRightD3}}, {499, 500}, {panRight20("lobby"), lapsed}},
        {"repeats_keep_it",
         500,
         {{0, kPanRightD3}, {400, kPanRightD3}, {800, kPanRightD3}},
         {1299},
         {panRight20("lobby"), panRight20("lobby"), panRight20("lobby")}},
        {"frames_for_other_domes_do_not_keep_it",
         500,
         {{0, kPanRightD3}, {400, kPanRightD2}},
         {500},
         {panRight20("lobby"), lapsed}},
        {"bad_checksums_do_not_keep_it",
         500,
         {{0, kPanRightD3}, {400, kPanRightBadD3}},
         {500},
         {panRight20("lobby"), lapsed}},
        {"nothing_moving_nothing_to_stop",
         500,
         {{0, kPanRightD3}, {100, kStopD3}},
         {700},
         {panRight20("lobby"), rest("lobby")}},
        {"zero_holds_until_the_stop", 0, {{0, kPanRightD3}}, {100000}, {panRight20("lobby")}},
        {"lapses_once", 500, {{0, kPanRightD3}}, {600, 700, 2000}, {panRight20("lobby"), lapsed}},
        // After a lapse the keyboard's stop finds nothing of its own moving,
        // and its next drive starts again.
        {"after_a_lapse",
         500,
         {{0, kPanRightD3}, {600, kStopD3}, {700, kPanRightD3}},
         {},
         {panRight20("lobby"), lapsed, panRight20("lobby")}},
    };
}

class HoldTable : public ::testing::TestWithParam<HoldCase> {};

// Plays the input and the checks in time order on a clock made of plain numbers; nothing sleeps,
// so the edges can be tested to the millisecond.
TEST_P(HoldTable, Calls) {
    const HoldCase &c = GetParam();
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    Session session(core, book, "pelco line /dev/ttyS9", milliseconds(c.holdMs), log);
    const Clock::time_point zero{};
    // Shared by the loop inside the input and the one after it, so each check is made once.
    std::size_t nextCheck = 0;
    for (const auto &[at, bytes] : c.input) {
        // The checks due before this input, as the front-end's timer does.
        while (nextCheck < c.checks.size() && c.checks[nextCheck] < at)
            session.checkHold(zero + milliseconds(c.checks[nextCheck++]));
        // A deadline that passes between two inputs is served before the later bytes. In the row
        // after_a_lapse the frame at 0 gives a deadline of 500; the input at 600 first makes the
        // check for 500, which stops the motion, and the stop frame then finds nothing to do.
        const std::optional<Clock::time_point> due = session.holdDeadline();
        if (due && *due <= zero + milliseconds(at)) session.checkHold(*due);
        session.receive(bytes.data(), bytes.size(), zero + milliseconds(at));
    }
    while (nextCheck < c.checks.size()) session.checkHold(zero + milliseconds(c.checks[nextCheck++]));
    std::vector<std::string> expected = {"join pelco line /dev/ttyS9"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(core.calls, expected);
}

INSTANTIATE_TEST_SUITE_P(Hold, HoldTable, ::testing::ValuesIn(holdCases()),
                         [](const auto &info) { return info.param.name; });

// The deadline is what the owner of the session would set a timer by: none before the first
// motion, last frame plus 250 ms while something moves (10 gives 260, 90 gives 340), and none
// again after the stop.
TEST(Session, HoldDeadlineFollowsTheLastFrame) {
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    Session session(core, book, "pelco line /dev/ttyS9", milliseconds(250), log);
    const Clock::time_point zero{};
    EXPECT_FALSE(session.holdDeadline());
    session.receive(kPanRightD3.data(), kPanRightD3.size(), zero + milliseconds(10));
    EXPECT_EQ(session.holdDeadline(), zero + milliseconds(260));
    session.receive(kPanRightD3.data(), kPanRightD3.size(), zero + milliseconds(90));
    EXPECT_EQ(session.holdDeadline(), zero + milliseconds(340));
    session.receive(kStopD3.data(), kStopD3.size(), zero + milliseconds(100));
    EXPECT_FALSE(session.holdDeadline());
}

// A motion that another client took over is that client's: the keyboard's
// stop leaves it alone. Its own other motions still stop.
TEST(Session, TheStopLeavesAMotionTakenOver) {
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    Session session(core, book, "pelco line /dev/ttyS9", milliseconds(0), log);
    // One frame that starts two motions, the pan and a lens motion, which the core keeps under
    // separate owners.
    const Bytes panWithIris = {0xFF, 0x03, 0x02, 0x02, 0x20, 0x00, 0x27};
    session.receive(panWithIris.data(), panWithIris.size(), Clock::time_point{});
    // Client 99 now owns the pan of camera 0, lobby, while the lens motion still belongs to this
    // session.
    core.takeOver(0, Motion::kPanTiltZoom, 99);
    session.receive(kStopD3.data(), kStopD3.size(), Clock::time_point{});
    // The stop ends the lens only. A drive 0 0 0 in this list would mean that the keyboard had
    // halted the other client's motion.
    EXPECT_EQ(core.calls, (std::vector<std::string>{"join pelco line /dev/ttyS9", panRight20("lobby"),
                                                    "lobby lens B +", "lobby lens B 0"}));
    EXPECT_EQ(core.owner(0, Motion::kPanTiltZoom), 99u);
}

TEST(Session, ARefusalIsToldOnceWhileItLasts) {
    RecordingCore core(site());
    const AddressBook book = AddressBook::fromCameras(core.cameras());
    std::ostringstream log;
    Session session(core, book, "pelco line /dev/ttyS9", milliseconds(0), log);
    core.refuseWith = Outcome{Refusal::kLineLost, "the line is lost"};
    // Three refusals in a row give one line, as a keyboard that repeats its frame would otherwise
    // fill the log.
    for (int i = 0; i < 3; ++i) session.receive(kPanRightD3.data(), kPanRightD3.size(), Clock::time_point{});
    core.refuseWith.reset();
    // An accepted frame ends the run of refusals, so the next refusal is told again even though
    // its text is the same. That makes two lines from four refused frames.
    session.receive(kPanRightD3.data(), kPanRightD3.size(), Clock::time_point{});
    core.refuseWith = Outcome{Refusal::kLineLost, "the line is lost"};
    session.receive(kPanRightD3.data(), kPanRightD3.size(), Clock::time_point{});
    EXPECT_EQ(log.str(),
              "serve: pelco line /dev/ttyS9: lobby: the line is lost\n"
              "serve: pelco line /dev/ttyS9: lobby: the line is lost\n");
}

struct BookErrorCase {
    std::string name;
    std::vector<CameraConfig> cameras;
    std::string error;
};

std::ostream &operator<<(std::ostream &out, const BookErrorCase &c) { return out << c.name; }

// The messages are compared whole, with the place, the camera and the value as written. Where two
// cameras clash, the place is that of the second: hall asks for 3, which lobby already has from
// its line address. The last row sets only pelco_switch_b, and clashes because pelco_switch_a is 1
// by default.
const std::vector<BookErrorCase> kBookErrors = {
    {"address_not_a_number",
     {camera("lobby", 3, {{"pelco_address", "three"}})},
     "site.toml:3: camera lobby: pelco_address 'three' is not a number from 0 to 256"},
    {"address_too_high",
     {camera("lobby", 3, {{"pelco_address", "257"}})},
     "site.toml:3: camera lobby: pelco_address '257' is not a number from 0 to 256"},
    {"address_negative",
     {camera("lobby", 3, {{"pelco_address", "-1"}})},
     "site.toml:3: camera lobby: pelco_address '-1' is not a number from 0 to 256"},
    {"two_cameras_one_address",
     {camera("lobby", 3), camera("hall", 4, {{"pelco_address", "3"}})},
     "site.toml:4: cameras lobby and hall both answer Pelco address 3; give one of them another "
     "pelco_address"},
    {"aux_out_of_range",
     {camera("lobby", 3, {{"pelco_switch_a", "9"}})},
     "site.toml:3: camera lobby: pelco_switch_a '9' is not a number from 1 to 8"},
    {"one_aux_for_both_switches",
     {camera("lobby", 3, {{"pelco_switch_b", "1"}})},
     "site.toml:3: camera lobby: pelco_switch_a and pelco_switch_b are both 1"},
};

class BookErrorTable : public ::testing::TestWithParam<BookErrorCase> {};

TEST_P(BookErrorTable, Refused) {
    try {
        AddressBook::fromCameras(GetParam().cameras);
        // FAIL returns from the test and is not caught below. An exception of another type passes
        // the handler and fails the test too.
        FAIL() << "accepted";
    } catch (const UsageError &error) {
        EXPECT_EQ(std::string(error.what()), GetParam().error);
    }
}

INSTANTIATE_TEST_SUITE_P(Book, BookErrorTable, ::testing::ValuesIn(kBookErrors),
                         [](const auto &info) { return info.param.name; });

// The ends of the address range, where the two protocols differ: a Pelco-D byte is the address
// itself, a Pelco-P byte is the address less one.
TEST(AddressBook, Edges) {
    const AddressBook book =
        AddressBook::fromCameras({camera("zero", 0), camera("top", 9, {{"pelco_address", "256"}}),
                                  camera("last", 8, {{"pelco_address", "255"}})});
    EXPECT_EQ(book.find(Protocol::kD, 0x00), std::optional<std::size_t>(0));
    // Byte FFh in Pelco-P is address 256, one more than a byte can hold, so the sum must be made
    // in a wider type; wrapped to 0 it would find the camera named zero.
    EXPECT_EQ(book.find(Protocol::kP, 0xFF), std::optional<std::size_t>(1));
    EXPECT_EQ(book.find(Protocol::kP, 0xFE), std::optional<std::size_t>(2));
    // The camera named last does have address 255, yet Pelco-D cannot reach it; Pelco-P does, with
    // byte FEh.
    EXPECT_EQ(book.find(Protocol::kD, 0xFF), std::nullopt) << "FFh is the sync byte, never an address";
    EXPECT_EQ(book.address(1), 256);
    // No switch is set for this camera, so these are the defaults, and they differ, as the book
    // requires.
    EXPECT_EQ(book.choices(0).switchAAux, 1);
    EXPECT_EQ(book.choices(0).switchBAux, 2);
}

}  // namespace
}  // namespace jvc::ptzhost::serve::pelco
