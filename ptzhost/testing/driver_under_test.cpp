#include "driver_under_test.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "platform.h"

#ifndef JVC_DRIVER_PATH
#  error "JVC_DRIVER_PATH must name the built driver"
#endif

namespace jvc_test {

namespace {

// What the loader is given: the path, and on Windows a bare DLL name taken
// from beside the test's own executable, where the build copies the DLL and
// where LoadLibrary looks first.
std::string pathToLoad() {
    std::string path = driverPath();
#if defined(_WIN32)
    const bool bare = path.find_first_of("\\/:") == std::string::npos;
    const std::string here = jvc::ptzhost::platform::executableDirectory();
    if (bare && !here.empty()) path = jvc::ptzhost::platform::joinPath(here, path);
#endif
    return path;
}

}  // namespace

const char *driverPath() {
    // JVC_DRIVER in the environment points the run at another build of the
    // driver, an installed one for example.
    const char *fromEnvironment = std::getenv("JVC_DRIVER");
    return fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : JVC_DRIVER_PATH;
}

const DriverApi &driver() {
    // Loaded on first use and kept for the rest of the process: the driver's
    // instances may outlive any one test.
    static const DriverLibrary *const library = [] {
        try {
            return new DriverLibrary(pathToLoad());
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
            std::exit(2);
        }
    }();
    return library->api();
}

std::unique_ptr<DriverLibrary> openDriver() {
    try {
        return std::make_unique<DriverLibrary>(pathToLoad());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return nullptr;
    }
}

}  // namespace jvc_test
