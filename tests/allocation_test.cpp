// The driver's heap use, counted: one allocation per instance in
// morldll_init, one free in morldll_release, nothing in any other call.
//
// This program replaces the C allocator's entry points with counting ones
// that hand each request on to the C library's own allocator. The driver,
// loaded by path like any host loads it, binds its allocator calls to these.
// The counts are taken only inside a Counting window, and nothing but calls
// of the driver happens inside one. Built on glibc only and never with a
// sanitizer, which brings its own allocator; under valgrind, which does too,
// every test skips.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver_under_test.h"

// glibc's own allocator, under the names it exports for this purpose.
extern "C" {
void *__libc_malloc(std::size_t size);
void *__libc_calloc(std::size_t count, std::size_t size);
void *__libc_realloc(void *pointer, std::size_t size);
void *__libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void *pointer);
}

namespace {

struct HeapCalls {
    int allocations = 0;  // malloc, calloc and the aligned allocators
    int reallocations = 0;
    int frees = 0;  // of a pointer other than null
};

bool counting = false;
HeapCalls heap;

// Counts the heap calls made while it lives.
class Counting {
public:
    Counting() {
        heap = HeapCalls{};
        counting = true;
    }
    ~Counting() { counting = false; }
    Counting(const Counting &) = delete;
    Counting &operator=(const Counting &) = delete;
};

void countAllocation() {
    if (counting) ++heap.allocations;
}

}  // namespace

extern "C" {

void *malloc(std::size_t size) noexcept {
    countAllocation();
    return __libc_malloc(size);
}

void *calloc(std::size_t count, std::size_t size) noexcept {
    countAllocation();
    return __libc_calloc(count, size);
}

void *realloc(void *pointer, std::size_t size) noexcept {
    if (counting) ++heap.reallocations;
    return __libc_realloc(pointer, size);
}

void free(void *pointer) noexcept {
    if (counting && pointer != nullptr) ++heap.frees;
    __libc_free(pointer);
}

void *memalign(std::size_t alignment, std::size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

void *aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    countAllocation();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void **out, std::size_t alignment, std::size_t size) noexcept {
    countAllocation();
    void *pointer = __libc_memalign(alignment, size);
    if (pointer == nullptr) return ENOMEM;
    *out = pointer;
    return 0;
}

}  // extern "C"

namespace {

using jvc_test::driver;

// Valgrind preloads its own allocator and routes the driver's heap calls to
// it, past the counters.
bool underValgrind() {
    const char *preload = std::getenv("LD_PRELOAD");
    return preload != nullptr && std::strstr(preload, "vgpreload") != nullptr;
}

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (underValgrind()) GTEST_SKIP() << "valgrind replaces the allocator that counts";
    }
};

// A transmit function that allocates nothing: it counts frames.
std::int32_t countFrame(void *context, const std::uint8_t *bytes, std::int32_t length) {
    (void)bytes;
    (void)length;
    ++*static_cast<int *>(context);
    return 0;
}

std::string repeated(const std::string &piece, std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += piece;
    return text;
}

struct ParameterCase {
    const char *name;
    std::string text;
    bool null;  // pass a null pointer instead of text
};

std::vector<ParameterCase> parameterCases() {
    return {
        {"Null", "", true},
        {"Empty", "", false},
        {"Typical", "<parameter name='address'>3</parameter>", false},
        {"CapabilityDocument", driver().getCapabilities(nullptr), false},
        {"ManyAddresses", repeated("<parameter name='address'>7</parameter>", 64 * 1024), false},
        {"MebibyteOfUnrelatedElements",
         repeated("<element type='button' id='PRESET_1' pos='0,96'></element>"
                  "<parameter name='label'>Camera 3</parameter>",
                  1024 * 1024) +
             "<parameter name='address'>9</parameter>",
         false},
        {"Malformed", repeated("<parameter name='address'>1</param", 4096), false},
    };
}

class InstanceHeap : public HeapTest, public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(InstanceHeap, InitAllocatesOnceAndReleaseFreesOnce) {
    const ParameterCase &c = GetParam();
    const char *text = c.null ? nullptr : c.text.c_str();
    int frames = 0;

    DriverInstance *handle = nullptr;
    HeapCalls atInit;
    {
        Counting window;
        handle = driver().init(&frames, nullptr, text, &countFrame, nullptr);
        atInit = heap;
    }
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(atInit.allocations, 1);
    EXPECT_EQ(atInit.reallocations, 0);
    EXPECT_EQ(atInit.frees, 0);

    HeapCalls atRelease;
    {
        Counting window;
        driver().release(handle);
        atRelease = heap;
    }
    EXPECT_EQ(atRelease.allocations, 0);
    EXPECT_EQ(atRelease.reallocations, 0);
    EXPECT_EQ(atRelease.frees, 1);
    EXPECT_EQ(frames, 0);
}

INSTANTIATE_TEST_SUITE_P(ParameterTexts, InstanceHeap, ::testing::ValuesIn(parameterCases()),
                         [](const ::testing::TestParamInfo<ParameterCase> &info) { return info.param.name; });

// Several instances: one allocation each, one free each, in any order.
TEST_F(HeapTest, OneAllocationPerInstance) {
    constexpr int kInstances = 8;
    int frames = 0;
    DriverInstance *handles[kInstances] = {};
    HeapCalls made;
    {
        Counting window;
        for (DriverInstance *&handle : handles)
            handle = driver().init(&frames, nullptr, nullptr, &countFrame, nullptr);
        made = heap;
    }
    for (DriverInstance *handle : handles) ASSERT_NE(handle, nullptr);
    EXPECT_EQ(made.allocations, kInstances);

    HeapCalls freed;
    {
        Counting window;
        for (int i = kInstances - 1; i >= 0; i -= 2) driver().release(handles[i]);
        for (int i = kInstances - 2; i >= 0; i -= 2) driver().release(handles[i]);
        freed = heap;
    }
    EXPECT_EQ(freed.allocations, 0);
    EXPECT_EQ(freed.frees, kInstances);
}

// A refused init (no transmit function) allocates nothing.
TEST_F(HeapTest, RefusedInitLeavesTheHeapAsItWas) {
    HeapCalls made;
    DriverInstance *handle = nullptr;
    {
        Counting window;
        handle = driver().init(nullptr, nullptr, "<parameter name='address'>3</parameter>", nullptr, nullptr);
        made = heap;
    }
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(made.allocations, 0);
    EXPECT_EQ(made.reallocations, 0);
    EXPECT_EQ(made.frees, 0);
}

// Every kind of call after init, good and bad input alike: no heap call.
TEST_F(HeapTest, NoCallAfterInitTouchesTheHeap) {
    static const std::int32_t kDemands[] = {0,     1,    -1,    399,    500,     1250,
                                            -2000, 8000, -8000, 100000, INT_MAX, INT_MIN};
    static const std::int32_t kValues[] = {0, 1, -1, 12, 99, 100, 1000, -2400, INT_MAX, INT_MIN};
    static const char *const kIds[] = {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST",
                                       "open_menu", "NORTHEAST",  "EAS",   "",      nullptr};
    static const char *const kActions[] = {"press", "release", "Press", "pres", "released", "", nullptr};

    int frames = 0;
    DriverInstance *handle =
        driver().init(&frames, nullptr, "<parameter name='address'>3</parameter>", &countFrame, nullptr);
    ASSERT_NE(handle, nullptr);

    HeapCalls made;
    {
        Counting window;
        for (std::int32_t pan : kDemands) {
            for (std::int32_t tilt : kDemands) {
                for (std::int32_t zoom : kDemands) driver().movePtz(handle, pan, tilt, zoom);
            }
        }
        for (std::int32_t command = -2; command <= 110; ++command) {
            for (std::int32_t value : kValues) driver().execute(handle, command, value);
        }
        driver().execute(handle, INT_MIN, 1);
        driver().execute(handle, INT_MAX, 1);
        for (const char *id : kIds) {
            for (const char *action : kActions) driver().handleEvent(handle, id, action);
        }
        driver().getModelList(nullptr);
        driver().getIcon(nullptr, 0, nullptr);
        driver().getCapabilities(nullptr);
        driver().movePtz(nullptr, 8000, 0, 0);
        driver().execute(nullptr, MORLDLL_CMD_PRESET_1, 1);
        driver().handleEvent(nullptr, "EAST", "press");
        made = heap;
    }
    driver().release(handle);

    EXPECT_GT(frames, 1000);  // the calls did their work
    EXPECT_EQ(made.allocations, 0);
    EXPECT_EQ(made.reallocations, 0);
    EXPECT_EQ(made.frees, 0);
}

// The counters themselves: a window sees this program's own heap calls, so
// the zeros above are not the zeros of a counter that never runs.
TEST_F(HeapTest, TheCountersSeeHeapCalls) {
    HeapCalls made;
    {
        Counting window;
        void *volatile block = std::malloc(32);
        block = std::realloc(block, 64);
        std::free(block);
        made = heap;
    }
    EXPECT_EQ(made.allocations, 1);
    EXPECT_EQ(made.reallocations, 1);
    EXPECT_EQ(made.frees, 1);
}

}  // namespace
