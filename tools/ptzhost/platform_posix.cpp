/*
 * Wraps the POSIX calls the host needs: loading a driver library, finding the running executable,
 * testing and joining paths, sleeping, and putting errno into words. openLibrary hands its reason
 * back through an argument. lastErrorText reads errno as it stands, so it has to be called before
 * another call changes it.
 */
#include "platform.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

namespace jvc::ptzhost::platform {

void *openLibrary(const std::string &path, std::string &error) {
    // A name without a slash would send dlopen searching the system's
    // library path; the host loads by path only.
    const std::string byPath = path.find('/') == std::string::npos ? "./" + path : path;
    void *library = dlopen(byPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *reason = dlerror();
        error = reason != nullptr ? reason : "unknown reason";
    }
    return library;
}

void *findSymbol(void *library, const char *name) { return dlsym(library, name); }

void closeLibrary(void *library) { dlclose(library); }

std::string executableDirectory() {
    char path[PATH_MAX];
    // readlink writes no terminating null, so the text is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string text(path, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/bin/ptzhost" gives "/opt/bin"; "/ptzhost" gives "/" instead of an empty string.
    return slash == 0 ? "/" : text.substr(0, slash);
}

bool fileExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string joinPath(const std::string &directory, const std::string &relative) {
    if (relative.empty() || relative == ".") return directory;
    if (directory.empty() || directory.back() == '/') return directory + relative;
    return directory + "/" + relative;
}

void sleepMilliseconds(int milliseconds) {
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal leaves the unslept time in left, so the retry sleeps only the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string lastErrorText() { return std::strerror(errno); }

}  // namespace jvc::ptzhost::platform
