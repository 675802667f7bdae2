#include "ports.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#  include <windows.h>
#else
#  include <filesystem>
#  include <fstream>
#  include <system_error>
#endif

namespace jvc::ptzhost {

#ifdef _WIN32

std::vector<PortEntry> findPorts(const std::string &) {
    // Every DOS device name; the COM ports among them.
    std::vector<char> names(1 << 16);
    DWORD size = 0;
    for (;;) {
        size = QueryDosDeviceA(nullptr, names.data(), static_cast<DWORD>(names.size()));
        if (size != 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER || names.size() >= (1u << 24)) break;
        names.resize(names.size() * 4);
    }
    std::vector<PortEntry> ports;
    for (const char *name = names.data(); size != 0 && *name != '\0'; name += std::strlen(name) + 1) {
        const std::string text = name;
        if (text.size() > 3 && (text.rfind("COM", 0) == 0) &&
            std::all_of(text.begin() + 3, text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            char target[512] = {};
            PortEntry entry;
            entry.name = text;
            if (QueryDosDeviceA(name, target, sizeof target) != 0) entry.device = target;
            ports.push_back(entry);
        }
    }
    std::sort(ports.begin(), ports.end(), [](const PortEntry &a, const PortEntry &b) {
        return a.name.size() != b.name.size() ? a.name.size() < b.name.size() : a.name < b.name;
    });
    return ports;
}

#else

namespace {

// The kinds of on-board and USB serial ports: 8250/16550 UARTs, the
// ARM PrimeCell UARTs of a Raspberry Pi, USB serial adapters, USB modems
// (CDC ACM).
constexpr const char *kPortKinds[] = {"ttyS", "ttyAMA", "ttyUSB", "ttyACM"};

// "ttyS10" -> ("ttyS", 10), for the order ttyS2 before ttyS10; kind empty
// when the name is no port of kPortKinds.
std::pair<std::string, long> portKind(const std::string &name) {
    for (const char *kind : kPortKinds) {
        const std::string prefix = kind;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        return {prefix, std::stol(digits)};
    }
    return {"", 0};
}

// Whether the system has a device behind the node: the kernel makes
// ttyS0 to ttyS31 whether or not a UART is there, and says which are with
// a device behind each and a UART type other than 0 (none).
bool realPort(const std::filesystem::path &base, const std::string &name) {
    std::error_code error;
    const std::filesystem::path tty = base / "sys/class/tty" / name;
    if (!std::filesystem::exists(tty / "device", error)) return false;
    std::ifstream type(tty / "type");
    int uart = 0;
    if (type >> uart && uart == 0) return false;
    return true;
}

}  // namespace

std::vector<PortEntry> findPorts(const std::string &root) {
    namespace fs = std::filesystem;
    const fs::path base = root.empty() ? fs::path("/") : fs::path(root);
    const fs::path byId = base / "dev/serial/by-id";
    std::vector<PortEntry> ports;
    std::error_code error;
    for (fs::directory_iterator it(byId, error), end; !error && it != end; it.increment(error)) {
        PortEntry entry;
        entry.name = (fs::path("/dev/serial/by-id") / it->path().filename()).string();
        const fs::path target = fs::read_symlink(it->path(), error);
        if (error) {
            error.clear();
            continue;
        }
        const fs::path device = target.is_absolute() ? target : (byId / target).lexically_normal();
        const fs::path shown = target.is_absolute() ? target : "/" / device.lexically_relative(base);
        entry.device = shown.string();
        std::ifstream latency(base / "sys/class/tty" / device.filename() / "device/latency_timer");
        int ms = 0;
        if (latency >> ms) entry.latencyTimerMs = ms;
        ports.push_back(entry);
    }
    std::sort(ports.begin(), ports.end(),
              [](const PortEntry &a, const PortEntry &b) { return a.name < b.name; });
    // Then the ports that no link names (an on-board UART, an adapter
    // without a serial number), by kind and number.
    std::vector<PortEntry> devices;
    const fs::path dev = base / "dev";
    for (fs::directory_iterator it(dev, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (portKind(name).first.empty() || !realPort(base, name)) continue;
        const std::string shown = "/dev/" + name;
        if (std::any_of(ports.begin(), ports.end(), [&](const PortEntry &p) { return p.device == shown; })) continue;
        PortEntry entry;
        entry.name = shown;
        std::ifstream latency(base / "sys/class/tty" / name / "device/latency_timer");
        int ms = 0;
        if (latency >> ms) entry.latencyTimerMs = ms;
        devices.push_back(entry);
    }
    std::sort(devices.begin(), devices.end(), [](const PortEntry &a, const PortEntry &b) {
        return portKind(a.name.substr(5)) < portKind(b.name.substr(5));
    });
    ports.insert(ports.end(), devices.begin(), devices.end());
    return ports;
}

#endif

void printPorts(const std::vector<PortEntry> &ports, std::ostream &out) {
    if (ports.empty()) out << "no serial ports found\n";
    for (const PortEntry &port : ports) {
        out << port.name;
        if (!port.device.empty() && port.device != port.name) out << " -> " << port.device;
        if (port.latencyTimerMs) {
            out << ", latency timer " << *port.latencyTimerMs << " ms";
            if (*port.latencyTimerMs > 1) out << " (a monitor sees frames late; see docs/network-lines.md)";
        }
        out << '\n';
    }
    out << std::flush;
}

}  // namespace jvc::ptzhost
