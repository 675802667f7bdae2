// The terminal attributes ptzhost asks of a POSIX serial device.
#ifndef JVC_PTZHOST_TERMIOS_SETTINGS_H
#define JVC_PTZHOST_TERMIOS_SETTINGS_H

#include <termios.h>

#include <cstdint>
#include <optional>

#include "line_settings.h"

namespace jvc::ptzhost {

// The termios speed constant for a baud rate; empty when there is none.
std::optional<speed_t> termiosSpeed(std::uint32_t baud);

// current with the line settings applied: raw mode (no echo, no line
// editing, no signals, no translation of bytes in or out), receiver on, no
// hardware or software flow control, modem lines ignored (CLOCAL) and no
// hang-up on close (HUPCL off), reads returning as soon as one byte is
// there. Throws HostError when the baud rate has no termios speed.
termios buildTermios(const termios &current, const LineSettings &settings);

// The line settings a termios holds (a speed without a rate: baud 0).
LineSettings termiosLineSettings(const termios &t);

// The request without a parity bit: what a pseudo-terminal can do.
termios withoutParity(const termios &t);

}  // namespace jvc::ptzhost

#endif
