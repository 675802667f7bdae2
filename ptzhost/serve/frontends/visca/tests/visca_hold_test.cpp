// --visca-hold on a fake clock: a peer's silence, kept up and broken.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "timers.h"
#include "visca_hold.h"

namespace jvc::ptzhost::serve::visca {
namespace {

using namespace std::chrono_literals;

// Each case is a timeline of messages and departures, played against PeerHolds, with the lapses
// written down as text and compared at the end. The test moves the fake clock to the time of a
// step, reports the step, and at last runs the clock on to the end of the case. Times count from
// the start and not from the step before, so steps must stand in rising order.
struct Step {
    std::chrono::milliseconds at;  // from the start
    enum { kHeard, kForget } what;
    std::string peer;
};

// until must not come before the last step. It also decides what can be seen: a peer last heard at
// 299 with a hold of 300 lapses at 599, so the case that expects nothing ends at 598.
struct HoldCase {
    const char *name;
    std::chrono::milliseconds hold;
    std::vector<Step> steps;
    std::chrono::milliseconds until;
    std::vector<std::string> lapsed;  // "peer at ms"
};

std::ostream &operator<<(std::ostream &out, const HoldCase &c) { return out << c.name; }

// A lapse falls one hold after the last message: heard at 0, 250 and 500 with 300 gives 800.
std::vector<HoldCase> holdCases() {
    return {
        {"silence_lapses_once", 300ms, {{0ms, Step::kHeard, "a"}}, 2000ms, {"a at 300"}},
        {"each_message_starts_it_again",
         300ms,
         {{0ms, Step::kHeard, "a"}, {250ms, Step::kHeard, "a"}, {500ms, Step::kHeard, "a"}},
         2000ms,
         {"a at 800"}},
        {"just_before_the_end_is_in_time",
         300ms,
         {{0ms, Step::kHeard, "a"}, {299ms, Step::kHeard, "a"}},
         598ms,
         {}},
        {"peers_lapse_apart",
         300ms,
         {{0ms, Step::kHeard, "a"}, {100ms, Step::kHeard, "b"}, {200ms, Step::kHeard, "a"}},
         2000ms,
         {"b at 400", "a at 500"}},
        {"a_peer_that_left_does_not_lapse",
         300ms,
         {{0ms, Step::kHeard, "a"}, {100ms, Step::kForget, "a"}},
         2000ms,
         {}},
        {"heard_again_after_a_lapse_lapses_again",
         300ms,
         {{0ms, Step::kHeard, "a"}, {1000ms, Step::kHeard, "a"}},
         2000ms,
         {"a at 300", "a at 1300"}},
        {"hold_0_never_lapses", 0ms, {{0ms, Step::kHeard, "a"}}, 60000ms, {}},
    };
}

class ViscaHold : public ::testing::TestWithParam<HoldCase> {};

TEST_P(ViscaHold, Lapses) {
    const HoldCase &c = GetParam();
    FakeTimers timers;
    const CoreTime start = timers.now();
    std::vector<std::string> lapsed;
    // The clock is read inside the callback, so the text holds the moment of the lapse and not the
    // end of the advance.
    PeerHolds<std::string> holds(timers, c.hold, [&](const std::string &peer) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(timers.now() - start).count();
        lapsed.push_back(peer + " at " + std::to_string(ms));
    });
    for (const Step &step : c.steps) {
        // Turns a time from the start into a distance: from 250 to 500 the clock moves 250.
        timers.advance(start + step.at - timers.now());
        if (step.what == Step::kHeard)
            holds.heard(step.peer);
        else
            holds.forget(step.peer);
    }
    timers.advance(start + c.until - timers.now());
    EXPECT_EQ(lapsed, c.lapsed);
}

INSTANTIATE_TEST_SUITE_P(Visca, ViscaHold, ::testing::ValuesIn(holdCases()),
                         [](const ::testing::TestParamInfo<HoldCase> &info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace jvc::ptzhost::serve::visca
