// The terminal attributes ptzhost asks of a serial device. A pseudo-terminal
// cannot hold parity or 7 data bits, so these are checked on the attributes
// the code builds, not read back from a device.
#include "termios_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "errors.h"

namespace jvc_test {
namespace {

using jvc::ptzhost::buildTermios;
using jvc::ptzhost::LineSettings;
using jvc::ptzhost::parseLineSettings;

// Attributes as a freshly opened terminal might have them: cooked, echoing,
// with flow control and hang-up on close, 5 data bits, odd parity.
termios cookedTerminal() {
    termios t;
    // Zeroing first gives the fields not set below a known value.
    std::memset(&t, 0, sizeof t);
    // The flags are mostly the opposite of what the tests expect, so buildTermios has to clear
    // them actively; starting from zero, a forgotten clear would go unnoticed.
    t.c_iflag = ICRNL | IXON | IXOFF | IXANY | BRKINT | INPCK | ISTRIP | INLCR | IGNCR | PARMRK;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ECHO | ECHOE | ECHOK | ICANON | ISIG | IEXTEN | ECHONL;
    t.c_cflag = CS5 | PARENB | PARODD | CSTOPB | HUPCL;
#ifdef CRTSCTS
    t.c_cflag |= CRTSCTS;
#endif
    // With these values a read gives up after half a second without data. The raw settings must
    // replace them with 1 and 0, which wait for at least one byte.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 5;
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    return t;
}

TEST(TermiosBuilding, NineSixHundredEightE1IsRawWithEvenParity) {
    const termios t = buildTermios(cookedTerminal(), parseLineSettings("9600,8E1"));
    // termios keeps input and output speed separately, so both are checked.
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B9600));
    // CSIZE masks a field of several bits, so the value is compared whole; testing for nonzero
    // would not tell one size from another.
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_NE(t.c_cflag & PARENB, 0u) << "parity on";
    EXPECT_EQ(t.c_cflag & PARODD, 0u) << "even, not odd";
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u) << "one stop bit";
}

TEST(TermiosBuilding, LeavesNoFlowControlNoHangUpAndNoTranslation) {
    const termios t = buildTermios(cookedTerminal(), parseLineSettings("9600,8E1"));
    EXPECT_NE(t.c_cflag & CLOCAL, 0u) << "modem lines ignored";
    EXPECT_NE(t.c_cflag & CREAD, 0u) << "receiver on";
    EXPECT_EQ(t.c_cflag & HUPCL, 0u) << "no hang-up on close";
#ifdef CRTSCTS
    EXPECT_EQ(t.c_cflag & CRTSCTS, 0u) << "no hardware flow control";
#endif
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), 0u) << "no software flow control";
    EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK), 0u) << "input bytes untouched";
    EXPECT_EQ(t.c_oflag & OPOST, 0u) << "output bytes untouched";
    EXPECT_EQ(t.c_lflag & (ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN), 0u)
        << "no echo, no line editing, no signals";
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

struct FrameCase {
    const char *text;
    speed_t speed;
    tcflag_t size;
    bool parity;
    bool odd;
    bool twoStopBits;
};

// The starting terminal has PARENB, PARODD and CSTOPB set, so 8N1 must clear all three and 8E1 the
// last two, while 7O2 must end with all of them set.
const FrameCase kFrameCases[] = {
    {"9600,8E1", B9600, CS8, true, false, false}, {"19200,8N1", B19200, CS8, false, false, false},
    {"2400,7O2", B2400, CS7, true, true, true},   {"38400,6N2", B38400, CS6, false, false, true},
    {"1200,5E1", B1200, CS5, true, false, false}, {"115200,8N1", B115200, CS8, false, false, false},
};

class TermiosFrame : public ::testing::TestWithParam<FrameCase> {};

TEST_P(TermiosFrame, CarriesTheSettings) {
    const FrameCase &c = GetParam();
    const termios t = buildTermios(cookedTerminal(), parseLineSettings(c.text));
    EXPECT_EQ(cfgetospeed(&t), c.speed);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    // Masking gives a flag value, not 0 or 1, so it is turned into a bool before the comparison.
    EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity);
    EXPECT_EQ((t.c_cflag & PARODD) != 0, c.odd);
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits);
    EXPECT_EQ(t.c_cflag & HUPCL, 0u);
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
}

// Without a naming function gtest numbers the cases, so the first row ends in /0.
INSTANTIATE_TEST_SUITE_P(Settings, TermiosFrame, ::testing::ValuesIn(kFrameCases));

TEST(TermiosBuilding, RefusesARateWithoutATermiosSpeed) {
    // Parsing accepts 9601, as it is a well-formed number; the refusal comes only when
    // buildTermios finds no speed constant for it. A throw on this line would fail the test.
    LineSettings odd = parseLineSettings("9601,8E1");
    EXPECT_THROW(buildTermios(cookedTerminal(), odd), jvc::ptzhost::HostError);
    EXPECT_FALSE(jvc::ptzhost::termiosSpeed(9601).has_value());
    EXPECT_TRUE(jvc::ptzhost::termiosSpeed(9600).has_value());
}

}  // namespace
}  // namespace jvc_test
