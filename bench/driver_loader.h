// The driver as a host sees it: the built module loaded by path, its entry
// points resolved by name. Benchmarks and the call counter go through these
// pointers, exactly as a host's control loop would.
#ifndef JVC_BENCH_DRIVER_LOADER_H
#define JVC_BENCH_DRIVER_LOADER_H

#include "jvc_tk_c676.h"

namespace jvc_bench {

struct DriverApi {
    decltype(&morldll_init) init;
    decltype(&morldll_release) release;
    decltype(&morldll_getModelList) getModelList;
    decltype(&morldll_getIcon) getIcon;
    decltype(&morldll_getCapabilities) getCapabilities;
    decltype(&morldll_movePtz) movePtz;
    decltype(&morldll_execute) execute;
    decltype(&morldll_handleEvent) handleEvent;
};

// Loads the module once per process (JVC_DRIVER_PATH, or the path in the
// environment variable JVC_DRIVER when set) and stays loaded. Exits with a
// message when it does not load or lacks an entry point.
const DriverApi &driver();

}  // namespace jvc_bench

#endif
