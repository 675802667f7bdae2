// The serial line on Windows: CreateFile on \\.\COMn without sharing (the
// one sender), SetCommState, WriteFile and FlushFileBuffers.
#include "serial_line.h"

#include <windows.h>

#include "dcb_settings.h"
#include "errors.h"
#include "platform.h"

namespace jvc::ptzhost {

namespace {

// "COM3" and "com12" become \\.\COM3 and \\.\com12, the form that reaches
// every port number; names already in that form stay as they are.
std::string devicePath(const std::string &device) {
    if (device.rfind("\\\\", 0) == 0) return device;
    return "\\\\.\\" + device;
}

class Win32SerialLine final : public Line {
public:
    Win32SerialLine(const SerialOptions &options, HANDLE handle)
        : Line(options.device, options.settings), handle_(handle) {}
    ~Win32SerialLine() override {
        if (restore_) SetCommState(handle_, &found_);
        CloseHandle(handle_);
    }

    void keepToRestore(const DCB &found) {
        found_ = found;
        restore_ = true;
    }

    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) override {
        // Return as soon as one byte is there, or after timeoutMs.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 1);
        timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(writeTimeout().count());
        if (!SetCommTimeouts(handle_, &timeouts)) fail("set-up of");
        DWORD n = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(capacity), &n, nullptr)) lostOrFail("read from");
        return static_cast<std::ptrdiff_t>(n);
    }

protected:
    void send(const std::uint8_t *bytes, std::size_t length, Clock::time_point) override {
        // The port's write timeout is the run's (set at open and with
        // every read).
        std::size_t written = 0;
        while (written < length) {
            DWORD n = 0;
            if (!WriteFile(handle_, bytes + written, static_cast<DWORD>(length - written), &n, nullptr))
                lostOrFail("write to");
            if (n == 0)
                throw HostError("write to " + device() + " timed out after " +
                                std::to_string(writeTimeout().count()) +
                                " ms: the device takes no more bytes (--write-timeout)");
            written += n;
        }
        if (!FlushFileBuffers(handle_)) lostOrFail("drain of");
    }

    void watch(int timeoutMs) override {
        Sleep(static_cast<DWORD>(timeoutMs));
        DWORD errors = 0;
        if (!ClearCommError(handle_, &errors, nullptr)) lostOrFail("wait on");
    }

private:
    [[noreturn]] void fail(const char *what) const {
        throw HostError(std::string(what) + " " + device() + " failed: " + platform::lastErrorText());
    }

    // A USB adapter pulled out leaves a handle whose every call fails.
    [[noreturn]] void lostOrFail(const char *what) const {
        const DWORD error = GetLastError();
        if (error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED || error == ERROR_GEN_FAILURE ||
            error == ERROR_OPERATION_ABORTED)
            throw LineLost(device() + " is gone: " + platform::lastErrorText() + " (unplugged?)");
        fail(what);
    }

    HANDLE handle_;
    DCB found_{};
    bool restore_ = false;
};

}  // namespace

std::unique_ptr<Line> openSerialLine(const SerialOptions &options) {
    const std::string &device = options.device;
    // No sharing: the port is this program's alone while it runs.
    HANDLE handle = CreateFileA(devicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_ACCESS_DENIED || GetLastError() == ERROR_SHARING_VIOLATION)
            throw HostError(device + " is in use by another program");
        throw HostError("cannot open " + device + ": " + platform::lastErrorText());
    }
    auto line = std::make_unique<Win32SerialLine>(options, handle);
    line->setWriteTimeout(std::chrono::milliseconds(options.writeTimeoutMs));

    DCB found{};
    found.DCBlength = sizeof found;
    if (!GetCommState(handle, &found))
        throw HostError(device + " is not a serial device: " + platform::lastErrorText());
    DCB wanted = buildDcb(found, options.settings, options.rs485);
    line->keepToRestore(found);
    if (!SetCommState(handle, &wanted)) {
        // As on POSIX: a device may refuse the whole request for the parity
        // it cannot do (wine on a pseudo-terminal that another program has
        // set up); the rest is applied and the read-back below tells what
        // is left.
        DCB plain = wanted;
        plain.Parity = NOPARITY;
        plain.fParity = FALSE;
        if (GetLastError() != ERROR_INVALID_PARAMETER || !SetCommState(handle, &plain))
            throw HostError("cannot set " + device + " to " + describeLineSettings(options.settings) + ": " +
                            platform::lastErrorText());
    }
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (GetCommState(handle, &applied) && options.warnings != nullptr) {
        const std::string difference = settingsDifference(options.settings, dcbLineSettings(applied));
        if (!difference.empty())
            *options.warnings << "ptzhost: warning: " << device << " runs " << difference << std::endl;
    }

    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = static_cast<DWORD>(options.writeTimeoutMs);
    if (!SetCommTimeouts(handle, &timeouts))
        throw HostError("cannot set up " + device + ": " + platform::lastErrorText());
    return line;
}

}  // namespace jvc::ptzhost
