// The driver the tests and the benchmarks drive: the built library, or the
// one the environment variable JVC_DRIVER names, loaded through ptzhost's
// loader (driver_library.h) as every host of this tree loads it.
#ifndef JVC_TESTING_DRIVER_UNDER_TEST_H
#define JVC_TESTING_DRIVER_UNDER_TEST_H

#include <memory>

#include "driver_library.h"

namespace jvc_test {

using DriverApi = jvc::DriverApi;
using jvc::ptzhost::DriverLibrary;

// Loads the library once per process; stops the run with the loader's
// message when it does not load or lacks an entry point.
const DriverApi &driver();

// The library loaded: the built one (on Windows its bare file name, found
// beside the test's executable), or the one JVC_DRIVER names.
const char *driverPath();

// Loads the library anew, for the tests of the loading itself; null when it
// does not load. Unloaded when the pointer goes.
std::unique_ptr<DriverLibrary> openDriver();

}  // namespace jvc_test

#endif
