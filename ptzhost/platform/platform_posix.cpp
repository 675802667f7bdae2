#include "platform.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "run_signals.h"

namespace jvc::ptzhost::platform {

void *openLibrary(const std::string &path, std::string &error) {
    // A name without a slash would send dlopen searching the system's
    // library path; the host loads by path only.
    const std::string byPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes a library with unresolved functions fail here, where error can carry the
    // reason, not at some later call into it.
    void *library = dlopen(byPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror may return null, and a std::string must not be assigned a null pointer.
        const char *reason = dlerror();
        error = reason != nullptr ? reason : "unknown reason";
    }
    return library;
}

void *findSymbol(void *library, const char *name) { return dlsym(library, name); }

void closeLibrary(void *library) { dlclose(library); }

// Linux only: /proc/self/exe names the running executable. Elsewhere the
// link is missing, the directory is empty, and ptzhost looks for the driver
// by its bare file name.
std::string executableDirectory() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string text(path, static_cast<std::size_t>(length));
    const std::size_t slash = text.rfind('/');
    if (slash == std::string::npos) return {};
    // "/opt/a/ptzhost" gives "/opt/a"; for "/ptzhost" the slash is itself the directory and is
    // kept.
    return slash == 0 ? "/" : text.substr(0, slash);
}

bool fileExists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool regularFile(const std::string &path, std::string &reason) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    return true;
}

namespace {

const char *notAFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

bool readableFile(const std::string &path, std::string &reason) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        reason = notAFile(info.st_mode);
        return false;
    }
    // Whether it may be read; O_NONBLOCK in case it was swapped for a FIFO
    // since, and the file opened is looked at again.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (!regular) reason = notAFile(info.st_mode);
    close(fd);
    return regular;
}

void guardStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // Opened the other way round: reads of 0 and writes of 1 and 2 fail
        // with EBADF, as they did while the descriptor was closed.
        const int taken = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        // Going upwards from 0, open normally lands on fd itself; the copy is needed only when it
        // got another number.
        if (taken >= 0 && taken != fd) {
            dup2(taken, fd);
            close(taken);
        }
    }
}

int openForReading(const std::string &path, std::string &error) {
    // O_NONBLOCK is for the open alone: it is cleared below so that later reads on the descriptor
    // block as usual.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

void closeFile(int fd) { close(fd); }

std::ptrdiff_t readInput(int fd, char *buffer, std::size_t capacity, std::string &error) {
    for (;;) {
        if (signals::pending() != 0) return kReadInterrupted;
        // A signal that arrives between the check above and poll has already put a byte in the
        // pipe, so poll returns at once instead of sleeping through it.
        pollfd ready[2] = {{fd, POLLIN, 0}, {signals::pollable(), POLLIN, 0}};
        const int polled = poll(ready, ready[1].fd >= 0 ? 2 : 1, -1);
        if (polled < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return kReadFailed;
        }
        if (ready[0].revents == 0) continue;  // the signal: seen at the top
        // A hang-up also sets revents, so the end of a pipe gets here and read reports it as 0.
        const ssize_t n = read(fd, buffer, capacity);
        if (n >= 0) return n;
        if (errno == EINTR || errno == EAGAIN) continue;
        error = std::strerror(errno);
        return kReadFailed;
    }
}

bool writeOutput(int fd, const char *bytes, std::size_t length, std::string &error, bool &brokenPipe) {
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = write(fd, bytes + written, length - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            // EPIPE can be seen here only while SIGPIPE is ignored, as signals::install()
            // arranges; by default the signal would end the process first.
            brokenPipe = errno == EPIPE;
            error = std::strerror(errno);
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string joinPath(const std::string &directory, const std::string &relative) {
    if (relative.empty() || relative == ".") return directory;
    // An empty directory leaves relative as it is; a slash in front would turn it into an absolute
    // path.
    if (directory.empty() || directory.back() == '/') return directory + relative;
    return directory + "/" + relative;
}

void sleepMilliseconds(int milliseconds) {
    timespec left{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    // nanosleep stores the unslept rest in left, so a signal neither shortens the sleep nor starts
    // it afresh.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string lastErrorText() { return std::strerror(errno); }

}  // namespace jvc::ptzhost::platform
