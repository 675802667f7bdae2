// What waits for standard output: whole lines within the bound, drops
// counted and told once for each time the reader fell behind, a reader
// that has gone told once and then nothing kept.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "bounded_output.h"

namespace {

using jvc::ptzhost::serve::BoundedOutput;

// One step: offer a line of `size` bytes (the last one its end), the
// writer takes `size` bytes, the reader goes, or the run ends.
struct Step {
    enum Kind { kOffer, kWrote, kGone, kFinish } kind;
    std::size_t size = 0;
};

Step offer(std::size_t size) { return {Step::kOffer, size}; }
Step wrote(std::size_t size) { return {Step::kWrote, size}; }
Step gone() { return {Step::kGone, 0}; }
Step finish() { return {Step::kFinish, 0}; }

// The 100 in this text is the bound the parameterised test gives its BoundedOutput; change both
// together.
const char *const kBehind =
    "standard output falls behind: the frames that do not fit in its 100 bytes are dropped until it takes "
    "them again";
const char *const kGone =
    "standard output takes nothing more (its reader has gone): frames are no longer printed; the line goes on";

struct OutputCase {
    const char *name;
    std::vector<Step> steps;
    std::size_t waiting;  // bytes waiting at the end
    std::uint64_t dropped;
    std::vector<std::string> notices;  // all of them, in order
};

// size includes the newline, so it must be at least 1: lineOf(3, 'a') is two letters and the
// line's end.
std::string lineOf(std::size_t size, char fill) {
    std::string line(size - 1, fill);
    line += '\n';
    return line;
}

// In "a second time behind", 90 bytes wait, so 20 more would make 110 and are dropped; wrote(90)
// empties the output and the 20 are told. The next round drops 15 in the same way, and dropped
// ends at 35, the sum of both. The output counts as caught up when nothing waits, not when there
// is room again: in "room again", 40 bytes are left after wrote(50), the next 20 fit, and no
// second notice comes.
const OutputCase kCases[] = {
    {"lines that fit wait, nothing told", {offer(40), offer(60)}, 100, 0, {}},
    {"written lines leave, nothing told", {offer(40), offer(60), wrote(100), finish()}, 0, 0, {}},
    {"a line that does not fit is dropped whole", {offer(60), offer(41)}, 60, 41, {kBehind}},
    {"falling behind is told once however many drop",
     {offer(90), offer(20), offer(20), offer(20)}, 90, 60, {kBehind}},
    {"a line longer than the bound is dropped on an empty output", {offer(101)}, 0, 101, {kBehind}},
    {"room again takes lines but the time behind goes on",
     {offer(90), offer(20), wrote(50), offer(20)}, 60, 20, {kBehind}},
    {"caught up: how much was dropped, once",
     {offer(90), offer(20), offer(30), wrote(90)},
     0,
     50,
     {kBehind, "standard output takes frames again: 50 bytes of frames were dropped"}},
    {"a second time behind is counted on its own",
     {offer(90), offer(20), wrote(90), offer(90), offer(15), wrote(90)},
     0,
     35,
     {kBehind, "standard output takes frames again: 20 bytes of frames were dropped", kBehind,
      "standard output takes frames again: 15 bytes of frames were dropped"}},
    {"part of a line written: the rest waits", {offer(50), wrote(20)}, 30, 0, {}},
    {"the end with lines waiting: they are lost and told",
     {offer(50), wrote(20), finish()},
     0,
     30,
     {"standard output was not read to the end: 30 bytes of frames were not printed"}},
    {"the end while behind: the drops and what waits, told once",
     {offer(90), offer(20), finish()},
     0,
     110,
     {kBehind, "standard output was not read to the end: 110 bytes of frames were not printed"}},
    {"the reader gone: told once, nothing kept nor counted after",
     {offer(50), gone(), offer(20), gone(), wrote(10), finish()},
     0,
     0,
     {kGone}},
    {"the reader gone while behind: the drops so far stay counted",
     {offer(90), offer(20), gone(), offer(30), finish()},
     0,
     20,
     {kBehind, kGone}},
    {"nothing after the end", {finish(), offer(10), finish()}, 0, 0, {}},
};

class BoundedOutputCase : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BoundedOutputCase, KeepsDropsAndTells) {
    const OutputCase &c = GetParam();
    BoundedOutput output(100);
    std::vector<std::string> notices;
    std::string offered;
    // Each offered line gets a letter of its own, a for the first, b for the second.
    char fill = 'a';
    for (const Step &step : c.steps) {
        switch (step.kind) {
        case Step::kOffer: output.offer(lineOf(step.size, fill++)); break;
        case Step::kWrote: output.wrote(step.size); break;
        case Step::kGone: output.readerGone("its reader has gone"); break;
        case Step::kFinish: output.finish(); break;
        }
        // Notices are collected after each step, so their order across steps is checked too, and
        // one handed out again by a later call would break the comparison.
        for (std::string &notice : output.notices()) notices.push_back(std::move(notice));
    }
    EXPECT_EQ(output.waiting().size(), c.waiting);
    EXPECT_EQ(output.dropped(), c.dropped);
    EXPECT_EQ(notices, c.notices);
}

// Test names may hold letters, digits and underscores, so other characters become underscores, and
// the index keeps two names apart that end up alike. The first case is called
// lines_that_fit_wait__nothing_told_0.
INSTANTIATE_TEST_SUITE_P(Steps, BoundedOutputCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OutputCase> &info) {
                             std::string name;
                             for (const char *p = info.param.name; *p != '\0'; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name + "_" + std::to_string(info.index);
                         });

// Each line is 12 bytes with its newline, so the three together stay under the bound of 64 and
// nothing is dropped. The first wrote(6) takes "frame " off the front and leaves 18 bytes. The
// third line makes 30, the second wrote(6) ends the first line and leaves 24, and the last call
// takes exactly those.
TEST(BoundedOutput, WaitingKeepsTheBytesInOrderAcrossPartialWrites) {
    BoundedOutput output(64);
    output.offer("frame B1 01\n");
    output.offer("frame B1 02\n");
    output.wrote(6);
    EXPECT_EQ(output.waiting(), "B1 01\nframe B1 02\n");
    output.offer("frame B1 03\n");
    output.wrote(6);
    EXPECT_EQ(output.waiting(), "frame B1 02\nframe B1 03\n");
    output.wrote(24);
    EXPECT_EQ(output.waiting(), "");
}

}  // namespace
