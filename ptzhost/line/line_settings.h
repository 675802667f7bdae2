// Serial line settings as the capability document writes them: "9600,8E1"
// is 9600 baud, 8 data bits, even parity, 1 stop bit.
#ifndef JVC_PTZHOST_LINE_SETTINGS_H
#define JVC_PTZHOST_LINE_SETTINGS_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace jvc::ptzhost {

enum class Parity { kNone, kEven, kOdd };

struct LineSettings {
    std::uint32_t baud = 0;
    int dataBits = 8;  // 5..8
    Parity parity = Parity::kNone;
    int stopBits = 1;  // 1 or 2
};

constexpr std::uint32_t kMaxBaud = 4000000;

// Reads "BAUD,DPS": BAUD a decimal rate from 1 to kMaxBaud, D data bits 5 to
// 8, P parity N, E or O (either case), S stop bits 1 or 2. Nothing else is
// allowed, not even white space. Throws HostError naming the text and what
// is wrong with it.
LineSettings parseLineSettings(std::string_view text);

// Bits one byte takes on the wire: a start bit, the data bits, the parity
// bit unless there is none, and the stop bits (11 for 8E1).
int bitsPerByte(const LineSettings &settings);

// Time that bytes take on the wire at these settings, rounded up to the
// nanosecond: seven bytes at 9600 8E1 take 8.0208 ms, six take 6.875 ms.
// Every line kind paces its frames by this.
std::chrono::nanoseconds wireTime(const LineSettings &settings, std::size_t bytes);

// What the device runs that differs from what was asked, in words
// ("no parity instead of even parity; 19200 baud instead of 9600 baud");
// empty when the two agree.
std::string settingsDifference(const LineSettings &asked, const LineSettings &got);

// "9600 baud, 8 data bits, even parity, 1 stop bit".
std::string describeLineSettings(const LineSettings &settings);

}  // namespace jvc::ptzhost

#endif
