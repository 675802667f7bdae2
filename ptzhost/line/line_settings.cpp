/*
 * Parses, describes and compares serial line settings, and works out how long bytes occupy the
 * wire. Parsing either returns settings with all four fields in range or throws a HostError; the
 * other functions take a LineSettings as it is and don't check it again. wireTime builds on
 * bitsPerByte, so a change to the frame layout there changes the timing too.
 */
#include "line_settings.h"

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost {

namespace {

[[noreturn]] void refuse(std::string_view text, const std::string &why) {
    throw HostError("line settings " + inQuotes(text) + " not understood: " + why);
}

const char *parityWords(Parity parity) {
    switch (parity) {
    case Parity::kEven: return "even parity";
    case Parity::kOdd: return "odd parity";
    default: return "no parity";
    }
}

}  // namespace

LineSettings parseLineSettings(std::string_view text) {
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) refuse(text, "expected BAUD,DPS such as 9600,8E1");

    const std::string_view baud = text.substr(0, comma);
    // Only the first comma splits: "9600,8,1" leaves the frame "8,1", which has the right length
    // but fails on its parity character.
    const std::string_view frame = text.substr(comma + 1);
    if (baud.empty()) refuse(text, "the baud rate is missing");

    LineSettings settings;
    // The lower bound is 0 so that a zero rate gets its own message below instead of the one about
    // kMaxBaud.
    const IntegerText rate = readInteger(baud, 0, kMaxBaud, false);
    if (rate.status == IntegerText::kNotANumber) refuse(text, "the baud rate must be a decimal number");
    if (rate.status == IntegerText::kOutOfRange)
        refuse(text, "the baud rate is above " + std::to_string(kMaxBaud));
    if (rate.value == 0) refuse(text, "the baud rate must be above 0");
    settings.baud = static_cast<std::uint32_t>(rate.value);

    // The indexing below relies on exactly three characters.
    if (frame.size() != 3) refuse(text, "expected three characters after the comma, such as 8E1");
    if (frame[0] < '5' || frame[0] > '8') refuse(text, "data bits must be 5, 6, 7 or 8");
    settings.dataBits = frame[0] - '0';

    switch (frame[1]) {
    case 'N':
    case 'n': settings.parity = Parity::kNone; break;
    case 'E':
    case 'e': settings.parity = Parity::kEven; break;
    case 'O':
    case 'o': settings.parity = Parity::kOdd; break;
    // refuse does not return, so parity is set whenever the switch is left.
    default: refuse(text, "parity must be N, E or O");
    }

    if (frame[2] != '1' && frame[2] != '2') refuse(text, "stop bits must be 1 or 2");
    settings.stopBits = frame[2] - '0';
    return settings;
}

int bitsPerByte(const LineSettings &settings) {
    return 1 + settings.dataBits + (settings.parity == Parity::kNone ? 0 : 1) + settings.stopBits;
}

std::chrono::nanoseconds wireTime(const LineSettings &settings, std::size_t bytes) {
    // A rate of 0 means unknown; it gives no time rather than a division by zero.
    if (settings.baud == 0) return std::chrono::nanoseconds(0);
    const std::uint64_t bits = static_cast<std::uint64_t>(bitsPerByte(settings)) * bytes;
    // Adding baud - 1 rounds up. Seven bytes at 9600,8E1 are 77 bits, and 77000000000 / 9600 =
    // 8020833.3 becomes 8020834 ns. The product fits 64 bits up to about 18 billion bits.
    const std::uint64_t nanos = (bits * 1000000000u + settings.baud - 1) / settings.baud;
    return std::chrono::nanoseconds(static_cast<std::chrono::nanoseconds::rep>(nanos));
}

std::string describeLineSettings(const LineSettings &settings) {
    const char *parity = settings.parity == Parity::kEven  ? "even"
                         : settings.parity == Parity::kOdd ? "odd"
                                                           : "no";
    return std::to_string(settings.baud) + " baud, " + std::to_string(settings.dataBits) + " data bits, " +
           parity + " parity, " + std::to_string(settings.stopBits) +
           (settings.stopBits == 1 ? " stop bit" : " stop bits");
}

std::string settingsDifference(const LineSettings &asked, const LineSettings &got) {
    std::string words;
    // Puts "; " before each part but the first. Parts come in the order baud, data bits, parity,
    // stop bits.
    const auto add = [&words](const std::string &part) { words += (words.empty() ? "" : "; ") + part; };
    // A rate of 0 in got is worded as unknown: "an unknown rate instead of 9600 baud".
    if (got.baud != asked.baud)
        add((got.baud == 0 ? std::string("an unknown rate") : std::to_string(got.baud) + " baud") +
            " instead of " + std::to_string(asked.baud) + " baud");
    if (got.dataBits != asked.dataBits)
        add(std::to_string(got.dataBits) + " data bits instead of " + std::to_string(asked.dataBits));
    if (got.parity != asked.parity)
        add(std::string(parityWords(got.parity)) + " instead of " + parityWords(asked.parity));
    if (got.stopBits != asked.stopBits)
        add(std::to_string(got.stopBits) + " stop bits instead of " + std::to_string(asked.stopBits));
    return words;
}

}  // namespace jvc::ptzhost
