// The one list of the signals that end a run, which the CLI catches and
// serve waits for.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "run_signals.h"

namespace jvc_test {
namespace {

namespace signals = jvc::ptzhost::signals;

TEST(RunSignals, TheEndingSignalsAreOneList) {
#if defined(SIGHUP)
    const std::vector<int> expected = {SIGINT, SIGTERM, SIGHUP};
#else
    const std::vector<int> expected = {SIGINT, SIGTERM};
#endif
    EXPECT_EQ(signals::endingSignals(), expected);
}

TEST(RunSignals, EachEndingSignalHasItsName) {
    std::vector<std::string> names;
    for (int signal : signals::endingSignals()) names.push_back(signals::name(signal));
#if defined(SIGHUP)
    EXPECT_EQ(names, (std::vector<std::string>{"SIGINT", "SIGTERM", "SIGHUP"}));
#else
    EXPECT_EQ(names, (std::vector<std::string>{"SIGINT", "SIGTERM"}));
#endif
}

}  // namespace
}  // namespace jvc_test
