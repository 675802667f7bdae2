// ptzhost ports on a made-up machine: by-id links, the devices they name
// and the latency timers of USB adapters.
#include "ports.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#ifndef _WIN32
#  include <unistd.h>

#  include <filesystem>
#  include <fstream>
#endif

namespace jvc_test {
namespace {

using jvc::ptzhost::PortEntry;
using jvc::ptzhost::printPorts;

// An empty list still gives one line, so the user can tell that the search ran.
TEST(Ports, NoneFound) {
    std::ostringstream out;
    printPorts({}, out);
    EXPECT_EQ(out.str(), "no serial ports found\n");
}

TEST(Ports, OneLineEach) {
    std::ostringstream out;
    // The four entries cover the forms of a line: a timer of 16 ms brings the hint about late
    // frames, one of 1 ms does not, a missing timer leaves that part out, and an empty device
    // leaves out the arrow as well. They are printed in the order given: pci-builtin stays after
    // the usb names.
    printPorts({{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0", "/dev/ttyUSB0", 16},
                {"/dev/serial/by-id/usb-Prolific-if00", "/dev/ttyUSB1", 1},
                {"/dev/serial/by-id/pci-builtin", "/dev/ttyS0", std::nullopt},
                {"COM3", "", std::nullopt}},
               out);
    EXPECT_EQ(
        out.str(),
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K-if00-port0 -> /dev/ttyUSB0, latency timer 16 ms "
        "(a monitor sees frames late; see docs/network-lines.md)\n"
        "/dev/serial/by-id/usb-Prolific-if00 -> /dev/ttyUSB1, latency timer 1 ms\n"
        "/dev/serial/by-id/pci-builtin -> /dev/ttyS0\n"
        "COM3\n");
}

#ifndef _WIN32
TEST(Ports, ReadsLinksAndLatencyTimersUnderARoot) {
    namespace fs = std::filesystem;
    // The process id keeps test runs at the same time apart, and the removal below clears what an
    // earlier run with the same id may have left.
    const fs::path root = fs::path(::testing::TempDir()) / ("ptzhost_ports_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "dev/serial/by-id");
    fs::create_directories(root / "sys/class/tty/ttyUSB0/device");
    // The temporary stream is closed at the end of this statement, so the value is in the file
    // before findPorts reads it.
    std::ofstream(root / "sys/class/tty/ttyUSB0/device/latency_timer") << "16\n";
    // The target is relative to the link's own directory: two levels up from dev/serial/by-id is
    // dev. Neither target is created in this test, so findPorts has to read the link without
    // needing the device to exist.
    fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    fs::create_symlink("../../ttyACM0", root / "dev/serial/by-id/usb-Arduino-if00");
    const std::vector<PortEntry> ports = jvc::ptzhost::findPorts(root.string());
    // Removed before the checks, because a failing ASSERT leaves the test at once.
    fs::remove_all(root);
    ASSERT_EQ(ports.size(), 2u);
    // The link made second comes first, since the links are sorted by name. The names and devices
    // come back without the root in front.
    EXPECT_EQ(ports[0].name, "/dev/serial/by-id/usb-Arduino-if00");
    EXPECT_EQ(ports[0].device, "/dev/ttyACM0");
    EXPECT_FALSE(ports[0].latencyTimerMs);
    EXPECT_EQ(ports[1].name, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    EXPECT_EQ(ports[1].device, "/dev/ttyUSB0");
    EXPECT_EQ(ports[1].latencyTimerMs, 16);
}

// The nodes the kernel makes whether a port is there or not are left out:
// a ttyS without a device behind it or with UART type 0, and what is no
// serial port at all.
TEST(Ports, ListsOnBoardAndUsbPortsThatExist) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(::testing::TempDir()) / ("ptzhost_ports_dev_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "dev/serial/by-id");
    struct Node {
        const char *name;
        bool device;       // sys/class/tty/NAME/device is there
        const char *type;  // sys/class/tty/NAME/type, when not null
        // Content of device/latency_timer, when not null. It needs device to be true, since
        // opening a file creates no directories.
        const char *latency;
    };
    const Node nodes[] = {
        {"ttyS0", true, "4", nullptr},     // a 16550A
        {"ttyS1", true, "0", nullptr},     // no UART there
        {"ttyS2", false, nullptr, nullptr},
        {"ttyS10", true, "4", nullptr},
        {"ttyAMA0", true, nullptr, nullptr},
        {"ttyUSB0", true, nullptr, "16"},  // named by its by-id link below
        {"ttyUSB1", true, nullptr, "1"},   // an adapter without a serial number
        {"ttyACM0", true, nullptr, nullptr},
        {"tty0", true, nullptr, nullptr},
        {"ttyprintk", true, nullptr, nullptr},
        {"ttyUSBx", true, nullptr, nullptr},
    };
    for (const Node &node : nodes) {
        // An empty regular file serves as the device node, so findPorts must not insist on a
        // character device here.
        std::ofstream(root / "dev" / node.name);
        const fs::path tty = root / "sys/class/tty" / node.name;
        fs::create_directories(tty);
        if (node.device) fs::create_directories(tty / "device");
        if (node.type != nullptr) std::ofstream(tty / "type") << node.type << "\n";
        if (node.latency != nullptr) std::ofstream(tty / "device/latency_timer") << node.latency << "\n";
    }
    fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
    const std::vector<PortEntry> ports = jvc::ptzhost::findPorts(root.string());
    fs::remove_all(root);
    std::ostringstream out;
    printPorts(ports, out);
    // Six of the eleven nodes are listed. ttyUSB0 appears once, under its link. ttyS1 has type 0,
    // ttyS2 has no device, and tty0, ttyprintk and ttyUSBx do not fit a port name with a number.
    // ttyAMA0 has no type file and is still listed.
    EXPECT_EQ(out.str(),
              "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0 -> /dev/ttyUSB0, latency timer 16 ms "
              "(a monitor sees frames late; see docs/network-lines.md)\n"
              "/dev/ttyACM0\n"
              "/dev/ttyAMA0\n"
              "/dev/ttyS0\n"
              "/dev/ttyS10\n"
              "/dev/ttyUSB1, latency timer 1 ms\n");
}

// A missing directory has to give an empty list; an exception would fail the test.
TEST(Ports, NoByIdDirectoryIsNoPorts) { EXPECT_TRUE(jvc::ptzhost::findPorts("/nonexistent-root").empty()); }
#endif

}  // namespace
}  // namespace jvc_test
