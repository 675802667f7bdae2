// The device control block ptzhost asks of a Windows serial port. Under
// wine a COM port maps to a pseudo-terminal, which holds no parity, so the
// settings are checked on the block the code builds.
#include "dcb_settings.h"

#include <gtest/gtest.h>

namespace jvc_test {
namespace {

using jvc::ptzhost::buildDcb;
using jvc::ptzhost::parseLineSettings;

// A block as a port might report it: every kind of flow control on,
// characters replaced and dropped, abort on error, 7 data bits, odd parity.
DCB busyPort() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = CBR_1200;
    dcb.ByteSize = 7;
    dcb.Parity = ODDPARITY;
    dcb.StopBits = TWOSTOPBITS;
    dcb.fBinary = FALSE;
    dcb.fParity = TRUE;
    dcb.fOutxCtsFlow = TRUE;
    dcb.fOutxDsrFlow = TRUE;
    dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
    dcb.fDsrSensitivity = TRUE;
    dcb.fTXContinueOnXoff = FALSE;
    dcb.fOutX = TRUE;
    dcb.fInX = TRUE;
    dcb.fErrorChar = TRUE;
    dcb.fNull = TRUE;
    dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    dcb.fAbortOnError = TRUE;
    dcb.XonChar = 0x11;
    dcb.XoffChar = 0x13;
    return dcb;
}

struct DcbCase {
    const char *text;
    DWORD baud;
    BYTE dataBits;
    BYTE parity;
    BOOL parityCheck;
    BYTE stopBits;
};

const DcbCase kDcbCases[] = {
    {"9600,8E1", 9600, 8, EVENPARITY, TRUE, ONESTOPBIT},
    {"19200,8N1", 19200, 8, NOPARITY, FALSE, ONESTOPBIT},
    {"2400,7O2", 2400, 7, ODDPARITY, TRUE, TWOSTOPBITS},
    {"38400,6N2", 38400, 6, NOPARITY, FALSE, TWOSTOPBITS},
    {"1200,5E1", 1200, 5, EVENPARITY, TRUE, ONESTOPBIT},
    {"115200,8N1", 115200, 8, NOPARITY, FALSE, ONESTOPBIT},
};

class DcbFrame : public ::testing::TestWithParam<DcbCase> {};

TEST_P(DcbFrame, CarriesTheSettings) {
    const DcbCase &c = GetParam();
    for (const DCB &start : {DCB{}, busyPort()}) {
        const DCB dcb = buildDcb(start, parseLineSettings(c.text), false);
        EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
        EXPECT_EQ(dcb.BaudRate, c.baud);
        EXPECT_EQ(dcb.ByteSize, c.dataBits);
        EXPECT_EQ(dcb.Parity, c.parity);
        EXPECT_EQ(dcb.fParity, static_cast<DWORD>(c.parityCheck));
        EXPECT_EQ(dcb.StopBits, c.stopBits);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, DcbFrame, ::testing::ValuesIn(kDcbCases));

TEST(DcbBuilding, LeavesNoFlowControlAndNoByteReplaced) {
    for (const bool rs485 : {false, true}) {
        const DCB dcb = buildDcb(busyPort(), parseLineSettings("9600,8E1"), rs485);
        EXPECT_EQ(dcb.fBinary, static_cast<DWORD>(TRUE));
        EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
        EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
        EXPECT_EQ(dcb.fDsrSensitivity, 0u);
        EXPECT_EQ(dcb.fOutX, 0u);
        EXPECT_EQ(dcb.fInX, 0u);
        EXPECT_EQ(dcb.fTXContinueOnXoff, static_cast<DWORD>(TRUE));
        EXPECT_EQ(dcb.fErrorChar, 0u);
        EXPECT_EQ(dcb.fNull, 0u);
        EXPECT_EQ(dcb.fAbortOnError, 0u);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    }
}

TEST(DcbBuilding, RtsIsHeldOnOrToggledForRs485) {
    const auto settings = parseLineSettings("9600,8E1");
    EXPECT_EQ(buildDcb(busyPort(), settings, false).fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
    EXPECT_EQ(buildDcb(busyPort(), settings, true).fRtsControl, static_cast<DWORD>(RTS_CONTROL_TOGGLE));
}

}  // namespace
}  // namespace jvc_test
