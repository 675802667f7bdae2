// Wrong tokens by address, on the fake clock.
#include <gtest/gtest.h>

#include "auth_failures.h"

namespace jvc::ptzhost::serve {
namespace {

using std::chrono::milliseconds;

boost::asio::ip::address address(const char *text) { return boost::asio::ip::make_address(text); }

TEST(AuthFailuresTest, EachFailureInARowDoublesTheWait) {
    FakeTimers timers;
    AuthFailures failures(timers);
    const auto peer = address("192.0.2.7");
    EXPECT_EQ(failures.wait(peer), milliseconds(0));
    struct Step {
        milliseconds wait;
        const char *logged;
    };
    const Step steps[] = {
        {milliseconds(500),
         "serve: control client 1 (192.0.2.7:4000) gave a wrong token (the first in a row from "
         "192.0.2.7; its next attempt is taken after 500 ms)"},
        {milliseconds(1000),
         "serve: control client 1 (192.0.2.7:4000) gave a wrong token (2 in a row from "
         "192.0.2.7; its next attempt is taken after 1000 ms)"},
        {milliseconds(2000), nullptr},
        {milliseconds(4000), nullptr},
        {milliseconds(8000), nullptr},
        {milliseconds(16000), nullptr},
        {milliseconds(30000), nullptr},
        {milliseconds(30000),
         "serve: control client 1 (192.0.2.7:4000) gave a wrong token (8 in a row from "
         "192.0.2.7; its next attempt is taken after 30000 ms)"},
    };
    for (const Step &step : steps) {
        const std::string line = failures.failed(peer, "control client 1 (192.0.2.7:4000)");
        if (step.logged) {
            EXPECT_EQ(line, step.logged);
        }
        EXPECT_EQ(failures.wait(peer), step.wait);
        timers.advance(step.wait - milliseconds(1));
        EXPECT_EQ(failures.wait(peer), milliseconds(1));
        timers.advance(milliseconds(1));
        EXPECT_EQ(failures.wait(peer), milliseconds(0));
    }
}

TEST(AuthFailuresTest, TheWaitIsPerAddressAndTheRightTokenEndsIt) {
    FakeTimers timers;
    AuthFailures failures(timers);
    failures.failed(address("127.0.0.1"), "a");
    failures.failed(address("127.0.0.1"), "a");
    EXPECT_EQ(failures.wait(address("127.0.0.1")), milliseconds(1000));
    // An IPv4 peer seen through an IPv6 socket is the same address.
    EXPECT_EQ(failures.wait(address("::ffff:127.0.0.1")), milliseconds(1000));
    EXPECT_EQ(failures.wait(address("127.0.0.2")), milliseconds(0));
    EXPECT_EQ(failures.refusal(address("127.0.0.1")),
              "too many wrong tokens from 127.0.0.1: try again in 1 s");
    timers.advance(milliseconds(1000));
    failures.succeeded(address("127.0.0.1"));
    failures.failed(address("127.0.0.1"), "a");
    EXPECT_EQ(failures.wait(address("127.0.0.1")), milliseconds(500));
}

TEST(AuthFailuresTest, AnAddressQuietForTenMinutesStartsAfresh) {
    FakeTimers timers;
    AuthFailures failures(timers);
    for (int i = 0; i < 5; ++i) failures.failed(address("198.51.100.1"), "a");
    EXPECT_EQ(failures.wait(address("198.51.100.1")), milliseconds(8000));
    timers.advance(kAuthFailuresForgotten);
    failures.failed(address("198.51.100.1"), "a");
    EXPECT_EQ(failures.wait(address("198.51.100.1")), milliseconds(500));
}

TEST(AuthFailuresTest, ManyAddressesForgetTheIdlestFirst) {
    FakeTimers timers;
    AuthFailures failures(timers);
    const auto first = address("10.0.0.1");
    for (int i = 0; i < 7; ++i) failures.failed(first, "a");
    EXPECT_EQ(failures.wait(first), milliseconds(30000));
    for (std::size_t i = 1; i < kAuthFailureAddresses; ++i) {
        timers.advance(milliseconds(1));
        failures.failed(boost::asio::ip::make_address_v4(static_cast<std::uint32_t>(0x0B000000 + i)), "a");
    }
    EXPECT_GT(failures.wait(first), milliseconds(0));
    failures.failed(address("10.0.0.2"), "a");
    EXPECT_EQ(failures.wait(first), milliseconds(0));
    EXPECT_EQ(failures.wait(address("10.0.0.2")), milliseconds(500));
}

}  // namespace
}  // namespace jvc::ptzhost::serve
