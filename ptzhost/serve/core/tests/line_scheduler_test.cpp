// The line scheduler with a fake clock and a fake line: the test asks for
// the next frame at chosen instants and records what would go on the wire.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <optional>
#include <random>
#include <vector>

#include "line_scheduler.h"

namespace jvc::ptzhost::serve {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::nanoseconds;

// Frames at address 3 (camera 0) and address 4 (camera 1).
const Bytes kPanEastFast = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16};
const Bytes kPanEastSlow = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x10};
const Bytes kPanEastMid = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x12};
const Bytes kPanWestFast = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x16};
const Bytes kTiltNorth = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E};
const Bytes kPanStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02};
const Bytes kTiltStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x05};
const Bytes kZoomStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0E};
const Bytes kZoomIn = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x02};
const Bytes kLensAStop = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0B};
const Bytes kPreset1 = {0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05};
const Bytes kPreset2 = {0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x0C};
const Bytes kSwitchA = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x1F};
const Bytes kOpenMenu = {0xB1, 0x01, 0x03, 0x82, 0x45, 0x29};
const Bytes kCam1PanEast = {0xB1, 0x01, 0x04, 0x83, 0x45, 0x00, 0x16};
const Bytes kCam1PanStop = {0xB1, 0x01, 0x04, 0x82, 0x45, 0x02};
const Bytes kCam1Preset = {0xB1, 0x01, 0x04, 0x83, 0x42, 0x00, 0x07};

// 9600 baud 8E1: eleven bits a byte.
constexpr nanoseconds kSevenBytes{8020834};  // 77 bits, rounded up to the ns
constexpr nanoseconds kSixBytes{6875000};    // 66 bits

class LineSchedulerTest : public ::testing::Test {
protected:
    LineSchedulerTest() : scheduler_(LineSettings{9600, 8, Parity::kEven, 1}, 2) {}

    void submit(std::size_t camera, const Bytes &frame) {
        scheduler_.submit(camera, frame.data(), frame.size());
    }

    // Runs the fake line until nothing waits, asking exactly when the line
    // is free; the frames in the order they went out.
    std::vector<Bytes> drain() {
        std::vector<Bytes> wire;
        while (scheduler_.pending()) {
            now_ = std::max(now_, scheduler_.freeAt());
            auto frame = scheduler_.next(now_);
            if (!frame) break;
            wire.push_back(frame->bytes);
            cameras_.push_back(frame->camera);
        }
        return wire;
    }

    // Puts a frame of camera 1 on the line so that what follows waits.
    void occupyLine() {
        now_ = std::max(now_, scheduler_.freeAt());
        submit(1, kCam1Preset);
        ASSERT_TRUE(scheduler_.next(now_).has_value());
    }

    LineScheduler scheduler_;
    SchedulerTime now_{};
    std::vector<std::size_t> cameras_;
};

TEST_F(LineSchedulerTest, AnIdleLineTakesAFrameAtOnceAndIsBusyForItsWireTime) {
    submit(0, kPanEastFast);
    auto frame = scheduler_.next(now_);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->bytes, kPanEastFast);
    EXPECT_EQ(frame->camera, 0u);
    EXPECT_EQ(scheduler_.freeAt() - now_, kSevenBytes);

    submit(0, kPanStop);
    EXPECT_FALSE(scheduler_.next(now_ + kSevenBytes - nanoseconds(1)).has_value());
    frame = scheduler_.next(now_ + kSevenBytes);
    ASSERT_TRUE(frame.has_value());
    EXPECT_EQ(frame->bytes, kPanStop);
    EXPECT_EQ(scheduler_.freeAt() - now_, kSevenBytes + kSixBytes);
}

TEST_F(LineSchedulerTest, NothingWaitingGivesNothing) {
    EXPECT_FALSE(scheduler_.pending());
    EXPECT_FALSE(scheduler_.next(now_).has_value());
}

TEST_F(LineSchedulerTest, ALaterLineTimeStartsTheWireTimeFromThen) {
    submit(0, kPanEastFast);
    ASSERT_TRUE(scheduler_.next(now_).has_value());
    submit(0, kPanStop);
    const SchedulerTime later = now_ + std::chrono::milliseconds(100);
    ASSERT_TRUE(scheduler_.next(later).has_value());
    EXPECT_EQ(scheduler_.freeAt() - later, kSixBytes);
}

TEST_F(LineSchedulerTest, TheNewestFrameOfAnAxisReplacesTheWaitingOne) {
    occupyLine();
    submit(0, kPanEastSlow);
    submit(0, kPanEastMid);
    submit(0, kTiltNorth);
    submit(0, kPanWestFast);
    EXPECT_EQ(drain(), (std::vector<Bytes>{kPanWestFast}));
    EXPECT_EQ(scheduler_.replaced(), 3u);
}

TEST_F(LineSchedulerTest, EachAxisKeepsItsOwnNewestFrame) {
    occupyLine();
    submit(0, kPanEastSlow);
    submit(0, kZoomIn);
    submit(0, kPanEastFast);
    EXPECT_EQ(drain(), (std::vector<Bytes>{kPanEastFast, kZoomIn}));
}

TEST_F(LineSchedulerTest, StopsGoAheadOfDirectionsAndDiscreteFrames) {
    occupyLine();
    submit(0, kPreset1);
    submit(0, kZoomIn);
    submit(0, kLensAStop);
    submit(0, kPanEastFast);
    submit(0, kPanStop);  // replaces the waiting pan EAST
    EXPECT_EQ(drain(), (std::vector<Bytes>{kLensAStop, kPanStop, kPreset1, kZoomIn}));
}

TEST_F(LineSchedulerTest, AStopOfOneCameraGoesAheadOfAnotherCamerasTurn) {
    occupyLine();  // camera 1 had the line: camera 0's turn is next
    submit(0, kPanEastFast);
    submit(1, kCam1PanStop);
    EXPECT_EQ(drain(), (std::vector<Bytes>{kCam1PanStop, kPanEastFast}));
}

TEST_F(LineSchedulerTest, TheFramesOfOneCallKeepTheirOrder) {
    occupyLine();
    // morldll_movePtz after a zoom: the zoom stop, then the pan.
    submit(0, kZoomStop);
    submit(0, kPanEastMid);
    // and after a zoom and a pan: the zoom stop, then the pan stop.
    EXPECT_EQ(drain(), (std::vector<Bytes>{kZoomStop, kPanEastMid}));
    occupyLine();
    submit(0, kZoomStop);
    submit(0, kPanStop);
    EXPECT_EQ(drain(), (std::vector<Bytes>{kZoomStop, kPanStop}));
}

TEST_F(LineSchedulerTest, DiscreteFramesKeepTheirOrderAndAreNeverDropped) {
    occupyLine();
    const std::vector<Bytes> discrete = {kPreset1, kSwitchA, kPreset2, kSwitchA, kOpenMenu, kPreset1};
    for (const Bytes &frame : discrete) submit(0, frame);
    EXPECT_EQ(drain(), discrete);
    EXPECT_EQ(scheduler_.replaced(), 0u);
}

TEST_F(LineSchedulerTest, CamerasTakeTurns) {
    for (int i = 0; i < 4; ++i) submit(0, kPreset1);
    submit(1, kCam1Preset);
    submit(1, kCam1PanEast);
    drain();
    EXPECT_EQ(cameras_, (std::vector<std::size_t>{0, 1, 0, 1, 0, 0}));
}

TEST_F(LineSchedulerTest, AReplacedDirectionKeepsItsPlaceInTheTurn) {
    occupyLine();
    submit(0, kPanEastSlow);
    submit(0, kPreset1);
    submit(0, kPanEastFast);  // newer, yet still ahead of the preset
    EXPECT_EQ(drain(), (std::vector<Bytes>{kPanEastFast, kPreset1}));
}

TEST_F(LineSchedulerTest, TheStopFitsTheDirectionThatReallyWentOut) {
    submit(0, kPanEastFast);
    ASSERT_TRUE(scheduler_.next(now_).has_value());
    // The driver turned to tilt and then stopped; the tilt never went out,
    // so the camera is still panning and needs the pan stop.
    submit(0, kTiltNorth);
    submit(0, kTiltStop);
    EXPECT_EQ(drain(), (std::vector<Bytes>{kPanStop}));
}

TEST_F(LineSchedulerTest, TheStopIsLeftAsItIsWhenItsDirectionWentOut) {
    submit(0, kTiltNorth);
    ASSERT_TRUE(scheduler_.next(now_).has_value());
    submit(0, kTiltStop);
    EXPECT_EQ(drain(), (std::vector<Bytes>{kTiltStop}));
}

// The loop comes round a little after the line is free: the next frame
// still starts when the one before has left, unless the line stood idle.
struct LateCase {
    const char *name;
    nanoseconds late;       // how long after freeAt() the next frame is asked for
    nanoseconds nextStart;  // when it is taken to start, from the first frame's start
};

class LateAskTest : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateAskTest, TheNextFrameStartsWhenItWasDue) {
    const LateCase &c = GetParam();
    LineScheduler scheduler(LineSettings{9600, 8, Parity::kEven, 1}, 1);
    const SchedulerTime first = SchedulerTime{} + std::chrono::seconds(1);
    scheduler.submit(0, kPanEastFast.data(), kPanEastFast.size());
    ASSERT_TRUE(scheduler.next(first).has_value());
    scheduler.submit(0, kPanStop.data(), kPanStop.size());
    ASSERT_TRUE(scheduler.next(first + kSevenBytes + c.late).has_value());
    EXPECT_EQ(scheduler.freeAt() - first, c.nextStart + kSixBytes);
}

const LateCase kLateCases[] = {
    {"OnTime", nanoseconds(0), kSevenBytes},
    {"SixtyMicrosecondsLate", nanoseconds(60000), kSevenBytes},
    {"JustWithinKeptUp", nanoseconds(1000000), kSevenBytes},
    {"JustPastKeptUp", nanoseconds(1000001), kSevenBytes + nanoseconds(1000001)},
    {"TwentyMillisecondsLate", nanoseconds(20000000), kSevenBytes + nanoseconds(20000000)},
};

INSTANTIATE_TEST_SUITE_P(Asks, LateAskTest, ::testing::ValuesIn(kLateCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(LineSchedulerPaceTest, ALoopAlwaysALittleLateLosesNoLineTime) {
    // A hundred frames, each asked for 60 us after the line is free: the
    // hundredth leaves the wire a hundred wire times after the first began.
    LineScheduler scheduler(LineSettings{9600, 8, Parity::kEven, 1}, 1);
    const SchedulerTime first = SchedulerTime{} + std::chrono::seconds(1);
    SchedulerTime now = first;
    for (int i = 0; i < 100; ++i) {
        scheduler.submit(0, kPreset1.data(), kPreset1.size());
        ASSERT_TRUE(scheduler.next(now).has_value()) << i;
        now = scheduler.freeAt() + std::chrono::microseconds(60);
    }
    EXPECT_EQ(scheduler.freeAt() - first, kSevenBytes * 100);
}

// A stop goes ahead of every turn but takes none: the cameras that were
// due next are still due next.
struct TurnCase {
    const char *name;
    std::size_t stopped;                // the camera that stops while the others wait
    std::vector<std::size_t> expected;  // the cameras in the order their frames go out
};

class StopTurnTest : public ::testing::TestWithParam<TurnCase> {};

TEST_P(StopTurnTest, AStopLeavesTheTurnWhereItWas) {
    const TurnCase &c = GetParam();
    constexpr std::size_t kCameras = 6;
    LineScheduler scheduler(LineSettings{9600, 8, Parity::kEven, 1}, kCameras);
    auto frame = [](std::size_t camera, std::uint8_t command, bool stop) {
        Bytes bytes = {0xB1, 0x01, static_cast<std::uint8_t>(camera + 1), 0x83, 0x45, command, 0x16};
        if (stop) bytes = {0xB1, 0x01, static_cast<std::uint8_t>(camera + 1), 0x82, 0x45, command};
        return bytes;
    };
    SchedulerTime now{};
    // Camera 0 has the line; the turn is camera 1's.
    const Bytes busy = frame(0, 0x00, false);
    scheduler.submit(0, busy.data(), busy.size());
    ASSERT_TRUE(scheduler.next(now).has_value());
    for (std::size_t camera = 1; camera < kCameras; ++camera) {
        if (camera == c.stopped) continue;
        const Bytes pan = frame(camera, 0x00, false);
        scheduler.submit(camera, pan.data(), pan.size());
    }
    const Bytes stop = frame(c.stopped, 0x02, true);
    scheduler.submit(c.stopped, stop.data(), stop.size());
    std::vector<std::size_t> order;
    while (scheduler.pending()) {
        now = std::max(now, scheduler.freeAt());
        auto out = scheduler.next(now);
        ASSERT_TRUE(out.has_value());
        order.push_back(out->camera);
    }
    EXPECT_EQ(order, c.expected);
}

const TurnCase kTurnCases[] = {
    {"ALaterCamera", 4, {4, 1, 2, 3, 5}},
    {"TheCameraDueNext", 1, {1, 2, 3, 4, 5}},
    {"TheCameraThatHadTheLine", 0, {0, 1, 2, 3, 4, 5}},
    {"TheLastCamera", 5, {5, 1, 2, 3, 4}},
};

INSTANTIATE_TEST_SUITE_P(Stops, StopTurnTest, ::testing::ValuesIn(kTurnCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Frames handed out while the line was lost never reached the camera: the
// stop that follows fits the direction that was really on the wire before.
struct LostLineCase {
    const char *name;
    std::vector<Bytes> written;  // handed out and on the wire
    std::vector<Bytes> dropped;  // handed out, then not written
    Bytes stop;                  // submitted after
    Bytes expected;              // what goes out
};

class LostLineTest : public ::testing::TestWithParam<LostLineCase> {};

TEST_P(LostLineTest, TheStopFitsTheLastDirectionOnTheWire) {
    const LostLineCase &c = GetParam();
    LineScheduler scheduler(LineSettings{9600, 8, Parity::kEven, 1}, 1);
    SchedulerTime now{};
    auto handOut = [&](const Bytes &frame) {
        scheduler.submit(0, frame.data(), frame.size());
        now = std::max(now, scheduler.freeAt());
        auto out = scheduler.next(now);
        EXPECT_TRUE(out.has_value());
        return out.value_or(ScheduledFrame{});
    };
    for (const Bytes &frame : c.written) handOut(frame);
    for (const Bytes &frame : c.dropped) scheduler.notWritten(handOut(frame));
    scheduler.submit(0, c.stop.data(), c.stop.size());
    now = std::max(now, scheduler.freeAt());
    const auto out = scheduler.next(now);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->bytes, c.expected);
}

const LostLineCase kLostLineCases[] = {
    {"PanOnTheWireTiltDropped", {kPanEastFast}, {kTiltNorth}, kTiltStop, kPanStop},
    {"PanOnTheWireTiltAndItsStopDropped", {kPanEastFast}, {kTiltNorth, kTiltStop}, kTiltStop, kPanStop},
    {"TiltOnTheWirePanDropped", {kTiltNorth}, {kPanEastFast, kPanWestFast}, kPanStop, kTiltStop},
    {"NothingOnTheWire", {}, {kTiltNorth}, kPanStop, kPanStop},
    {"ADroppedPresetChangesNothing", {kTiltNorth}, {kPreset1}, kPanStop, kTiltStop},
};

INSTANTIATE_TEST_SUITE_P(Frames, LostLineTest, ::testing::ValuesIn(kLostLineCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LineSchedulerTest, FramesForACameraThatDoesNotExistAreIgnored) {
    scheduler_.submit(7, kPanEastFast.data(), kPanEastFast.size());
    scheduler_.submit(0, nullptr, 0);
    EXPECT_FALSE(scheduler_.pending());
}

TEST_F(LineSchedulerTest, TheLineIsNeverAskedToCarryMoreThanItsRate) {
    // A flood of demands on both cameras: consecutive frames never start
    // before the previous one has left.
    SchedulerTime lastEnd{};
    for (int tick = 0; tick < 200; ++tick) {
        now_ = SchedulerTime{} + std::chrono::milliseconds(tick);
        submit(0, tick % 2 ? kPanEastFast : kPanWestFast);
        submit(1, kCam1PanEast);
        if (auto frame = scheduler_.next(now_)) {
            EXPECT_GE(now_, lastEnd);
            lastEnd = scheduler_.freeAt();
        }
    }
}

// Long runs of random frames on three cameras, checked against a model of
// what waits: every frame handed out is the one the rules pick, discrete
// frames all come out in order, and the line never carries two at once.
// The seeds are fixed, so every run is the same.
TEST(LineSchedulerModelTest, RandomRunsKeepEveryRule) {
    constexpr std::size_t kCameras = 3;
    const std::vector<std::uint8_t> kCommands = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,
                                                 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x1F, 0x29, 0x2A};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        LineScheduler scheduler(LineSettings{9600, 8, Parity::kEven, 1}, kCameras);
        std::optional<Bytes> waiting[kCameras][kMotionAxes];
        std::deque<Bytes> discrete[kCameras];
        std::size_t discreteIn = 0, discreteOut = 0;
        SchedulerTime now{};
        SchedulerTime lineFree{};
        std::uint32_t serial = 0;

        auto handOut = [&](const ScheduledFrame &frame) {
            ASSERT_GE(now, lineFree) << "seed " << seed;
            lineFree = scheduler.freeAt();
            const FrameKind kind = classifyFrame(frame.bytes.data(), frame.bytes.size());
            bool stopWaits = false;
            for (auto &camera : waiting)
                for (auto &place : camera)
                    stopWaits = stopWaits || (place && classifyFrame(place->data(), place->size()).stop);
            EXPECT_TRUE(!stopWaits || kind.stop) << "seed " << seed << ": a stop waited";
            if (kind.axis == FrameAxis::kDiscrete) {
                ASSERT_FALSE(discrete[frame.camera].empty()) << "seed " << seed;
                EXPECT_EQ(frame.bytes, discrete[frame.camera].front()) << "seed " << seed;
                discrete[frame.camera].pop_front();
                ++discreteOut;
                return;
            }
            std::optional<Bytes> &place = waiting[frame.camera][static_cast<std::size_t>(kind.axis)];
            ASSERT_TRUE(place.has_value()) << "seed " << seed << ": a frame nobody waited for";
            if (kind.axis == FrameAxis::kPanTilt && kind.stop)
                EXPECT_TRUE(classifyFrame(place->data(), place->size()).stop) << "seed " << seed;
            else
                EXPECT_EQ(frame.bytes, *place) << "seed " << seed << ": not the newest frame";
            place.reset();
        };

        for (int step = 0; step < 2000; ++step) {
            now += std::chrono::microseconds(random() % 6000);
            const std::size_t submissions = random() % 3;
            for (std::size_t i = 0; i < submissions; ++i) {
                const std::size_t camera = random() % kCameras;
                const std::uint8_t command = kCommands[random() % kCommands.size()];
                Bytes frame = {0xB1, 0x01, static_cast<std::uint8_t>(camera + 1), 0x82, 0x45, command};
                const FrameKind kind = classifyFrame(frame.data(), frame.size());
                if (!kind.stop && kind.axis != FrameAxis::kDiscrete) {
                    frame[3] = 0x83;
                    frame.push_back(static_cast<std::uint8_t>(serial++));  // tells frames apart
                }
                if (kind.axis == FrameAxis::kDiscrete) {
                    discrete[camera].push_back(frame);
                    ++discreteIn;
                } else {
                    waiting[camera][static_cast<std::size_t>(kind.axis)] = frame;
                }
                scheduler.submit(camera, frame.data(), frame.size());
            }
            if (auto frame = scheduler.next(now)) handOut(*frame);
        }
        while (scheduler.pending()) {
            now = std::max(now, scheduler.freeAt());
            auto frame = scheduler.next(now);
            ASSERT_TRUE(frame.has_value()) << "seed " << seed;
            handOut(*frame);
        }
        EXPECT_EQ(discreteOut, discreteIn) << "seed " << seed;
        for (auto &camera : waiting)
            for (auto &place : camera) EXPECT_FALSE(place.has_value()) << "seed " << seed;
    }
}

struct ClassifyCase {
    const char *name;
    Bytes frame;
    FrameAxis axis;
    bool stop;
};

class ClassifyTest : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, KnowsTheAxisAndWhetherItStops) {
    const ClassifyCase &c = GetParam();
    const FrameKind kind = classifyFrame(c.frame.data(), c.frame.size());
    EXPECT_EQ(kind.axis, c.axis);
    EXPECT_EQ(kind.stop, c.stop);
}

const ClassifyCase kClassifyCases[] = {
    {"PanEast", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x00, 0x16}, FrameAxis::kPanTilt, false},
    {"PanWest", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x01, 0x10}, FrameAxis::kPanTilt, false},
    {"PanStop", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}, FrameAxis::kPanTilt, true},
    {"TiltNorth", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x03, 0x1E}, FrameAxis::kPanTilt, false},
    {"TiltSouth", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x04, 0x16}, FrameAxis::kPanTilt, false},
    {"TiltStop", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x05}, FrameAxis::kPanTilt, true},
    {"LensBNegative", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x06}, FrameAxis::kLensB, false},
    {"LensBPositive", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x07}, FrameAxis::kLensB, false},
    {"LensBStop", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x08}, FrameAxis::kLensB, true},
    {"LensANegative", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x09, 0x01}, FrameAxis::kLensA, false},
    {"LensAPositive", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0A, 0x03}, FrameAxis::kLensA, false},
    {"LensAStop", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0B}, FrameAxis::kLensA, true},
    {"ZoomPositive", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0C, 0x02}, FrameAxis::kZoom, false},
    {"ZoomNegative", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x0D, 0x00}, FrameAxis::kZoom, false},
    {"ZoomStop", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x0E}, FrameAxis::kZoom, true},
    {"SwitchA", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x1F}, FrameAxis::kDiscrete, false},
    {"SwitchB", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x11, 0x01}, FrameAxis::kDiscrete, false},
    {"Preset1", {0xB1, 0x01, 0x03, 0x83, 0x42, 0x00, 0x05}, FrameAxis::kDiscrete, false},
    {"Preset2", {0xB1, 0x01, 0x03, 0x83, 0x45, 0x28, 0x05}, FrameAxis::kDiscrete, false},
    {"OpenMenu", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x29}, FrameAxis::kDiscrete, false},
    {"CloseMenu", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x2A}, FrameAxis::kDiscrete, false},
    {"PanCommandInAnotherGroup", {0xB1, 0x01, 0x03, 0x83, 0x42, 0x02, 0x05}, FrameAxis::kDiscrete, false},
    {"TooShort", {0xB1, 0x01, 0x03, 0x82, 0x45}, FrameAxis::kDiscrete, false},
    {"NoStartByte", {0xB0, 0x01, 0x03, 0x82, 0x45, 0x02}, FrameAxis::kDiscrete, false},
};

INSTANTIATE_TEST_SUITE_P(Frames, ClassifyTest, ::testing::ValuesIn(kClassifyCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
}  // namespace jvc::ptzhost::serve
