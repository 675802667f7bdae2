// What ptzhost needs of the operating system apart from the serial line:
// loading a library by path, finding its own executable, sleeping, and
// reading and writing files and the standard streams.
// One implementation file per system: platform_posix.cpp, platform_win32.cpp.
#ifndef JVC_PTZHOST_PLATFORM_H
#define JVC_PTZHOST_PLATFORM_H

#include <cstddef>
#include <string>

namespace jvc::ptzhost::platform {

// Loads the library at path; null with the system's reason in error.
void *openLibrary(const std::string &path, std::string &error);

// The address of an exported function; null when there is none.
void *findSymbol(void *library, const char *name);

void closeLibrary(void *library);

// The directory holding the running executable, without a trailing
// separator; empty when the system does not tell.
std::string executableDirectory();

// Whether a regular file exists at path.
bool fileExists(const std::string &path);

// Whether path names a regular file; if not, the reason ("No such file or
// directory", "not a regular file"). A FIFO or a device is refused here so
// that no loader or reader waits on it.
bool regularFile(const std::string &path, std::string &reason);

// Whether path names a regular file this program may read; if not, the
// reason: the system's words ("No such file or directory", "Permission
// denied") or what it is instead ("a directory", "a device", "a FIFO").
// Looked at before it is opened, and opened without waiting, so that a
// FIFO without writer or a device never holds the check.
bool readableFile(const std::string &path, std::string &reason);

// A standard descriptor (0, 1, 2) that was closed when ptzhost started is
// taken by one that refuses every read or write, so that no file ptzhost
// opens later lands on it and a write to it still fails as it should.
void guardStandardStreams();

// Opens a file for reading without waiting on it (a FIFO without writer);
// -1 with the reason in error.
int openForReading(const std::string &path, std::string &error);
void closeFile(int fd);

// Reads what has come on fd, waiting for it; on POSIX the wait ends when a
// signal comes (run_signals.h). The count, 0 at the end, kReadFailed with
// the reason in error, or kReadInterrupted.
constexpr std::ptrdiff_t kReadFailed = -1;
constexpr std::ptrdiff_t kReadInterrupted = -2;
std::ptrdiff_t readInput(int fd, char *buffer, std::size_t capacity, std::string &error);

// Writes every byte to fd. false with the reason in error; brokenPipe tells
// whether the reader has gone (EPIPE).
bool writeOutput(int fd, const char *bytes, std::size_t length, std::string &error, bool &brokenPipe);

// Joins a directory and a relative path.
std::string joinPath(const std::string &directory, const std::string &relative);

void sleepMilliseconds(int milliseconds);

// The system's words for the error that the last failed call of this
// thread left (errno, or GetLastError on Windows).
std::string lastErrorText();

}  // namespace jvc::ptzhost::platform

#endif
