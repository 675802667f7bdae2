// Loading the built library by path, as a host does.
#include <gtest/gtest.h>

#include <memory>

#include "driver_under_test.h"

namespace jvc_test {
namespace {

// Turns one entry of the export list into a string: an entry x becomes "morldll_x" followed by the
// comma that separates the initialisers.
#define JVC_EXPORT_NAME(name) "morldll_" #name,
const char *const kEntryPoints[] = {JVC_TK_C676_EXPORTS(JVC_EXPORT_NAME)};
#undef JVC_EXPORT_NAME
// Breaks the build when the export list and its count constant drift apart.
static_assert(sizeof kEntryPoints / sizeof kEntryPoints[0] == JVC_TK_C676_EXPORT_COUNT, "eight entry points");

TEST(LibraryLoading, ResolvesAllEightEntryPointsByName) {
    const std::unique_ptr<DriverLibrary> library = openDriver();
    ASSERT_NE(library, nullptr) << driverPath();
    for (const char *name : kEntryPoints) EXPECT_NE(library->symbol(name), nullptr) << name;
}

// The two long names are Itanium-mangled C++ functions, as GCC and Clang spell them; plain movePtz
// would show an export without its prefix.
TEST(LibraryLoading, InternalNamesAreNotExported) {
    const std::unique_ptr<DriverLibrary> library = openDriver();
    ASSERT_NE(library, nullptr) << driverPath();
    for (const char *name :
         {"DllMain", "_ZN3jvc7movePtzER14DriverInstanceiii",
          "_ZN3jvc7movePtzERKNS_4LineERNS_11MotionStateEiii", "movePtz", "kCapabilityDocument"}) {
        EXPECT_EQ(library->symbol(name), nullptr) << name;
    }
}

TEST(LibraryLoading, LoadsAndUnloadsRepeatedly) {
    for (int i = 0; i < 20; ++i) {
        std::unique_ptr<DriverLibrary> library = openDriver();
        ASSERT_NE(library, nullptr);
        // Unloading before the next round makes that round load the library again.
        library.reset();  // unloads
    }
}

}  // namespace
}  // namespace jvc_test
