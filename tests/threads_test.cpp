// Many instances driven from many threads at once. Instances share nothing
// but constant data, so each one's frames and results must be exactly those
// of the same calls made on a lone instance; the description functions,
// called in between on every thread, must keep giving the same answers.
// Run under ThreadSanitizer in the sanitizer builds.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "driver_under_test.h"
#include "support/recording_host.h"

namespace jvc_test {
namespace {

enum class Kind { kMove, kExecute, kEvent };

struct Call {
    Kind kind;
    int32_t a, b, c;  // movePtz demands, or execute command and value
    const char *id;
    const char *action;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// Zeros weigh more so that stops, idle calls and zoom turns come up often.
const int32_t kDemands[] = {0,    0,    0,     0,    1,    -1,  499,  1250, -2000,
                            4500, 8000, -8000, kMax, kMin, 312, 2400, -1200};
const int32_t kCommands[] = {MORLDLL_CMD_LENS_A,
                             MORLDLL_CMD_LENS_B,
                             MORLDLL_CMD_SWITCH_A_OFF,
                             MORLDLL_CMD_SWITCH_A_ON,
                             MORLDLL_CMD_SWITCH_B_OFF,
                             MORLDLL_CMD_SWITCH_B_ON,
                             MORLDLL_CMD_PRESET_1,
                             MORLDLL_CMD_PRESET_2,
                             MORLDLL_CMD_PRESET_3,
                             0,
                             21,
                             -1};
const int32_t kValues[] = {0, 1, 50, 99, 100, -1, 1000, -2400, kMin};
const char *const kIds[] = {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST",
                            "EAST",      "north",      "",      nullptr};
const char *const kActions[] = {"press", "release", "press", "release", "Press", nullptr};

template <typename T, std::size_t N>
const T &pick(const T (&table)[N], uint32_t r) {
    return table[r % N];
}

// The same script for the same seed, on every run and every platform.
std::vector<Call> script(uint32_t seed, std::size_t length) {
    uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    std::vector<Call> calls;
    calls.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        Call call{};
        switch (next() % 3) {
        case 0:
            call.kind = Kind::kMove;
            call.a = pick(kDemands, next());
            call.b = pick(kDemands, next());
            call.c = pick(kDemands, next());
            break;
        case 1:
            call.kind = Kind::kExecute;
            call.a = pick(kCommands, next());
            call.b = pick(kValues, next());
            break;
        default:
            call.kind = Kind::kEvent;
            call.id = pick(kIds, next());
            call.action = pick(kActions, next());
            break;
        }
        calls.push_back(call);
    }
    return calls;
}

// One instance, its host and its place in its script.
struct Driven {
    std::string parameters;
    std::vector<Call> calls;
    RecordingHost host;
    DriverInstance *handle = nullptr;
    std::vector<int32_t> results;
    std::size_t next = 0;

    bool open() {
        handle = driver().init(&host, nullptr, parameters.c_str(), &RecordingHost::send, nullptr);
        return handle != nullptr;
    }
    bool done() const { return next == calls.size(); }
    void step() {
        const Call &call = calls[next++];
        switch (call.kind) {
        case Kind::kMove: results.push_back(driver().movePtz(handle, call.a, call.b, call.c)); break;
        case Kind::kExecute: results.push_back(driver().execute(handle, call.a, call.b)); break;
        case Kind::kEvent: driver().handleEvent(handle, call.id, call.action); break;
        }
    }
    void close() {
        driver().release(handle);
        handle = nullptr;
    }
};

// What the description functions answer on the main thread.
struct Description {
    const char *const *models;
    const char *capabilities;
    std::string modelCopy;
    std::string capabilityCopy;

    static Description now() {
        Description d{driver().getModelList(nullptr), driver().getCapabilities(nullptr), {}, {}};
        d.modelCopy = d.models[0];
        d.capabilityCopy = d.capabilities;
        return d;
    }
    // True when this thread gets the same pointers and the same text.
    bool sameHere(int round) const {
        void *junk = reinterpret_cast<void *>(static_cast<std::uintptr_t>(round + 1));
        const char *const *m = driver().getModelList(junk);
        const char *c = driver().getCapabilities(junk);
        return m == models && m[0] != nullptr && modelCopy == m[0] && m[1] == nullptr && c == capabilities &&
               capabilityCopy == c && driver().getIcon(junk, round, junk) == nullptr;
    }
};

struct Load {
    const char *name;
    int threads;
    int instancesPerThread;  // a thread takes turns among its own instances
    std::size_t callsPerInstance;
};

void PrintTo(const Load &load, std::ostream *out) { *out << load.name; }

const Load kLoads[] = {
    {"OneInstancePerThread", 8, 1, 4000},
    {"InterleavedInstances", 8, 4, 1500},
    {"ManyThreads", 16, 2, 800},
};

class ManyThreads : public ::testing::TestWithParam<Load> {};

TEST_P(ManyThreads, EachInstanceSendsWhatItWouldSendAlone) {
    const Load &load = GetParam();
    const int total = load.threads * load.instancesPerThread;
    const Description description = Description::now();

    // The lone runs, one instance at a time.
    std::vector<Driven> lone(total);
    std::vector<Driven> shared(total);
    for (int i = 0; i < total; ++i) {
        const std::string text = "<parameter name='address'>" + std::to_string(i + 1) + "</parameter>";
        for (Driven *d : {&lone[i], &shared[i]}) {
            d->parameters = text;
            d->calls = script(static_cast<uint32_t>(i), load.callsPerInstance);
        }
        ASSERT_TRUE(lone[i].open());
        while (!lone[i].done()) lone[i].step();
        lone[i].close();
    }

    // The same scripts, every thread at once: each creates its instances,
    // waits for the others, then drives them in turn.
    std::atomic<int> ready{0};
    std::vector<int> failures(load.threads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < load.threads; ++t) {
        threads.emplace_back([&, t] {
            Driven *mine = &shared[t * load.instancesPerThread];
            for (int k = 0; k < load.instancesPerThread; ++k) {
                if (!mine[k].open()) ++failures[t];
            }
            ready.fetch_add(1);
            while (ready.load() < load.threads) std::this_thread::yield();
            if (failures[t] != 0) return;
            for (int round = 0;; ++round) {
                bool any = false;
                for (int k = 0; k < load.instancesPerThread; ++k) {
                    if (mine[k].done()) continue;
                    mine[k].step();
                    any = true;
                }
                if (!any) break;
                if (round % 16 == 0 && !description.sameHere(round)) ++failures[t];
            }
            for (int k = 0; k < load.instancesPerThread; ++k) mine[k].close();
        });
    }
    for (std::thread &thread : threads) thread.join();

    for (int t = 0; t < load.threads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
    std::size_t frames = 0;
    for (int i = 0; i < total; ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        ASSERT_EQ(shared[i].host.frames.size(), lone[i].host.frames.size());
        for (std::size_t f = 0; f < lone[i].host.frames.size(); ++f) {
            ASSERT_EQ(hex(shared[i].host.frames[f].bytes), hex(lone[i].host.frames[f].bytes))
                << "frame " << f;
            ASSERT_EQ(shared[i].host.frames[f].context, &shared[i].host) << "frame " << f;
        }
        EXPECT_EQ(shared[i].results, lone[i].results);
        // Byte 2 tells the instances apart on the line.
        ASSERT_FALSE(lone[i].host.frames.empty());
        EXPECT_EQ(lone[i].host.frames.front().bytes.at(2), static_cast<uint8_t>(i + 1));
        frames += lone[i].host.frames.size();
    }
    // The scripts really exercise the line.
    EXPECT_GT(frames, static_cast<std::size_t>(total) * load.callsPerInstance / 3);
}

INSTANTIATE_TEST_SUITE_P(Loads, ManyThreads, ::testing::ValuesIn(kLoads),
                         [](const ::testing::TestParamInfo<Load> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace jvc_test
