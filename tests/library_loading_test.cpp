// Loading the built library by path, as a host does.
#include <gtest/gtest.h>

#include "support/driver_library.h"

namespace jvc_test {
namespace {

const char *const kEntryPoints[] = {
    "morldll_init",        "morldll_release", "morldll_getModelList", "morldll_getIcon",
    "morldll_getCapabilities", "morldll_movePtz", "morldll_execute",   "morldll_handleEvent",
};

TEST(LibraryLoading, ResolvesAllEightEntryPointsByName) {
    void *library = openDriver();
    ASSERT_NE(library, nullptr) << driverPath();
    for (const char *name : kEntryPoints) EXPECT_NE(resolve(library, name), nullptr) << name;
    closeDriver(library);
}

TEST(LibraryLoading, InternalNamesAreNotExported) {
    void *library = openDriver();
    ASSERT_NE(library, nullptr) << driverPath();
    for (const char *name : {"DllMain", "_ZN3jvc7movePtzER14DriverInstanceiii", "movePtz",
                             "kCapabilityDocument"}) {
        EXPECT_EQ(resolve(library, name), nullptr) << name;
    }
    closeDriver(library);
}

TEST(LibraryLoading, LoadsAndUnloadsRepeatedly) {
    for (int i = 0; i < 20; ++i) {
        void *library = openDriver();
        ASSERT_NE(library, nullptr);
        closeDriver(library);
    }
}

}  // namespace
}  // namespace jvc_test
