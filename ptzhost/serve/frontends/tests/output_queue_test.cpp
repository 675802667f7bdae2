// The output of one client: joined writes, the pause of its input, the cut.
#include <gtest/gtest.h>

#include "output_queue.h"

namespace jvc::ptzhost::serve {
namespace {

TEST(OutputQueueTest, EveryReplyThatWaitsGoesInOneWrite) {
    OutputQueue queue;
    ASSERT_TRUE(queue.push("ok\n"));
    EXPECT_EQ(queue.takeAll(), "ok\n");
    // While that write is under way, replies wait together.
    for (const char *line : {"ok\n", "lobby 3\n", "hall 4\n", "ok\n"}) ASSERT_TRUE(queue.push(line));
    EXPECT_EQ(queue.takeAll(), "");
    queue.written();
    EXPECT_EQ(queue.takeAll(), "ok\nlobby 3\nhall 4\nok\n");
    queue.written();
    EXPECT_TRUE(queue.idle());
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(OutputQueueTest, AMessageStreamTakesOneAtATime) {
    OutputQueue queue;
    ASSERT_TRUE(queue.push("{\"a\":1}"));
    ASSERT_TRUE(queue.push("{\"b\":2}"));
    EXPECT_EQ(queue.takeOne(), "{\"a\":1}");
    EXPECT_EQ(queue.takeOne(), "");
    queue.written();
    EXPECT_EQ(queue.takeOne(), "{\"b\":2}");
    queue.written();
    EXPECT_TRUE(queue.idle());
}

TEST(OutputQueueTest, InputPausesWhileMuchWaitsAndTheClientIsCutOffPastTheLimit) {
    // limit 10 bytes, pause at 6.
    OutputQueue queue(10, 6);
    struct Step {
        const char *piece;
        bool taken;
        bool full;
    };
    const Step steps[] = {
        {"abc", true, false},   // 3
        {"def", true, true},    // 6: input waits
        {"ghijk", true, true},  // 11: past the limit, still taken
        {"l", false, true},     // more is refused: cut it off
    };
    for (const Step &step : steps) {
        EXPECT_EQ(queue.push(step.piece), step.taken) << step.piece;
        EXPECT_EQ(queue.full(), step.full) << step.piece;
    }
    EXPECT_EQ(queue.takeAll(), "abcdefghijk");
    EXPECT_TRUE(queue.full());  // in flight still counts
    queue.written();
    EXPECT_FALSE(queue.full());
    EXPECT_TRUE(queue.push("l"));
}

TEST(OutputQueueTest, TheDefaultsPauseAt64KiBAndCutPastAMegabyte) {
    OutputQueue queue;
    const std::string kib(1024, 'x');
    for (int i = 0; i < 63; ++i) ASSERT_TRUE(queue.push(kib));
    EXPECT_FALSE(queue.full());
    ASSERT_TRUE(queue.push(kib));
    EXPECT_TRUE(queue.full());
    for (int i = 64; i < 1024; ++i) ASSERT_TRUE(queue.push(kib));
    EXPECT_TRUE(queue.push("x"));  // exactly a megabyte waited before it
    EXPECT_FALSE(queue.push("x"));
}

}  // namespace
}  // namespace jvc::ptzhost::serve
