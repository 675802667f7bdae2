/*
 * Translates between line settings and termios attributes in both directions, working on copies
 * and never touching a device. One table of rates serves both directions, so a rate that can be
 * asked for can also be recognised when read back. openSerialLine builds its request from the
 * attributes it found, retries without parity when the device answers EINVAL, and compares the
 * settings read back with those asked for.
 */
#include "termios_settings.h"

#include "errors.h"

namespace jvc::ptzhost {

namespace {

struct SpeedEntry {
    std::uint32_t baud;
    speed_t speed;
};

// Every rate POSIX names, and the higher ones the system offers.
constexpr SpeedEntry kSpeeds[] = {
    {50, B50},         {75, B75},     {110, B110},   {134, B134},     {150, B150},
    {200, B200},       {300, B300},   {600, B600},   {1200, B1200},   {1800, B1800},
    {2400, B2400},     {4800, B4800}, {9600, B9600}, {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B921600
    {921600, B921600},
#endif
};

// Sizes other than 5, 6 and 7 give CS8, so a wrong size is not reported here.
tcflag_t dataBitsFlag(int dataBits) {
    switch (dataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
    }
}

}  // namespace

std::optional<speed_t> termiosSpeed(std::uint32_t baud) {
    for (const SpeedEntry &entry : kSpeeds) {
        if (entry.baud == baud) return entry.speed;
    }
    return std::nullopt;
}

termios buildTermios(const termios &current, const LineSettings &settings) {
    const std::optional<speed_t> speed = termiosSpeed(settings.baud);
    if (!speed)
        throw HostError("baud rate " + std::to_string(settings.baud) +
                        " is not one this system's serial devices offer");

    // Starting from a copy keeps what is not set below, such as the other control characters.
    termios t = current;
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                        IXOFF | IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);

    // CSIZE spans several bits, so the old size must go before the new one is ORed in: leftover
    // CS8 bits would swallow a CS7.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | HUPCL);
#ifdef CRTSCTS
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS);
#endif
#ifdef CMSPAR
    t.c_cflag &= ~static_cast<tcflag_t>(CMSPAR);
#endif
    // 8E1 adds CS8 and PARENB here; 7O2 adds CS7, PARENB, PARODD and CSTOPB.
    t.c_cflag |= CLOCAL | CREAD | dataBitsFlag(settings.dataBits);
    if (settings.parity != Parity::kNone) t.c_cflag |= PARENB;
    if (settings.parity == Parity::kOdd) t.c_cflag |= PARODD;
    if (settings.stopBits == 2) t.c_cflag |= CSTOPB;

    // VMIN and VTIME take effect only with ICANON off, as cleared above.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, *speed);
    cfsetospeed(&t, *speed);
    return t;
}

LineSettings termiosLineSettings(const termios &t) {
    LineSettings settings;
    // Stays 0 when the output speed matches no table entry; the input speed is not looked at.
    settings.baud = 0;
    const speed_t speed = cfgetospeed(&t);
    for (const SpeedEntry &entry : kSpeeds) {
        if (entry.speed == speed) settings.baud = entry.baud;
    }
    switch (t.c_cflag & CSIZE) {
    case CS5: settings.dataBits = 5; break;
    case CS6: settings.dataBits = 6; break;
    case CS7: settings.dataBits = 7; break;
    default: settings.dataBits = 8; break;
    }
    // PARENB is tested first because PARODD means nothing without it.
    settings.parity = (t.c_cflag & PARENB) == 0   ? Parity::kNone
                      : (t.c_cflag & PARODD) != 0 ? Parity::kOdd
                                                  : Parity::kEven;
    settings.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    return settings;
}

termios withoutParity(const termios &t) {
    termios plain = t;
    plain.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD);
    return plain;
}

}  // namespace jvc::ptzhost
