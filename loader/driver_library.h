// The driver as a host sees it: the built library loaded by path at run
// time, its eight entry points resolved by name. Shared by the tests and
// the benchmarks.
#ifndef JVC_LOADER_DRIVER_LIBRARY_H
#define JVC_LOADER_DRIVER_LIBRARY_H

#include "jvc_tk_c676.h"
#include "jvc_tk_c676_exports.h"

namespace jvc_test {

using DriverApi = jvc::DriverApi;

// Loads the library once per process; stops the run with a message when it
// does not load or lacks an entry point.
const DriverApi &driver();

// The path the library is loaded from: the built one, or the one the
// environment variable JVC_DRIVER names.
const char *driverPath();

// Opens the library anew and resolves one symbol; null when either fails.
// Used by the tests of the loading itself.
void *openDriver();
void *resolve(void *library, const char *name);
void closeDriver(void *library);

}  // namespace jvc_test

#endif
