/*
 * Loads the driver library at run time and hands out its entry points as typed function pointers.
 * The first driver() call runs load(), which opens the library and has bindExports() pass each
 * slot to a lambda that fills it through resolve(). A failure there exits with status 2, so
 * callers of driver() get a complete table.
 */
#include "loader/driver_library.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

namespace jvc_test {

const char *driverPath() {
    // JVC_DRIVER in the environment points the run at another build of the
    // driver, an installed one for example.
    const char *fromEnvironment = std::getenv("JVC_DRIVER");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : JVC_DRIVER_PATH;
}

void *openDriver() {
#if defined(_WIN32)
    return reinterpret_cast<void *>(LoadLibraryA(driverPath()));
#else
    // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL keeps
    // the driver's symbols from resolving references in libraries loaded afterwards.
    return dlopen(driverPath(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void *resolve(void *library, const char *name) {
#if defined(_WIN32)
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

void closeDriver(void *library) {
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

namespace {

DriverApi load() {
    void *library = openDriver();
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load the driver library %s\n", driverPath());
        std::exit(2);
    }
    DriverApi api;
    jvc::bindExports(api, [library](const char *name, auto &slot) {
        void *symbol = resolve(library, name);
        if (symbol == nullptr) {
            std::fprintf(stderr, "%s: entry point %s is missing\n", driverPath(), name);
            std::exit(2);
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
    });
    return api;  // the library stays loaded for the rest of the process
}

}  // namespace

const DriverApi &driver() {
    static const DriverApi api = load();
    return api;
}

}  // namespace jvc_test
