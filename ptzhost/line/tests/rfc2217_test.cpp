// Telnet with the COM-PORT-OPTION, byte by byte: what the client sends
// first, the data it passes on, what it answers and what it accepts as the
// server's confirmation.
#include "rfc2217.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace jvc_test {
namespace {

using jvc::ptzhost::LineSettings;
using jvc::ptzhost::Parity;
using jvc::ptzhost::rfc2217::Bytes;
using jvc::ptzhost::rfc2217::ClientSession;
using jvc::ptzhost::rfc2217::escapeData;

// 9600 is 0x2580, so the rate travels as 00 00 25 80, most significant byte first, and holds no
// 0xFF to double. Even parity travels as 3.
const LineSettings k9600E1{9600, 8, Parity::kEven, 1};
// 65535 is 0x0000FFFF, so two of the four rate bytes are 0xFF and the value takes six bytes on the
// wire. The data bits, parity and stop bits also differ from k9600E1; odd parity travels as 2.
const LineSettings k65535O2{65535, 7, Parity::kOdd, 2};

// The server's answers to a 9600 8E1 request, as ser2net sends them: a
// modem state notification first, then each setting plus 100.
const Bytes kConfirms9600E1 = {
    0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0,                    // NOTIFY-MODEMSTATE 0
    0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0,  // baud 9600
    0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF, 0xF0,                    // data size 8
    0xFF, 0xFA, 0x2C, 0x67, 0x03, 0xFF, 0xF0,                    // parity even
    0xFF, 0xFA, 0x2C, 0x68, 0x01, 0xFF, 0xF0,                    // stop size 1
    0xFF, 0xFA, 0x2C, 0x69, 0x01, 0xFF, 0xF0,                    // no flow control
};

// The whole vector is compared, so the order is checked along with the content: the three option
// offers come before the first subnegotiation, then the settings follow with command codes 1 to 5.
// A byte too many or too few fails the test as well.
TEST(Rfc2217, StartOffersTheOptionAndAsksTheSettings) {
    ClientSession session(k9600E1);
    EXPECT_EQ(session.start(),
              (Bytes{
                  0xFF, 0xFB, 0x2C,                                            // WILL COM-PORT-OPTION
                  0xFF, 0xFB, 0x00,                                            // WILL BINARY
                  0xFF, 0xFD, 0x00,                                            // DO BINARY
                  0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0,  // SET-BAUDRATE 9600
                  0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0,                    // SET-DATASIZE 8
                  0xFF, 0xFA, 0x2C, 0x03, 0x03, 0xFF, 0xF0,                    // SET-PARITY even
                  0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0,                    // SET-STOPSIZE 1
                  0xFF, 0xFA, 0x2C, 0x05, 0x01, 0xFF, 0xF0,                    // SET-CONTROL no flow control
              }));
    // Asking confirms nothing by itself. Until answers arrive through receive(), unanswered()
    // names the requests in the order they were sent, joined by a comma and a space.
    EXPECT_FALSE(session.confirmed());
    EXPECT_EQ(session.unanswered(), "SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE, SET-CONTROL");
}

// Within a subnegotiation 0xFF starts a command, and FF F0 ends the block. Sent plainly, 00 00 FF
// FF FF F0 would be read as 00 00 FF, a literal 0xFF and then the end of the block, or fall out of
// step; with doubling, 00 00 FF FF FF FF gives back the four bytes 00 00 FF FF and the next FF F0
// is the end.
TEST(Rfc2217, StartDoublesA0xFFInTheBaudRate) {
    ClientSession session(k65535O2);
    EXPECT_EQ(session.start(), (Bytes{
                                   0xFF, 0xFB, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFA,
                                   0x2C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0,  // 65535
                                   0xFF, 0xFA, 0x2C, 0x02, 0x07, 0xFF, 0xF0,                    // 7 data bits
                                   0xFF, 0xFA, 0x2C, 0x03, 0x02, 0xFF, 0xF0,                    // odd parity
                                   0xFF, 0xFA, 0x2C, 0x04, 0x02, 0xFF, 0xF0,                    // 2 stop bits
                                   0xFF, 0xFA, 0x2C, 0x05, 0x01, 0xFF, 0xF0,
                               }));
}

// One row of the escaping table: data is what the caller wants to transmit and sent is what must
// go on the wire. The framing bytes of a command do not appear here, since escapeData() is given
// data alone.
struct EscapeCase {
    const char *label;
    Bytes data;
    Bytes sent;
};

// The table is a local static, built on the first call and kept until the program ends, so the
// returned reference stays valid.
const std::vector<EscapeCase> &escapeCases() {
    static const std::vector<EscapeCase> cases = {
        {"Nothing", {}, {}},
        {"NoIac", {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}, {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}},
        // Pan stop at address 255: the address byte goes twice.
        {"Address255", {0xB1, 0x01, 0xFF, 0x82, 0x45, 0x02}, {0xB1, 0x01, 0xFF, 0xFF, 0x82, 0x45, 0x02}},
        {"SpeedAndAddressFF",
         {0xB1, 0x01, 0xFF, 0x83, 0x45, 0x00, 0xFF},
         {0xB1, 0x01, 0xFF, 0xFF, 0x83, 0x45, 0x00, 0xFF, 0xFF}},
        {"RunOfFF", {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"NeighboursStay", {0xFE, 0xFF, 0xF0}, {0xFE, 0xFF, 0xFF, 0xF0}},
    };
    return cases;
}

class Rfc2217Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Rfc2217Escape, DoublesEvery0xFF) {
    const EscapeCase &c = GetParam();
    // The length is passed separately, so 0x00 bytes in the data count like others. In the Nothing
    // case the length is 0 and data() may be a null pointer, so escapeData() must not read through
    // it.
    EXPECT_EQ(escapeData(c.data.data(), c.data.size()), c.sent);
}

// The label becomes the last part of the test name, as in
// Table/Rfc2217Escape.DoublesEvery0xFF/RunOfFF. GoogleTest wants these names unique within the
// table and made of letters, digits and underscores, so a label with a space or a hyphen will not
// do.
INSTANTIATE_TEST_SUITE_P(Table, Rfc2217Escape, ::testing::ValuesIn(escapeCases()),
                         [](const auto &info) { return std::string(info.param.label); });

// One conversation with the server after start(). The expected data and reply are totals over all
// chunks, and the three results are read after the last one. A case with confirmed false and an
// empty failure is one still waiting for answers. For unanswered, an empty string demands that
// nothing is left open, while nullptr skips the check.
struct ReceiveCase {
    const char *label;
    LineSettings settings;
    std::vector<Bytes> chunks;  // as they come, one receive() each
    Bytes data;                 // passed on
    Bytes reply;                // sent back
    bool confirmed;
    const char *failure;     // part of failure(); "" for none
    const char *unanswered;  // nullptr: not checked
};

// Joins the parts in order into one chunk, which lets a case put the server's answers in the
// middle of camera data and have both arrive in a single receive().
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The offers of start() have already gone out when these bytes arrive. That is why a DO or WILL
// for BINARY or the COM-PORT-OPTION gets no reply: it answers an offer, and replying again could
// set off an endless exchange. In Ser2netOpening seven commands come in and three get a reply;
// DONT ECHO is not among them, as echo was never on.
const std::vector<ReceiveCase> &receiveCases() {
    // A wrong answer is reported with both values: in OtherBaudRate 00 00 4B 00 is 19200 against
    // the 9600 asked. In EndlessSubnegotiationIsCut the oversized block must fail as a baud
    // answer, yet the 0x41 behind its FF F0 still has to come out as data.
    static const std::vector<ReceiveCase> cases = {
        {"PlainData",
         k9600E1,
         {{0xB1, 0x01, 0x03, 0x82, 0x45, 0x02}},
         {0xB1, 0x01, 0x03, 0x82, 0x45, 0x02},
         {},
         false,
         "",
         nullptr},
        {"DoubledIacIsOneDataByte",
         k9600E1,
         {{0xB1, 0x01, 0xFF, 0xFF, 0x82}},
         {0xB1, 0x01, 0xFF, 0x82},
         {},
         false,
         "",
         nullptr},
        {"DoubledIacSplitBetweenReads",
         k9600E1,
         {{0xB1, 0x01, 0xFF}, {0xFF, 0x82}},
         {0xB1, 0x01, 0xFF, 0x82},
         {},
         false,
         "",
         nullptr},
        {"CommandsBetweenDataAreStripped",
         k9600E1,
         {{0x41, 0xFF, 0xF1, 0x42, 0xFF, 0xF9, 0x43, 0xFF, 0xF3}},  // NOP, GA, BREAK
         {0x41, 0x42, 0x43},
         {},
         false,
         "",
         nullptr},
        {"Ser2netOpening",
         k9600E1,
         {{0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE,
           0x01, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C}},
         {},
         {0xFF, 0xFD, 0x03,   // DO SUPPRESS-GO-AHEAD
          0xFF, 0xFB, 0x03,   // WILL SUPPRESS-GO-AHEAD
          0xFF, 0xFE, 0x01},  // DONT ECHO
         false,
         "",
         nullptr},
        {"OtherOptionsRefusedPolitely",
         k9600E1,
         {{0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x1F, 0xFF, 0xFD, 0x01}},  // DO TERMINAL-TYPE, WILL NAWS, DO ECHO
         {},
         {0xFF, 0xFC, 0x18, 0xFF, 0xFE, 0x1F, 0xFF, 0xFC, 0x01},
         false,
         "",
         nullptr},
        {"AgreementNeedsNoReply",
         k9600E1,
         {{0xFF, 0xFD, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00}},
         {},
         {},
         false,
         "",
         nullptr},
        {"AllConfirmed", k9600E1, {kConfirms9600E1}, {}, {}, true, "", ""},
        // A server that sends data before its answers: 4096 bytes are kept
        // (no frame can come yet), the rest is dropped and ends the asking.
        {"DataBeforeTheConfirmationIsCapped",
         k9600E1,
         {Bytes(4000, 0x11), Bytes(96, 0x22), Bytes(1, 0x33), Bytes(70000, 0x44)},
         join({Bytes(4000, 0x11), Bytes(96, 0x22)}),
         {},
         false,
         "the server sent more than 4096 bytes of data before confirming the line settings "
         "(is it an RFC 2217 server?)",
         nullptr},
        {"DoubledIacsCountAsDataBeforeTheConfirmation",
         k9600E1,
         {[] {
             // The cap counts data bytes after undoubling. These 4097 pairs are 8194 bytes on the
             // wire but 4097 of data, one over the cap, so 4096 are passed on; counting wire bytes
             // would stop at about half of that.
             Bytes iacs;
             for (int i = 0; i < 4097; ++i) iacs.insert(iacs.end(), {0xFF, 0xFF});
             return iacs;
         }()},
         Bytes(4096, 0xFF),
         {},
         false,
         "more than 4096 bytes of data before confirming",
         nullptr},
        {"ExactlyTheCapBeforeTheConfirmationIsFine",
         k9600E1,
         {Bytes(4096, 0x11), kConfirms9600E1},
         Bytes(4096, 0x11),
         {},
         true,
         "",
         ""},
        {"DataAfterTheConfirmationHasNoCap",
         k9600E1,
         {kConfirms9600E1, Bytes(70000, 0x44)},
         Bytes(70000, 0x44),
         {},
         true,
         "",
         ""},
        {"ConfirmedAmidData",
         k9600E1,
         {join({{0xB1, 0x01}, kConfirms9600E1, {0x03, 0x82}})},
         {0xB1, 0x01, 0x03, 0x82},
         {},
         true,
         "",
         ""},
        {"ConfirmedByteByByte",
         k9600E1,
         [] {
             // Each of the 45 bytes becomes its own receive(), so an 0xFF and the command byte
             // after it always fall into different calls. The case passes only if the session
             // keeps its parsing state, and the half-read answer, between calls.
             std::vector<Bytes> one;
             for (std::uint8_t b : kConfirms9600E1) one.push_back({b});
             return one;
         }(),
         {},
         {},
         true,
         "",
         ""},
        {"EscapedBaudAnswer",
         k65535O2,
         {{0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0xFF, 0xFA,
           0x2C, 0x66, 0x07, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x67, 0x02, 0xFF, 0xF0, 0xFF, 0xFA,
           0x2C, 0x68, 0x02, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x69, 0x01, 0xFF, 0xF0}},
         {},
         {},
         true,
         "",
         ""},
        {"SomeAnswered",
         k9600E1,
         {{0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF,
           0xF0}},
         {},
         {},
         false,
         "",
         "SET-PARITY, SET-STOPSIZE, SET-CONTROL"},
        {"OtherBaudRate",
         k9600E1,
         {{0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x4B, 0x00, 0xFF, 0xF0}},
         {},
         {},
         false,
         "baud rate: asked 9600, it answered 19200",
         nullptr},
        {"ParityDropped",
         k9600E1,
         {{0xFF, 0xFA, 0x2C, 0x67, 0x01, 0xFF, 0xF0}},
         {},
         {},
         false,
         "parity: asked 3, it answered 1",
         nullptr},
        {"FlowControlKept",
         k9600E1,
         {{0xFF, 0xFA, 0x2C, 0x69, 0x03, 0xFF, 0xF0}},
         {},
         {},
         false,
         "flow control: asked 1, it answered 3",
         nullptr},
        {"ShortBaudAnswer",
         k9600E1,
         {{0xFF, 0xFA, 0x2C, 0x65, 0x25, 0x80, 0xFF, 0xF0}},
         {},
         {},
         false,
         "not four bytes",
         nullptr},
        {"ComPortOptionRefused",
         k9600E1,
         {{0xFF, 0xFE, 0x2C}},
         {},
         {0xFF, 0xFC, 0x2C},
         false,
         "refuses the COM-PORT-OPTION",
         nullptr},
        {"BinaryWithdrawn",
         k9600E1,
         {{0xFF, 0xFE, 0x00, 0xFF, 0xFC, 0x00}},
         {},
         {0xFF, 0xFC, 0x00, 0xFF, 0xFE, 0x00},
         false,
         "",
         nullptr},
        {"EndlessSubnegotiationIsCut",
         k9600E1,
         {{0xFF, 0xFA, 0x2C, 0x65}, Bytes(100000, 0x00), {0xFF, 0xF0, 0x41}},
         {0x41},
         {},
         false,
         "not four bytes",
         nullptr},
        {"OtherSubnegotiationsIgnored",
         k9600E1,
         {{0xFF, 0xFA, 0x2C, 0x6A, 0x00, 0xFF, 0xF0,    // NOTIFY-LINESTATE
           0xFF, 0xFA, 0x18, 0x01, 0xFF, 0xF0, 0x41}},  // TERMINAL-TYPE SEND
         {0x41},
         {},
         false,
         "",
         nullptr},
    };
    return cases;
}

class Rfc2217Receive : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(Rfc2217Receive, PassesDataAnswersAndChecks) {
    const ReceiveCase &c = GetParam();
    ClientSession session(c.settings);
    // The returned bytes are ignored here because the two start tests compare them.
    session.start();
    Bytes data;
    Bytes reply;
    // The same two vectors go into each call, so receive() has to append to them; clearing them
    // would lose what earlier chunks gave.
    for (const Bytes &chunk : c.chunks) session.receive(chunk.data(), chunk.size(), data, reply);
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(reply, c.reply);
    EXPECT_EQ(session.confirmed(), c.confirmed);
    // An empty text needs its own comparison: find("") succeeds in any string, so the search below
    // would pass whatever failure was reported.
    if (*c.failure == '\0') {
        EXPECT_EQ(session.failure(), "");
    } else {
        // Only a part has to match, so a case can name the telling words alone; the full text is
        // printed when they are not found.
        EXPECT_NE(session.failure().find(c.failure), std::string::npos) << session.failure();
    }
    // Comparing a std::string with a null pointer is undefined, so the guard is needed as well as
    // being the way to leave the check out.
    if (c.unanswered != nullptr) {
        EXPECT_EQ(session.unanswered(), c.unanswered);
    }
}

// Without the name function GoogleTest would number the cases, and a failure would show an index
// instead of a label such as OtherBaudRate.
INSTANTIATE_TEST_SUITE_P(Table, Rfc2217Receive, ::testing::ValuesIn(receiveCases()),
                         [](const auto &info) { return std::string(info.param.label); });

}  // namespace
}  // namespace jvc_test
