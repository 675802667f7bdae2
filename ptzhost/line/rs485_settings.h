// What --rs485 asks of a serial device's RS-485 mode: which level RTS takes
// while sending and after, how long to hold it around a frame, and whether
// the receiver stays on while sending.
//   --rs485                               RTS high while sending, low after
//   --rs485 rts-on-send=1,rts-after-send=0,delay-before=0,delay-after=0,rx-during-tx=0
#ifndef JVC_PTZHOST_RS485_SETTINGS_H
#define JVC_PTZHOST_RS485_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#if defined(__linux__)
#  include <linux/serial.h>
#endif

namespace jvc::ptzhost {

struct Rs485Settings {
    bool rtsOnSend = true;            // RTS level while a frame goes out
    bool rtsAfterSend = false;        // RTS level once it has gone
    std::uint32_t delayBeforeMs = 0;  // RTS set this long before the first byte
    std::uint32_t delayAfterMs = 0;   // and kept this long after the last
    bool rxDuringTx = false;          // receive our own frames while sending
};

bool operator==(const Rs485Settings &a, const Rs485Settings &b);

// The longest delay the Linux serial core accepts; it cuts longer ones
// short without saying so, so they are refused here instead.
constexpr std::uint32_t kMaxRs485DelayMs = 100;

// Reads "KEY=VALUE,KEY=VALUE..." (keys rts-on-send, rts-after-send,
// delay-before, delay-after, rx-during-tx; each at most once); keys not
// given keep the plain --rs485 values. Throws UsageError with one message
// naming what is wrong.
Rs485Settings parseRs485Settings(const std::string &text);

// Lets the keys also follow --rs485 as the next word ("--rs485 KEYS"),
// besides "--rs485=KEYS": a word holding '=' is joined to a --rs485 before
// it. No action or other option value is such a word after --rs485.
std::vector<std::string> joinRs485Keys(const std::vector<std::string> &words);

// Why Windows cannot do these settings, empty when it can: its only
// driver-side direction control is RTS_CONTROL_TOGGLE, RTS high while
// sending and low after, with no delays and no say over the receiver.
std::string windowsRs485Refusal(const Rs485Settings &settings);

#if defined(__linux__)
// The device's current RS-485 state with RS-485 on and these settings;
// fields the settings do not cover are kept as the device had them.
serial_rs485 buildSerialRs485(const serial_rs485 &current, const Rs485Settings &settings);
#endif

}  // namespace jvc::ptzhost

#endif
