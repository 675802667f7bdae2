// ptzhost ports: the serial ports of this machine, and for USB adapters
// the latency timer that delays what a monitor sees.
#ifndef JVC_PTZHOST_PORTS_H
#define JVC_PTZHOST_PORTS_H

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace jvc::ptzhost {

struct PortEntry {
    std::string name;                   // the stable name: a /dev/serial/by-id link, COM3
    std::string device;                 // what it names: /dev/ttyUSB0; empty when the same
    std::optional<int> latencyTimerMs;  // USB serial adapters on Linux
};

// The ports found under root ("" for the machine itself; tests pass a
// directory holding dev, dev/serial/by-id and sys/class/tty): the by-id
// links sorted by name, then the on-board and USB ports no link names
// (/dev/ttyS*, /dev/ttyAMA*, /dev/ttyUSB*, /dev/ttyACM*) that have a
// device behind them, by kind and number.
std::vector<PortEntry> findPorts(const std::string &root = "");

// One line per port, or "no serial ports found".
void printPorts(const std::vector<PortEntry> &ports, std::ostream &out);

}  // namespace jvc::ptzhost

#endif
