// The DLL under the Windows loader: LoadLibrary, GetProcAddress and
// FreeLibrary as a Windows host calls them, from the main thread and from
// others, while threads start and end (each start and end is a notification
// to the DLL, which answers them all with success and keeps no state).
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "jvc_tk_c676.h"
#include "driver_under_test.h"

namespace jvc_test {
namespace {

struct Counter {
    std::atomic<int> frames{0};
};

std::int32_t MORLDLL_CALL countFrame(void *context, const std::uint8_t *, std::int32_t) {
    static_cast<Counter *>(context)->frames.fetch_add(1);
    return 0;
}

template <typename Fn>
Fn entry(HMODULE module, const char *name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void *>(GetProcAddress(module, name)));
}

// One instance through freshly resolved entry points: EAST press and
// release, two frames.
bool tapEast(HMODULE module, Counter &counter) {
    auto init = entry<decltype(&morldll_init)>(module, "morldll_init");
    auto event = entry<decltype(&morldll_handleEvent)>(module, "morldll_handleEvent");
    auto release = entry<decltype(&morldll_release)>(module, "morldll_release");
    if (init == nullptr || event == nullptr || release == nullptr) return false;
    DriverInstance *handle = init(&counter, nullptr, nullptr, countFrame, nullptr);
    if (handle == nullptr) return false;
    event(handle, "EAST", "press");
    event(handle, "EAST", "release");
    release(handle);
    return true;
}

std::string besideExecutable(const char *file) {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    return text.substr(0, text.find_last_of("\\/") + 1) + file;
}

TEST(WindowsLoader, LoadsByFullPathAsTheSameModuleAsByName) {
    const std::string full = besideExecutable(driverPath());
    HMODULE byPath = LoadLibraryA(full.c_str());
    ASSERT_NE(byPath, nullptr) << full << ": error " << GetLastError();
    HMODULE byName = LoadLibraryA(driverPath());
    EXPECT_EQ(byName, byPath);
    Counter counter;
    EXPECT_TRUE(tapEast(byPath, counter));
    EXPECT_EQ(counter.frames.load(), 2);
    FreeLibrary(byName);
    FreeLibrary(byPath);
}

TEST(WindowsLoader, UnloadingGivesBackTheModuleState) {
    HMODULE before = GetModuleHandleA(driverPath());
    for (int i = 0; i < 5; ++i) {
        HMODULE module = LoadLibraryA(driverPath());
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
        ASSERT_TRUE(FreeLibrary(module));
    }
    // Loaded before only if another test of this process holds it.
    EXPECT_EQ(GetModuleHandleA(driverPath()), before);
}

TEST(WindowsLoader, ThreadsStartAndEndWhileLoaded) {
    HMODULE module = LoadLibraryA(driverPath());
    ASSERT_NE(module, nullptr) << "error " << GetLastError();
    constexpr int kThreads = 8;
    std::vector<Counter> counters(kThreads);
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] { ok[t] = tapEast(module, counters[t]) ? 1 : 0; });
    }
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(ok[t], 1) << "thread " << t;
        EXPECT_EQ(counters[t].frames.load(), 2) << "thread " << t;
    }
    EXPECT_TRUE(FreeLibrary(module));
}

TEST(WindowsLoader, LoadsAndUnloadsOnAnotherThread) {
    bool loaded = false;
    bool freed = false;
    Counter counter;
    std::thread worker([&] {
        HMODULE module = LoadLibraryA(driverPath());
        loaded = module != nullptr;
        if (!loaded) return;
        tapEast(module, counter);
        freed = FreeLibrary(module) != 0;
    });
    worker.join();
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(freed);
    EXPECT_EQ(counter.frames.load(), 2);
}

}  // namespace
}  // namespace jvc_test
