/*
 * Reads the --rs485 text into Rs485Settings and fits the result to the platform: a refusal message
 * for what Windows cannot do, or a filled serial_rs485 on Linux. Bad text leaves the parser as a
 * UsageError thrown by refuse. joinRs485Keys works on the words of the command line instead, so
 * that the keys may also stand in a word of their own.
 */
#include "rs485_settings.h"

#include <cstddef>

#include "errors.h"
#include "user_text.h"

namespace jvc::ptzhost {

namespace {

constexpr const char *kKeys = "rts-on-send, rts-after-send, delay-before, delay-after, rx-during-tx";

// Being noreturn, it lets switchValue end without a return after the call.
[[noreturn]] void refuse(const std::string &why) { throw UsageError("--rs485: " + why); }

bool switchValue(const std::string &key, const std::string &value) {
    if (value == "1") return true;
    if (value == "0") return false;
    refuse(key + "='" + value + "': expected 0 or 1");
}

std::uint32_t delayValue(const std::string &key, const std::string &value) {
    const IntegerText ms = readInteger(value, 0, kMaxRs485DelayMs, false);
    if (ms.status != IntegerText::kOk)
        refuse(key + "='" + value + "': expected milliseconds from 0 to " + std::to_string(kMaxRs485DelayMs));
    return static_cast<std::uint32_t>(ms.value);
}

}  // namespace

bool operator==(const Rs485Settings &a, const Rs485Settings &b) {
    return a.rtsOnSend == b.rtsOnSend && a.rtsAfterSend == b.rtsAfterSend &&
           a.delayBeforeMs == b.delayBeforeMs && a.delayAfterMs == b.delayAfterMs &&
           a.rxDuringTx == b.rxDuringTx;
}

Rs485Settings parseRs485Settings(const std::string &text) {
    // Keys that are not given keep their defaults, and the RTS check at the end compares those as
    // well.
    Rs485Settings settings;
    if (text.empty()) refuse("no settings after '=' (KEY=VALUE,... with keys " + std::string(kKeys) + ")");
    // Each key is stored between commas, so the search finds whole keys only and never one that is
    // part of another.
    std::string seen = ",";
    std::size_t start = 0;
    // The equal case catches a trailing comma: in "delay-before=5," the comma is at 14, start
    // becomes 15, the text's size, and the empty item is refused. Without the comma start also
    // becomes 15, but the size is 14 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        const std::string item = text.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = item.find('=');
        if (item.empty() || equals == std::string::npos)
            refuse("'" + item + "' in '" + text + "' is not KEY=VALUE (keys " + kKeys + ")");
        const std::string key = item.substr(0, equals);
        const std::string value = item.substr(equals + 1);
        if (seen.find("," + key + ",") != std::string::npos) refuse(key + " is given twice");
        seen += key + ",";
        if (key == "rts-on-send") {
            settings.rtsOnSend = switchValue(key, value);
        } else if (key == "rts-after-send") {
            settings.rtsAfterSend = switchValue(key, value);
        } else if (key == "delay-before") {
            settings.delayBeforeMs = delayValue(key, value);
        } else if (key == "delay-after") {
            settings.delayAfterMs = delayValue(key, value);
        } else if (key == "rx-during-tx") {
            settings.rxDuringTx = switchValue(key, value);
        } else {
            refuse("unknown key '" + key + "' (keys " + kKeys + ")");
        }
    }
    // The transceiver's driver is enabled at one RTS level only; the same
    // level during and after sending leaves it always on or never on.
    if (settings.rtsOnSend == settings.rtsAfterSend)
        refuse(
            "rts-on-send and rts-after-send must differ: RTS enables the transmitter at one "
            "level while sending and releases the bus at the other");
    return settings;
}

// Turns the words --rs485 and delay-before=5 into the single word --rs485=delay-before=5. The next
// word is taken only if it contains '=' and does not begin with '-', so an option that follows a
// bare --rs485 stays separate.
std::vector<std::string> joinRs485Keys(const std::vector<std::string> &words) {
    std::vector<std::string> joined;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--rs485" && i + 1 < words.size() && !words[i + 1].empty() &&
            words[i + 1][0] != '-' && words[i + 1].find('=') != std::string::npos) {
            joined.push_back("--rs485=" + words[i + 1]);
            // Skips the word just joined, which would otherwise be copied a second time.
            ++i;
        } else {
            joined.push_back(words[i]);
        }
    }
    return joined;
}

// Names only the first setting that stands in the way, in the order tested; an empty result means
// that there is nothing to refuse.
std::string windowsRs485Refusal(const Rs485Settings &settings) {
    const char *what = nullptr;
    if (!settings.rtsOnSend)
        what = "rts-on-send=0";
    else if (settings.rtsAfterSend)
        what = "rts-after-send=1";
    else if (settings.delayBeforeMs != 0)
        what = "delay-before";
    else if (settings.delayAfterMs != 0)
        what = "delay-after";
    else if (settings.rxDuringTx)
        what = "rx-during-tx=1";
    if (what == nullptr) return "";
    return std::string("--rs485: ") + what +
           " is not possible on Windows, which only raises RTS while sending "
           "(rts-on-send=1,rts-after-send=0, no delays, receiver as the adapter has it)";
}

#if defined(__linux__)
serial_rs485 buildSerialRs485(const serial_rs485 &current, const Rs485Settings &settings) {
    // Starting from the current state keeps the flags and fields that are not set below as the
    // driver reported them.
    serial_rs485 wanted = current;
    using Flags = decltype(wanted.flags);
    // Clears as well as sets, because a flag may already be on in the copied state.
    const auto set = [&wanted](Flags flag, bool on) {
        if (on)
            wanted.flags |= flag;
        else
            wanted.flags &= ~flag;
    };
    set(SER_RS485_ENABLED, true);
    set(SER_RS485_RTS_ON_SEND, settings.rtsOnSend);
    set(SER_RS485_RTS_AFTER_SEND, settings.rtsAfterSend);
    set(SER_RS485_RX_DURING_TX, settings.rxDuringTx);
    // The kernel counts both delays in milliseconds, so the values need no conversion.
    wanted.delay_rts_before_send = settings.delayBeforeMs;
    wanted.delay_rts_after_send = settings.delayAfterMs;
    return wanted;
}
#endif

}  // namespace jvc::ptzhost
