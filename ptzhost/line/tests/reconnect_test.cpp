// Bringing a lost line back: the delays between attempts, what is told,
// and that a stop request ends the attempts. On a fake clock.
#include "open_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fake_line.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::HostError;
using jvc::ptzhost::Line;
using jvc::ptzhost::LineSettings;
using jvc::ptzhost::Parity;
using jvc::ptzhost::reconnectDelay;
using jvc::ptzhost::ReconnectingLine;

// The delay is one second per attempt, counted from 0, up to the cap: attempt 2 waits 3000 ms, and
// attempt 4 and later ones wait 5000 ms.
TEST(Reconnect, EverySecondBackingOffToFive) {
    const std::vector<std::chrono::milliseconds> expected = {1000ms, 2000ms, 3000ms, 4000ms,
                                                             5000ms, 5000ms, 5000ms};
    for (unsigned attempt = 0; attempt < expected.size(); ++attempt)
        EXPECT_EQ(reconnectDelay(attempt), expected[attempt]) << "attempt " << attempt;
    EXPECT_EQ(reconnectDelay(1000000), 5000ms);
}

// Opens fake lines; the attempts listed in failing throw.
struct Opener {
    FakeClock &clock;
    // Attempts past the end of the list succeed, so an empty list means that no open fails.
    std::vector<bool> failing;  // by attempt, first open included
    std::vector<std::chrono::nanoseconds> openedAt;
    // Borrowed pointers: the lines belong to whoever called the opener. A line may be destroyed
    // once it is replaced, so the tests touch the first one only before its loss is noticed.
    std::vector<FakeLine *> lines;

    std::unique_ptr<Line> operator()() {
        const std::size_t attempt = openedAt.size();
        // Noted before the throw, so failed attempts get a time too and the next call sees the
        // right attempt number.
        openedAt.push_back(clock.elapsed());
        if (attempt < failing.size() && failing[attempt])
            throw HostError("tcp://127.0.0.1:9: Connection refused");
        auto line =
            std::make_unique<FakeLine>(clock, LineSettings{9600, 8, Parity::kEven, 1}, "tcp://127.0.0.1:9");
        lines.push_back(line.get());
        return line;
    }
};

TEST(Reconnect, TellsTheLossRetriesAndTellsTheReturn) {
    FakeClock clock;
    Opener opener{clock, {false, true, true, false}, {}, {}};
    std::ostringstream told;
    // The lambda refers to the opener, so its records can be read here; a copy would fill lists of
    // its own.
    ReconnectingLine line([&opener] { return opener(); }, told, [] { return false; }, clock);
    // The constructor has already opened the first line, before any read or write.
    ASSERT_EQ(opener.lines.size(), 1u);
    opener.lines[0]->reads = {Line::kEndOfInput};
    std::uint8_t buffer[16];
    // The call stays inside until the line is back, then returns 0 as if nothing had come. The
    // caller does not learn of the loss from this value and simply reads again.
    EXPECT_EQ(line.readSome(buffer, sizeof buffer, 100), 0);
    EXPECT_TRUE(line.connected());
    // Opened at 0, lost at 0; tried after 1 s, 2 s more, 3 s more.
    EXPECT_EQ(opener.openedAt, (std::vector<std::chrono::nanoseconds>{0ns, 1s, 3s, 6s}));
    EXPECT_EQ(told.str(),
              "line lost: tcp://127.0.0.1:9 has no more to give (closed or hung up)\nline back\n");
}

// The frame that met the loss is kept and sent again on the new line, whole and once. Without that
// a pan stop could vanish and leave the camera turning.
TEST(Reconnect, ALostWriteGoesOutOnceTheLineIsBack) {
    FakeClock clock;
    Opener opener{clock, {}, {}, {}};
    std::ostringstream told;
    ReconnectingLine line([&opener] { return opener(); }, told, [] { return false; }, clock);
    opener.lines[0]->lostAt = 0ns;
    const std::uint8_t stop[] = {0xB1, 0x01, 0x01, 0x82, 0x45, 0x02};  // pan stop
    line.writeAll(stop, sizeof stop);
    ASSERT_EQ(opener.lines.size(), 2u);
    ASSERT_EQ(opener.lines[1]->sent.size(), 1u);
    EXPECT_EQ(opener.lines[1]->sent[0].bytes, std::vector<std::uint8_t>(stop, stop + sizeof stop));
    EXPECT_EQ(told.str(), "line lost: tcp://127.0.0.1:9: gone\nline back\n");
}

// Attempts at 1 s and 3 s fail, and the next is due at 6 s. The stop request turns true at 4 s, in
// the middle of that delay, so the delay itself has to be cut into slices that ask for it; a
// single long sleep would end at 6 s.
TEST(Reconnect, AStopRequestEndsTheAttempts) {
    FakeClock clock;
    Opener opener{clock, {false, true, true, true, true, true, true, true}, {}, {}};
    std::ostringstream told;
    ReconnectingLine line([&opener] { return opener(); }, told, [&clock] { return clock.elapsed() >= 4s; },
                          clock);
    opener.lines[0]->lostAt = 0ns;
    std::uint8_t buffer[16];
    EXPECT_EQ(line.readSome(buffer, sizeof buffer, 100), 0);
    EXPECT_FALSE(line.connected());
    EXPECT_EQ(opener.openedAt, (std::vector<std::chrono::nanoseconds>{0ns, 1s, 3s}));
    EXPECT_LE(clock.elapsed(), 4100ms) << "the stop is seen within a slice";
    // No "line back" follows, as the attempts ended without a line.
    EXPECT_EQ(told.str(), "line lost: tcp://127.0.0.1:9: gone\n");
}

// Retrying starts only after a first success. A line that cannot be opened at all throws out of
// the constructor at once, and nothing is told.
TEST(Reconnect, AFirstOpenThatFailsIsTheCallersError) {
    FakeClock clock;
    Opener opener{clock, {true}, {}, {}};
    std::ostringstream told;
    EXPECT_THROW(ReconnectingLine([&opener] { return opener(); }, told, [] { return false; }, clock),
                 HostError);
    EXPECT_EQ(told.str(), "");
}

}  // namespace
}  // namespace jvc_test
