// The device description: the model list, the missing icon and the
// capability document, as constant data shared by every caller.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/driver_fixture.h"

namespace jvc_test {
namespace {

// The capability document, piece by piece, in order and with nothing between.
const char *const kPieces[] = {
    "<caps>",
    "<presetRange>1-99</presetRange>",
    "<supports ptz='1' focus='manual' iris='manual'/>",
    "<parameter name='address'>1</parameter>",
    "<element type='button' id='OPEN_MENU' icon='Menu' pos='64,0' label='Open menu'></element>",
    "<element type='button' id='CLOSE_MENU' icon='OK' pos='96,32' label='OK/Close menu'></element>",
    "<element type='button' id='NORTH' icon='AR1N' pos='96,0'></element>",
    "<element type='button' id='SOUTH' icon='AR1S' pos='96,64'></element>",
    "<element type='button' id='WEST' icon='AR1W' pos='64,32'></element>",
    "<element type='button' id='EAST' icon='AR1E' pos='128,32'></element>",
    "<interface><type>RS485</type><settings>9600,8E1</settings></interface>",
    "</caps>",
};

// Joins the pieces without a separator, so any white space between elements in the driver's text
// makes the comparison fail.
std::string expectedDocument() {
    std::string out;
    for (const char *piece : kPieces) out += piece;
    return out;
}

// Only its address is used, as an ordinary valid pointer.
int dummy;
// Null, a valid address and one with every bit set. The last cannot be expected to be readable, so
// a driver that followed the argument would most likely crash here.
void *const kSomePointers[] = {nullptr, &dummy, reinterpret_cast<void *>(~std::uintptr_t{0})};

TEST(ModelList, HoldsExactlyOneModelThenNull) {
    const char *const *list = driver().getModelList(nullptr);
    // The list and its first entry are checked with fatal assertions before they are read, since a
    // null in either would end the whole test program.
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list[0], nullptr);
    EXPECT_STREQ(list[0], "JVC TK-C676");
    // The null entry is what lets a host walk the list without being told its length.
    EXPECT_EQ(list[1], nullptr);
}

TEST(ModelList, SamePointerWhateverIsPassed) {
    const char *const *first = driver().getModelList(nullptr);
    for (void *reserved : kSomePointers) {
        // Pointers are compared, not texts: a copy built for each call would hold the same words
        // and still fail.
        EXPECT_EQ(driver().getModelList(reserved), first);
        EXPECT_EQ(driver().getModelList(reserved)[0], first[0]);
    }
}

TEST(Icon, IsNullWhateverIsPassed) {
    for (void *a : kSomePointers) {
        for (int32_t b : {0, 1, -1, INT32_MIN, INT32_MAX}) {
            for (void *c : kSomePointers) EXPECT_EQ(driver().getIcon(a, b, c), nullptr);
        }
    }
}

TEST(CapabilityDocument, IsByteForByteTheAnnouncedText) {
    const char *doc = driver().getCapabilities(nullptr);
    ASSERT_NE(doc, nullptr);
    const std::string expected = expectedDocument();
    // Checks the expectation before the driver, so a slip in kPieces is not blamed on the library.
    ASSERT_EQ(expected.size(), 653u);
    EXPECT_EQ(std::strlen(doc), 653u);
    EXPECT_EQ(std::string(doc), expected);
    // std::string stops at the first null byte, so the terminator is compared separately by taking
    // one byte more, 654 in all.
    EXPECT_EQ(std::memcmp(doc, expected.c_str(), expected.size() + 1), 0) << "including the terminator";
}

TEST(CapabilityDocument, HasNoLineBreaksNorSpaceBetweenElements) {
    const std::string doc = driver().getCapabilities(nullptr);
    EXPECT_EQ(doc.find('\n'), std::string::npos);
    EXPECT_EQ(doc.find('\r'), std::string::npos);
    EXPECT_EQ(doc.find('\t'), std::string::npos);
    EXPECT_EQ(doc.find("> "), std::string::npos);
    EXPECT_EQ(doc.find(" <"), std::string::npos);
    // unsigned char keeps bytes from 0x80 up positive on platforms where char is signed, so the
    // upper bound and the printed number are right.
    for (unsigned char c : doc) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << int(c);
}

TEST(CapabilityDocument, SamePointerWhateverIsPassed) {
    const char *first = driver().getCapabilities(nullptr);
    for (void *reserved : kSomePointers) EXPECT_EQ(driver().getCapabilities(reserved), first);
}

class Description : public DriverFixture {};

TEST_F(Description, SameDataWithInstancesAndSendsNothing) {
    const char *const *list = driver().getModelList(nullptr);
    const char *doc = driver().getCapabilities(nullptr);
    // Puts the instance in motion, then clears that frame, so the empty record below speaks for
    // the description calls alone.
    move(8000, 0, 0);
    take();
    EXPECT_EQ(driver().getModelList(&host), list);
    EXPECT_EQ(driver().getCapabilities(&host), doc);
    EXPECT_EQ(driver().getIcon(&host, 1, handle), nullptr);
    EXPECT_TRUE(host.frames.empty());
    // The pointers must survive the end of the instance, which shows that the data does not belong
    // to it.
    close();
    EXPECT_EQ(driver().getModelList(nullptr), list);
    EXPECT_EQ(driver().getCapabilities(nullptr), doc);
}

// Several threads read the description at once; under ThreadSanitizer this
// also shows there is no hidden shared state behind it.
struct Seen {
    const char *const *list;
    const char *doc;
};

// Reports through a counter because the caller needs one total after joining. Pointers are
// compared first and the contents after that, so both a moved and a changed text are counted. The
// wait on go makes the threads overlap instead of running one after another as they are created.
void readDescription(const Seen &expected, const std::atomic<bool> &go, std::atomic<int> &faults,
                     int rounds) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < rounds; ++i) {
        const char *const *list = driver().getModelList(nullptr);
        const char *doc = driver().getCapabilities(nullptr);
        if (list != expected.list || doc != expected.doc) ++faults;
        if (list[1] != nullptr || std::strcmp(list[0], "JVC TK-C676") != 0) ++faults;
        if (std::strlen(doc) != 653 || driver().getIcon(nullptr, i, nullptr) != nullptr) ++faults;
    }
}

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

TEST(DescriptionThreads, ManyReadersWithoutInstances) {
    // Taken on the main thread before any reader exists, so every thread compares with the same
    // reference.
    const Seen expected{driver().getModelList(nullptr), driver().getCapabilities(nullptr)};
    std::atomic<bool> go{false};
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // std::thread copies its arguments, and atomics cannot be copied, so references are
        // wrapped. They stay valid because the threads are joined before these locals go away.
        threads.emplace_back(readDescription, std::cref(expected), std::cref(go), std::ref(faults), kRounds);
    }
    go = true;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
    EXPECT_EQ(std::string(expected.doc), expectedDocument());
}

TEST(DescriptionThreads, ReadersBesideThreadsDrivingTheirOwnInstances) {
    const Seen expected{driver().getModelList(nullptr), driver().getCapabilities(nullptr)};
    std::atomic<bool> go{false};
    std::atomic<int> faults{0};
    // Sized once before the threads start: the elements never move, and each driving thread writes
    // only to its own.
    std::vector<RecordingHost> hosts(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(readDescription, std::cref(expected), std::cref(go), std::ref(faults), kRounds);
        // t is captured by value because the loop changes it while the thread may not have started
        // yet.
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            RecordingHost &host = hosts[static_cast<std::size_t>(t)];
            // Addresses 10 to 17 differ per thread, so a frame delivered to the wrong host is
            // recognised by its address byte.
            const std::string text = "<parameter name='address'>" + std::to_string(t + 10) + "</parameter>";
            for (int i = 0; i < kRounds / 10; ++i) {
                DriverInstance *h =
                    driver().init(&host, nullptr, text.c_str(), &RecordingHost::send, nullptr);
                if (h == nullptr) {
                    ++faults;
                    continue;
                }
                // Each round sends three frames: the pan start, the preset and the pan stop from
                // the zero move. The axis is idle by the time of release, which must add none.
                driver().handleEvent(h, "EAST", "press");
                driver().execute(h, MORLDLL_CMD_PRESET_1, 5);
                if (driver().getCapabilities(nullptr) != expected.doc) ++faults;
                driver().movePtz(h, 0, 0, 0);
                driver().release(h);
            }
        });
    }
    go = true;
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(faults.load(), 0);
    for (int t = 0; t < kThreads; ++t) {
        // The recordings are read only after the join, so they need no lock.
        const RecordingHost &host = hosts[static_cast<std::size_t>(t)];
        const uint8_t address = static_cast<uint8_t>(t + 10);
        // 200 rounds of three frames make 600. The fatal check also keeps the i + 1 and i + 2
        // accesses below within bounds.
        ASSERT_EQ(host.frames.size(), 3u * (kRounds / 10)) << "thread " << t;
        for (std::size_t i = 0; i < host.frames.size(); i += 3) {
            EXPECT_EQ(host.frames[i].bytes, frame(address, {0x83, 0x45, 0x00, 0x16}));
            EXPECT_EQ(host.frames[i + 1].bytes, frame(address, {0x83, 0x42, 0x00, 0x05}));
            EXPECT_EQ(host.frames[i + 2].bytes, frame(address, {0x82, 0x45, 0x02}));
        }
    }
    EXPECT_EQ(driver().getCapabilities(nullptr), expected.doc);
}

}  // namespace
}  // namespace jvc_test
