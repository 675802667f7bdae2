/*
 * Finds the driver library, loads it and closes it again. The constructor checks the path, opens
 * the library and lets bindExports() fill api_ through resolve(); the destructor closes the
 * library, so pointers taken from api() or symbol() must not be used after the object is gone.
 * When no path is named, findDefaultDriver() picks one from defaultDriverCandidates().
 */
#include "driver_library.h"

#include <cstdint>

#include "errors.h"
#include "platform.h"
#include "user_text.h"

// Set by the build: the driver's file name, and the directories, relative
// to ptzhost's own, where an install and the build tree put it.
#ifndef PTZHOST_DRIVER_FILE
#  error "PTZHOST_DRIVER_FILE must name the driver's file"
#endif
#ifndef PTZHOST_INSTALL_DRIVER_DIR
#  define PTZHOST_INSTALL_DRIVER_DIR "../lib"
#endif
#ifndef PTZHOST_BUILD_DRIVER_DIR
#  define PTZHOST_BUILD_DRIVER_DIR "../src"
#endif

namespace jvc::ptzhost {

namespace {

template <typename Function>
void resolve(void *library, const std::string &path, const char *name, Function &slot) {
    void *symbol = platform::findSymbol(library, name);
    if (symbol == nullptr) {
        // resolve() runs inside the constructor, and a constructor that throws does not get its
        // destructor run, so the library must be closed here.
        platform::closeLibrary(library);
        throw HostError("driver " + inQuotes(path) + " lacks the export " + name);
    }
    // Object and function pointers share one representation on every system
    // this builds for; going through an integer keeps the conversion defined.
    slot = reinterpret_cast<Function>(reinterpret_cast<std::uintptr_t>(symbol));
}

}  // namespace

DriverLibrary::DriverLibrary(const std::string &path) : path_(path) {
    std::string reason;
    if (!platform::regularFile(path, reason))
        throw HostError("cannot load driver " + inQuotes(path) + ": " + reason);
    library_ = platform::openLibrary(path, reason);
    if (library_ == nullptr) throw HostError("cannot load driver " + inQuotes(path) + ": " + reason);
    bindExports(api_, [this](const char *name, auto &slot) { resolve(library_, path_, name, slot); });
}

DriverLibrary::~DriverLibrary() {
    if (library_ != nullptr) platform::closeLibrary(library_);
}

void *DriverLibrary::symbol(const char *name) const { return platform::findSymbol(library_, name); }

std::vector<std::string> defaultDriverCandidates() {
    const std::string here = platform::executableDirectory();
    // Without a known executable directory there is nothing to build paths from, so the bare file
    // name is the only candidate.
    if (here.empty()) return {PTZHOST_DRIVER_FILE};
    std::vector<std::string> candidates;
    for (const char *directory : {".", PTZHOST_INSTALL_DRIVER_DIR, PTZHOST_BUILD_DRIVER_DIR}) {
        const std::string candidate =
            platform::joinPath(platform::joinPath(here, directory), PTZHOST_DRIVER_FILE);
        // The build may set two directories that lead to the same path. Each path is kept once, at
        // its first place in the order.
        bool seen = false;
        for (const std::string &c : candidates) seen = seen || c == candidate;
        if (!seen) candidates.push_back(candidate);
    }
    return candidates;
}

std::string findDefaultDriver() {
    const std::vector<std::string> candidates = defaultDriverCandidates();
    std::string looked;
    for (const std::string &candidate : candidates) {
        // Existence alone decides. If this file then fails to load, later candidates are not
        // tried.
        if (platform::fileExists(candidate)) return candidate;
        looked += (looked.empty() ? "" : ", ") + candidate;
    }
    throw HostError("no driver found (looked for " + looked + "); name one with --driver PATH");
}

}  // namespace jvc::ptzhost
