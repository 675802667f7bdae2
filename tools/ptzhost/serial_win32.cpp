// The serial line on Windows: CreateFile on \\.\COMn, SetCommState,
// WriteFile and FlushFileBuffers.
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
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    if (device.rfind("\\\\", 0) == 0) return device;
    return "\\\\.\\" + device;
}

// Owns the handle and closes it on destruction. The write timeout is public because openSerialLine
// needs the same value before the first read.
class Win32SerialLine final : public SerialLine {
public:
    Win32SerialLine(const std::string &device, HANDLE handle) : SerialLine(device), handle_(handle) {}
    ~Win32SerialLine() override { CloseHandle(handle_); }

    void writeAll(const std::uint8_t *bytes, std::size_t length) override {
        std::size_t written = 0;
        while (written < length) {
            DWORD n = 0;
            if (!WriteFile(handle_, bytes + written, static_cast<DWORD>(length - written), &n, nullptr))
                fail("write to");
            // A write that succeeds with no bytes taken has run into the write timeout; without
            // this check the loop would spin for as long as the device accepts nothing.
            if (n == 0) throw HostError("write to " + device() + " timed out");
            written += n;
        }
        // Waits for the buffered bytes to be transmitted, as tcdrain does on POSIX.
        if (!FlushFileBuffers(handle_)) fail("drain of");
    }

    std::ptrdiff_t readSome(std::uint8_t *buffer, std::size_t capacity, int timeoutMs) override {
        // Return as soon as one byte is there, or after timeoutMs.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        // The constant must be above zero for this combination of timeouts, so a timeoutMs of 0 or
        // less becomes 1 ms.
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 1);
        // SetCommTimeouts replaces the whole set. Left at zero, this field would switch the write
        // timeout off after the first read.
        timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
        if (!SetCommTimeouts(handle_, &timeouts)) fail("set-up of");
        DWORD n = 0;
        if (!ReadFile(handle_, buffer, static_cast<DWORD>(capacity), &n, nullptr)) fail("read from");
        // A timeout is a successful read of zero bytes and comes back as 0; kEndOfInput is not
        // used here.
        return static_cast<std::ptrdiff_t>(n);
    }

    static constexpr DWORD kWriteTimeoutMs = 5000;

private:
    [[noreturn]] void fail(const char *what) const {
        throw HostError(std::string(what) + " " + device() + " failed: " + platform::lastErrorText());
    }

    HANDLE handle_;
};

}  // namespace

std::unique_ptr<SerialLine> openSerialLine(const SerialOptions &options) {
    const std::string &device = options.device;
    // Share mode 0 opens the port exclusively: a second open fails while this handle exists.
    HANDLE handle = CreateFileA(devicePath(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw HostError("cannot open " + device + ": " + platform::lastErrorText());
    // From here line owns the handle, so the throws below close it.
    auto line = std::make_unique<Win32SerialLine>(device, handle);

    DCB dcb{};
    // GetCommState expects the structure to carry its own size.
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) throw HostError(device + " is not a serial device: " + platform::lastErrorText());
    dcb = buildDcb(dcb, options.settings, options.rs485);
    if (!SetCommState(handle, &dcb))
        throw HostError("cannot set " + device + " to " + describeLineSettings(options.settings) +
                        ": " + platform::lastErrorText());

    // Gives writes their limit even when no read ever happens; readSome sets the read timeouts
    // again on every call.
    COMMTIMEOUTS timeouts{};
    timeouts.WriteTotalTimeoutConstant = Win32SerialLine::kWriteTimeoutMs;
    if (!SetCommTimeouts(handle, &timeouts))
        throw HostError("cannot set up " + device + ": " + platform::lastErrorText());
    return line;
}

}  // namespace jvc::ptzhost
