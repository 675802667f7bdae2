// The line scheduler against a plain first-in-first-out host, side by side
// on one simulated 9600 8E1 line: 8 cameras each get a new move demand
// every 10 ms for 10 s, then a release. Time is simulated, so the run is
// exact and takes well under a second; the wall-clock cost of the
// scheduler itself is measured apart.
//
//   ptzhost_serve_bench [--check]
//
// --check: exit 1 unless the scheduler meets every goal (stop within 70 ms
// of the releases, newest demand on the wire within 8 frame times, line
// use at least 95 % and never above 100 %; with a loop that comes round
// 60 us late for every frame, line use still at least 99.5 %).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <vector>

#include "line_scheduler.h"

namespace {

using namespace jvc::ptzhost;
using namespace jvc::ptzhost::serve;
using std::chrono::nanoseconds;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kCameras = 8;
constexpr auto kDemandEvery = std::chrono::milliseconds(10);
constexpr auto kFlood = std::chrono::seconds(10);
constexpr std::size_t kDemands = kFlood / kDemandEvery;  // per camera
const LineSettings kLine{9600, 8, Parity::kEven, 1};

// The frame of demand k of camera c: direction and speed change as an
// operator's joystick would make them change.
Bytes demandFrame(std::size_t camera, std::size_t k) {
    static const std::uint8_t kDirections[] = {0x00, 0x03, 0x01, 0x04};  // EAST, NORTH, WEST, SOUTH
    static const std::uint8_t kSpeeds[] = {0x10, 0x12, 0x14, 0x16};
    const std::uint8_t direction = kDirections[(k / 50 + camera) % 4];
    return {0xB1, 0x01, static_cast<std::uint8_t>(camera + 1), 0x83, 0x45, direction, kSpeeds[k % 4]};
}

Bytes stopFrame(std::size_t camera) {
    // The stop that fits the last direction of the flood.
    const Bytes last = demandFrame(camera, kDemands - 1);
    const std::uint8_t stop = last[5] <= 0x02 ? 0x02 : 0x05;
    return {0xB1, 0x01, static_cast<std::uint8_t>(camera + 1), 0x82, 0x45, stop};
}

struct Arrival {
    nanoseconds at;
    std::size_t camera;
    std::size_t demand;  // kDemands: the release
};

std::vector<Arrival> arrivals() {
    std::vector<Arrival> all;
    for (std::size_t c = 0; c < kCameras; ++c) {
        // Cameras are a little out of step with each other, as real ones are.
        const nanoseconds offset = std::chrono::microseconds(1250) * static_cast<long>(c);
        for (std::size_t k = 0; k < kDemands; ++k)
            all.push_back({offset + kDemandEvery * static_cast<long>(k), c, k});
        all.push_back({kFlood, c, kDemands});
    }
    std::stable_sort(all.begin(), all.end(), [](const Arrival &a, const Arrival &b) { return a.at < b.at; });
    return all;
}

struct Written {
    nanoseconds start, end;
    std::size_t camera;
    std::size_t demand;
};

struct Figures {
    double lastStopMs = 0;  // end of the last stop after the releases
    double newestWorstFrames =
        0;  // worst time from a demand to the start of a frame carrying it or a newer one
    double newestP99Frames = 0;
    double lineUse = 0;       // busy share of the line during the flood
    bool overlapped = false;  // a frame started before the previous one had left
    std::size_t framesWritten = 0;
    std::size_t framesDropped = 0;
};

// The host under test: the scheduler or the plain queue.
class Host {
public:
    virtual ~Host() = default;
    virtual void submit(const Arrival &arrival, const Bytes &frame) = 0;
    // The frame to start now, with the demand it carries.
    virtual std::optional<std::pair<std::size_t, std::size_t>> next(nanoseconds now, nanoseconds &end) = 0;
    virtual bool pending() const = 0;
    virtual nanoseconds freeAt() const = 0;
    virtual std::size_t dropped() const = 0;
};

class SchedulerHost : public Host {
public:
    SchedulerHost() : scheduler_(kLine, kCameras), newest_(kCameras, 0) {}
    void submit(const Arrival &arrival, const Bytes &frame) override {
        scheduler_.submit(arrival.camera, frame.data(), frame.size());
        newest_[arrival.camera] = arrival.demand;
    }
    std::optional<std::pair<std::size_t, std::size_t>> next(nanoseconds now, nanoseconds &end) override {
        auto frame = scheduler_.next(SchedulerTime{} + now);
        if (!frame) return std::nullopt;
        end = scheduler_.freeAt() - SchedulerTime{};
        // Latest wins: what goes out is the newest demand of that camera.
        return std::make_pair(frame->camera, newest_[frame->camera]);
    }
    bool pending() const override { return scheduler_.pending(); }
    nanoseconds freeAt() const override { return scheduler_.freeAt() - SchedulerTime{}; }
    std::size_t dropped() const override { return scheduler_.replaced(); }

private:
    LineScheduler scheduler_;
    std::vector<std::size_t> newest_;
};

class FifoHost : public Host {
public:
    void submit(const Arrival &arrival, const Bytes &frame) override {
        queue_.push_back({arrival.camera, arrival.demand, frame.size()});
    }
    std::optional<std::pair<std::size_t, std::size_t>> next(nanoseconds now, nanoseconds &end) override {
        if (queue_.empty() || now < freeAt_) return std::nullopt;
        const Entry entry = queue_.front();
        queue_.pop_front();
        freeAt_ = now + wireTime(kLine, entry.length);
        end = freeAt_;
        return std::make_pair(entry.camera, entry.demand);
    }
    bool pending() const override { return !queue_.empty(); }
    nanoseconds freeAt() const override { return freeAt_; }
    std::size_t dropped() const override { return 0; }

private:
    struct Entry {
        std::size_t camera, demand, length;
    };
    std::deque<Entry> queue_;
    nanoseconds freeAt_{0};
};

// late: how long after the line is free the loop comes round to ask for
// the next frame (an event loop wakes a little after its timer). The wire
// is modelled as a UART: a frame written while the one before is still
// going out follows it back to back.
Figures simulate(Host &host, nanoseconds late = nanoseconds(0)) {
    const std::vector<Arrival> all = arrivals();
    std::vector<Written> wire;
    std::vector<std::vector<nanoseconds>> submitted(kCameras, std::vector<nanoseconds>(kDemands + 1));
    std::size_t nextArrival = 0;
    nanoseconds now{0};
    while (nextArrival < all.size() || host.pending()) {
        while (nextArrival < all.size() && all[nextArrival].at <= now) {
            const Arrival &arrival = all[nextArrival++];
            submitted[arrival.camera][arrival.demand] = arrival.at;
            host.submit(arrival, arrival.demand == kDemands ? stopFrame(arrival.camera)
                                                            : demandFrame(arrival.camera, arrival.demand));
        }
        nanoseconds end{0};
        if (auto frame = host.next(now, end)) {
            const nanoseconds length = wireTime(kLine, frame->second == kDemands ? 6 : 7);
            const nanoseconds start = wire.empty() ? now : std::max(now, wire.back().end);
            wire.push_back({start, start + length, frame->first, frame->second});
        }
        // On to the next thing that happens: an arrival or a free line.
        nanoseconds step = nextArrival < all.size() ? all[nextArrival].at : nanoseconds::max();
        if (host.pending()) step = std::min(step, std::max(host.freeAt() + late, now));
        if (step == nanoseconds::max()) break;
        now = std::max(step, now);
    }

    Figures figures;
    figures.framesWritten = wire.size();
    figures.framesDropped = host.dropped();
    const double frameTime = static_cast<double>(wireTime(kLine, 7).count());
    nanoseconds busy{0};
    for (std::size_t i = 0; i < wire.size(); ++i) {
        if (i > 0 && wire[i].start < wire[i - 1].end) figures.overlapped = true;
        if (wire[i].start < kFlood) busy += std::min(wire[i].end, nanoseconds(kFlood)) - wire[i].start;
        if (wire[i].demand == kDemands)
            figures.lastStopMs =
                std::max(figures.lastStopMs, static_cast<double>((wire[i].end - kFlood).count()) / 1e6);
    }
    figures.lineUse = static_cast<double>(busy.count()) / static_cast<double>(nanoseconds(kFlood).count());

    // For each demand of the flood: the first frame of its camera that
    // carries it or a newer one.
    std::vector<double> waits;
    for (std::size_t c = 0; c < kCameras; ++c) {
        std::vector<const Written *> frames;
        for (const Written &w : wire)
            if (w.camera == c) frames.push_back(&w);
        std::size_t at = 0;
        for (std::size_t k = 0; k < kDemands; ++k) {
            while (at < frames.size() && frames[at]->demand < k) ++at;
            if (at == frames.size()) break;
            waits.push_back(static_cast<double>((frames[at]->start - submitted[c][k]).count()) / frameTime);
        }
    }
    std::sort(waits.begin(), waits.end());
    if (!waits.empty()) {
        figures.newestWorstFrames = waits.back();
        figures.newestP99Frames = waits[waits.size() * 99 / 100];
    }
    return figures;
}

// The wall-clock cost of one submit and next on an idle line: what the
// scheduler adds to a command's way to the wire.
void measureIdleCost(double &p50Us, double &p99Us) {
    LineScheduler scheduler(kLine, kCameras);
    const Bytes frame = demandFrame(0, 0);
    std::vector<double> costs;
    SchedulerTime simulated{};
    for (int i = 0; i < 20000; ++i) {
        simulated += std::chrono::milliseconds(20);
        const auto start = std::chrono::steady_clock::now();
        scheduler.submit(static_cast<std::size_t>(i) % kCameras, frame.data(), frame.size());
        auto out = scheduler.next(simulated);
        const auto stop = std::chrono::steady_clock::now();
        if (!out) std::abort();
        costs.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
    std::sort(costs.begin(), costs.end());
    p50Us = costs[costs.size() / 2];
    p99Us = costs[costs.size() * 99 / 100];
}

}  // namespace

int main(int argc, char **argv) {
    const bool check = argc > 1 && std::strcmp(argv[1], "--check") == 0;
    SchedulerHost scheduler;
    FifoHost fifo;
    const Figures s = simulate(scheduler);
    const Figures f = simulate(fifo);
    // The same with a loop that comes round 60 us after the line is free,
    // as serve's did: the plain host starts every frame from when it ran.
    SchedulerHost lateScheduler;
    FifoHost lateFifo;
    constexpr nanoseconds kLate = std::chrono::microseconds(60);
    const Figures sl = simulate(lateScheduler, kLate);
    const Figures fl = simulate(lateFifo, kLate);
    double p50 = 0, p99 = 0;
    measureIdleCost(p50, p99);

    std::printf(
        "serve scheduler: %zu cameras, a demand each every 10 ms for 10 s, then a release;\n"
        "simulated 9600 8E1 line (7-byte frame: %.3f ms)\n\n",
        kCameras, static_cast<double>(wireTime(kLine, 7).count()) / 1e6);
    std::printf("| figure | scheduler | plain FIFO | goal |\n|---|---|---|---|\n");
    std::printf("| last stop on the wire after the releases | %.1f ms | %.1f ms | <= 70 ms |\n", s.lastStopMs,
                f.lastStopMs);
    std::printf("| newest demand to the wire, worst | %.2f frame times | %.0f frame times | <= 8 |\n",
                s.newestWorstFrames, f.newestWorstFrames);
    std::printf("| newest demand to the wire, p99 | %.2f frame times | %.0f frame times | |\n",
                s.newestP99Frames, f.newestP99Frames);
    std::printf("| line use during the flood | %.1f %% | %.1f %% | >= 95 %%, never above 100 %% |\n",
                s.lineUse * 100, f.lineUse * 100);
    std::printf("| line use, the loop 60 us late for every frame | %.1f %% | %.1f %% | >= 99.5 %% |\n",
                sl.lineUse * 100, fl.lineUse * 100);
    std::printf("| last stop, the loop 60 us late for every frame | %.1f ms | %.1f ms | <= 70 ms |\n",
                sl.lastStopMs, fl.lastStopMs);
    std::printf("| frames overlapping on the wire | %s | %s | none |\n", s.overlapped ? "yes" : "none",
                f.overlapped ? "yes" : "none");
    std::printf("| frames written / replaced by newer | %zu / %zu | %zu / %zu | |\n", s.framesWritten,
                s.framesDropped, f.framesWritten, f.framesDropped);
    std::printf("\nscheduler cost of one command on an idle line (wall clock): p50 %.2f us, p99 %.2f us\n",
                p50, p99);

    if (!check) return 0;
    const bool met = s.lastStopMs <= 70.0 && s.newestWorstFrames <= 8.0 && s.lineUse >= 0.95 &&
                     s.lineUse <= 1.0 && !s.overlapped && sl.lineUse >= 0.995 && sl.lineUse <= 1.0 &&
                     sl.lastStopMs <= 70.0 && !sl.overlapped;
    std::printf("%s\n", met ? "every goal met" : "GOAL MISSED");
    return met ? 0 : 1;
}
