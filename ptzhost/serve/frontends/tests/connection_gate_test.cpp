// The connection limit with its deadlines, on the fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connection_gate.h"

namespace jvc::ptzhost::serve {
namespace {

using std::chrono::milliseconds;

class ConnectionGateTest : public ::testing::Test {
protected:
    // A connection whose closes by the gate are written down.
    GateId admit(bool authenticated, int name) {
        return gate_.admit(authenticated, [this, name](const std::string &why) {
            closed_.push_back(std::to_string(name) + ": " + why);
        });
    }

    FakeTimers timers_;
    std::size_t connections_ = 0;
    ConnectionGate gate_{timers_, connections_, 3};
    std::vector<std::string> closed_;
};

TEST_F(ConnectionGateTest, AtTheLimitTheOldestUnauthenticatedMakesRoom) {
    const GateId a = admit(true, 1);
    const GateId b = admit(false, 2);
    const GateId c = admit(false, 3);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(connections_, 3u);
    const GateId d = admit(true, 4);
    EXPECT_NE(d, 0u);
    EXPECT_EQ(closed_,
              std::vector<std::string>{"2: made way for a new client: too many clients (at most 64), "
                                       "and this one had not authenticated"});
    EXPECT_EQ(connections_, 3u);
    // The one closed for room is no longer counted: its own release is ignored.
    gate_.release(b);
    EXPECT_EQ(connections_, 3u);
    // Then the next oldest that has not authenticated, never one that has.
    EXPECT_NE(admit(false, 5), 0u);
    EXPECT_EQ(closed_.back().substr(0, 3), "3: ");
    gate_.authenticated(5);
    EXPECT_EQ(admit(false, 6), 0u);
    EXPECT_EQ(closed_.size(), 2u);
    EXPECT_EQ(connections_, 3u);
    gate_.release(a);
    EXPECT_EQ(connections_, 2u);
    EXPECT_NE(admit(false, 7), 0u);
}

TEST_F(ConnectionGateTest, ConnectionsOfOtherFrontEndsCountButAreNeverClosed) {
    connections_ = 2;  // VISCA, Pelco...
    const GateId a = admit(false, 1);
    ASSERT_NE(a, 0u);
    EXPECT_NE(admit(false, 2), 0u);
    EXPECT_EQ(closed_.size(), 1u);
    gate_.authenticated(2);
    EXPECT_EQ(admit(false, 3), 0u);
    EXPECT_EQ(connections_, 3u);
}

TEST_F(ConnectionGateTest, ADeadlineClosesWhatHasNotAuthenticatedByThen) {
    struct Case {
        const char *name;
        bool authenticateAt2s;
        milliseconds moveTo;    // a second deadline set at 2 s; 0: none
        milliseconds closedAt;  // 0: never
    };
    const Case cases[] = {
        {"Silent", false, milliseconds(0), milliseconds(5000)},
        {"Authenticated", true, milliseconds(0), milliseconds(0)},
        {"DeadlineMoved", false, milliseconds(5000), milliseconds(7000)},
    };
    for (const Case &c : cases) {
        FakeTimers timers;
        std::size_t connections = 0;
        ConnectionGate gate(timers, connections, 64);
        std::string why;
        const auto start = timers.now();
        CoreTime closedAt{};
        const GateId id = gate.admit(false, [&](const std::string &text) {
            why = text;
            closedAt = timers.now();
        });
        gate.deadline(id, kAuthDeadline, "no token within 5 s");
        timers.advance(milliseconds(2000));
        if (c.authenticateAt2s) gate.authenticated(id);
        if (c.moveTo.count() > 0) gate.deadline(id, c.moveTo, "no token within 5 s");
        timers.advance(milliseconds(4999));
        timers.advance(milliseconds(10000));
        if (c.closedAt.count() == 0) {
            EXPECT_EQ(why, "") << c.name;
            EXPECT_EQ(connections, 1u) << c.name;
            EXPECT_TRUE(gate.isAuthenticated(id)) << c.name;
        } else {
            EXPECT_EQ(why, "no token within 5 s") << c.name;
            EXPECT_EQ(closedAt - start, c.closedAt) << c.name;
            EXPECT_EQ(connections, 0u) << c.name;
        }
        EXPECT_EQ(timers.pending(), 0u) << c.name;
    }
}

TEST_F(ConnectionGateTest, AReleasedConnectionsDeadlineIsForgotten) {
    const GateId id = admit(false, 1);
    gate_.deadline(id, milliseconds(100), "late");
    gate_.release(id);
    EXPECT_EQ(timers_.pending(), 0u);
    timers_.advance(milliseconds(1000));
    EXPECT_TRUE(closed_.empty());
    EXPECT_EQ(connections_, 0u);
    // Unknown ids are ignored.
    gate_.release(0);
    gate_.release(99);
    gate_.authenticated(99);
    gate_.deadline(99, milliseconds(1), "x");
    EXPECT_EQ(timers_.pending(), 0u);
}

}  // namespace
}  // namespace jvc::ptzhost::serve
