#include "platform.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace jvc::ptzhost::platform {

void *openLibrary(const std::string &path, std::string &error) {
    // A bare name would send LoadLibrary searching the system's
    // directories; the host loads by path only.
    const std::string byPath = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
    HMODULE library = LoadLibraryA(byPath.c_str());
    // Asked for straight after the load, before another call can replace the thread's last error.
    if (library == nullptr) error = lastErrorText();
    return reinterpret_cast<void *>(library);
}

void *findSymbol(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string executableDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that does not fit comes back cut off with the length MAX_PATH, so it counts as
    // unknown.
    if (length == 0 || length >= MAX_PATH) return {};
    std::string text(path, length);
    const std::size_t slash = text.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : text.substr(0, slash);
}

bool fileExists(const std::string &path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, so it is ruled out by name before the directory
    // bit is tested.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool regularFile(const std::string &path, std::string &reason) {
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        reason = "not a regular file";
        return false;
    }
    return true;
}

bool readableFile(const std::string &path, std::string &reason) {
    struct _stat64 info;
    if (_stat64(path.c_str(), &info) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    const int type = info.st_mode & _S_IFMT;
    if (type != _S_IFREG) {
        reason = type == _S_IFDIR ? "a directory" : type == _S_IFCHR ? "a device" : "not a regular file";
        return false;
    }
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    _close(fd);
    return true;
}

void guardStandardStreams() {
    // The C runtime gives a process without standard handles descriptors
    // that fail every call; nothing to take.
}

int openForReading(const std::string &path, std::string &error) {
    // Without _O_BINARY the runtime would turn CR LF into LF and take a Ctrl-Z byte as the end of
    // the file.
    const int fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) error = std::strerror(errno);
    return fd;
}

void closeFile(int fd) { _close(fd); }

std::ptrdiff_t readInput(int fd, char *buffer, std::size_t capacity, std::string &error) {
    const unsigned int chunk = capacity > 65536 ? 65536u : static_cast<unsigned int>(capacity);
    // This blocks until input comes and never yields kReadInterrupted; a caller sees a signal only
    // by looking at the pending flag itself.
    const int n = _read(fd, buffer, chunk);
    if (n >= 0) return n;
    error = std::strerror(errno);
    return kReadFailed;
}

bool writeOutput(int fd, const char *bytes, std::size_t length, std::string &error, bool &brokenPipe) {
    std::size_t written = 0;
    while (written < length) {
        const std::size_t left = length - written;
        // 150000 bytes go out as 65536, 65536 and 18928, fewer at a time if _write takes less.
        const unsigned int chunk = left > 65536 ? 65536u : static_cast<unsigned int>(left);
        const int n = _write(fd, bytes + written, chunk);
        // Zero counts as a failure too, otherwise the loop would repeat without getting any
        // further.
        if (n <= 0) {
            brokenPipe = errno == EPIPE;
            error = n < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    return true;
}

std::string joinPath(const std::string &directory, const std::string &relative) {
    if (relative.empty() || relative == ".") return directory;
    // Both separators count as an ending, so "C:/a/" and "b" give "C:/a/b", while "C:\a" gets a
    // backslash.
    if (directory.empty() || directory.back() == '\\' || directory.back() == '/') return directory + relative;
    return directory + "\\" + relative;
}

void sleepMilliseconds(int milliseconds) { Sleep(static_cast<DWORD>(milliseconds)); }

std::string lastErrorText() {
    // Read first, since the calls below may set a new last error.
    const DWORD code = GetLastError();
    char *buffer = nullptr;
    // The system allocates the text and stores its address in buffer, hence the cast and the
    // LocalFree below. Inserts are ignored because some messages hold placeholders such as %1 and
    // no arguments are passed.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text =
        length != 0 && buffer != nullptr ? std::string(buffer, length) : "error " + std::to_string(code);
    if (buffer != nullptr) LocalFree(buffer);
    // System messages end in a full stop and a line break; trimming them lets the text stand
    // inside a longer line.
    while (!text.empty() &&
           (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

}  // namespace jvc::ptzhost::platform
