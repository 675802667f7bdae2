// The device control block ptzhost asks of a Windows serial port.
#ifndef JVC_PTZHOST_DCB_SETTINGS_H
#define JVC_PTZHOST_DCB_SETTINGS_H

#include <windows.h>

#include "line_settings.h"

namespace jvc::ptzhost {

// current with the line settings applied: binary, no flow control of any
// kind, no characters replaced or dropped, no abort on error, DTR held on
// and RTS held on (switched around each transmission for RS-485).
DCB buildDcb(const DCB &current, const LineSettings &settings, bool rs485);

// The line settings a device control block holds.
LineSettings dcbLineSettings(const DCB &dcb);

}  // namespace jvc::ptzhost

#endif
