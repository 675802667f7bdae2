// What ptzhost needs of the operating system apart from the serial line:
// loading a library by path, finding its own executable, sleeping.
// One implementation file per system: platform_posix.cpp, platform_win32.cpp.
#ifndef JVC_PTZHOST_PLATFORM_H
#define JVC_PTZHOST_PLATFORM_H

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

// Whether a file exists at path.
bool fileExists(const std::string &path);

// Joins a directory and a relative path.
std::string joinPath(const std::string &directory, const std::string &relative);

void sleepMilliseconds(int milliseconds);

// The system's words for the error that the last failed call of this
// thread left (errno, or GetLastError on Windows).
std::string lastErrorText();

}  // namespace jvc::ptzhost::platform

#endif
