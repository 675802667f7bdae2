/*
 * Converts between LineSettings and the Windows DCB structure. One direction overlays the settings
 * and fixed control flags on a block the caller supplies; the other reads a block back into the
 * same four settings.
 */
#include "dcb_settings.h"

namespace jvc::ptzhost {

DCB buildDcb(const DCB &current, const LineSettings &settings, bool rs485) {
    // Fields not assigned below, such as XonLim and XoffLim, keep what current holds.
    DCB dcb = current;
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = settings.baud;
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = settings.parity == Parity::kEven  ? EVENPARITY
                 : settings.parity == Parity::kOdd ? ODDPARITY
                                                   : NOPARITY;
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != Parity::kNone ? TRUE : FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = rs485 ? RTS_CONTROL_TOGGLE : RTS_CONTROL_ENABLE;
    // If this were TRUE, a line error would stop reads and writes until ClearCommError is called.
    dcb.fAbortOnError = FALSE;
    return dcb;
}

LineSettings dcbLineSettings(const DCB &dcb) {
    LineSettings settings;
    settings.baud = dcb.BaudRate;
    settings.dataBits = dcb.ByteSize;
    // Mark and space parity also read as kNone, just as 1.5 stop bits read as 1.
    settings.parity = dcb.Parity == EVENPARITY  ? Parity::kEven
                      : dcb.Parity == ODDPARITY ? Parity::kOdd
                                                : Parity::kNone;
    settings.stopBits = dcb.StopBits == TWOSTOPBITS ? 2 : 1;
    return settings;
}

}  // namespace jvc::ptzhost
