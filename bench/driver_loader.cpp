/*
 * Opens the driver module and turns its exported names into a table of typed function pointers.
 * The first call of driver() runs the whole chain, and a failure on the way ends the process with
 * status 2, so callers need no null checks.
 */
#include "driver_loader.h"

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace jvc_bench {
namespace {

// An empty JVC_DRIVER counts as unset.
const char *modulePath() {
    const char *fromEnvironment = std::getenv("JVC_DRIVER");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : JVC_DRIVER_PATH;
}

void *openModule(const char *path) {
#if defined(_WIN32)
    return reinterpret_cast<void *>(LoadLibraryA(path));
#else
    // RTLD_NOW binds the module's undefined functions here, so no lazy binding falls into a
    // measured call.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
}

void *resolve(void *module, const char *name) {
#if defined(_WIN32)
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(module), name));
#else
    return dlsym(module, name);
#endif
}

// Fn is deduced from the slot, so the cast follows the type declared in DriverApi.
template <typename Fn>
void bind(void *module, Fn &slot, const char *name) {
    void *symbol = resolve(module, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "%s: entry point %s is missing\n", modulePath(), name);
        std::exit(2);
    }
    slot = reinterpret_cast<Fn>(symbol);
}

DriverApi load() {
    // The module is never closed, because the returned pointers lead into it.
    void *module = openModule(modulePath());
    if (module == nullptr) {
        std::fprintf(stderr, "cannot load the driver module %s\n", modulePath());
        std::exit(2);
    }
    DriverApi api{};
    bind(module, api.init, "morldll_init");
    bind(module, api.release, "morldll_release");
    bind(module, api.getModelList, "morldll_getModelList");
    bind(module, api.getIcon, "morldll_getIcon");
    bind(module, api.getCapabilities, "morldll_getCapabilities");
    bind(module, api.movePtz, "morldll_movePtz");
    bind(module, api.execute, "morldll_execute");
    bind(module, api.handleEvent, "morldll_handleEvent");
    return api;
}

}  // namespace

const DriverApi &driver() {
    static const DriverApi api = load();
    return api;
}

}  // namespace jvc_bench
