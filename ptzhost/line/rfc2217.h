// Telnet with the COM-PORT-OPTION (RFC 2217), as a client: what goes to
// the server and what comes back, without a socket, so that it can be
// checked byte by byte.
//
// The client says WILL COM-PORT-OPTION and asks the server for the line
// settings (SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE and
// SET-CONTROL for no flow control); the server answers each with the same
// command plus 100 and the value it applied. BINARY and SUPPRESS-GO-AHEAD
// are taken (a serial line carries every byte as it is); every other
// option the server offers or asks for is refused, WILL with DONT and DO
// with WONT. 0xFF in the data is IAC and goes doubled.
#ifndef JVC_PTZHOST_RFC2217_H
#define JVC_PTZHOST_RFC2217_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line_settings.h"

namespace jvc::ptzhost::rfc2217 {

using Bytes = std::vector<std::uint8_t>;

// The most data kept before the server has confirmed the settings: no
// frame can come through a line that is not set yet, and a server that
// sends more is no converter to send frames to.
constexpr std::size_t kDataBeforeConfirmation = 4096;

// Telnet commands.
constexpr std::uint8_t kSe = 240;    // 0xF0 end of subnegotiation
constexpr std::uint8_t kSb = 250;    // 0xFA start of subnegotiation
constexpr std::uint8_t kWill = 251;  // 0xFB
constexpr std::uint8_t kWont = 252;  // 0xFC
constexpr std::uint8_t kDo = 253;    // 0xFD
constexpr std::uint8_t kDont = 254;  // 0xFE
constexpr std::uint8_t kIac = 255;   // 0xFF

// Options.
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kComPortOption = 44;  // 0x2C

// COM-PORT-OPTION commands of the client; the server answers with +100.
enum ComPortCommand : std::uint8_t {
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
};
constexpr std::uint8_t kServerOffset = 100;

// Values of SET-PARITY, SET-STOPSIZE and SET-CONTROL.
constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kStopOne = 1;
constexpr std::uint8_t kStopTwo = 2;
constexpr std::uint8_t kControlNoFlow = 1;

// The data with every 0xFF doubled.
Bytes escapeData(const std::uint8_t *bytes, std::size_t length);

class ClientSession {
public:
    explicit ClientSession(const LineSettings &settings) : settings_(settings) {}

    // What the client sends first: its options and the five settings.
    Bytes start();

    // Takes bytes from the server: appends the data in them to data and
    // what must go back to reply. Telnet commands never reach data, and a
    // command cut between two calls is finished by the next. Before the
    // settings are confirmed, data past kDataBeforeConfirmation bytes is
    // dropped and makes failure() say so.
    void receive(const std::uint8_t *bytes, std::size_t length, Bytes &data, Bytes &reply);

    // Every setting answered with the value asked.
    bool confirmed() const { return answered_ == kAllAnswered && failure_.empty(); }

    // Why the server's answers will not do (a setting answered otherwise,
    // the option refused); empty while nothing is wrong.
    const std::string &failure() const { return failure_; }

    // The settings not answered yet, for a message: "SET-BAUDRATE, SET-PARITY".
    std::string unanswered() const;

private:
    enum class State { kData, kCommand, kOption, kSub, kSubIac };

    void negotiate(std::uint8_t verb, std::uint8_t option, Bytes &reply);
    void subnegotiation();
    void check(std::uint8_t command, std::uint32_t asked, std::uint32_t got, const char *what);
    std::uint8_t askedValue(std::uint8_t command) const;
    void takeData(std::uint8_t byte, Bytes &data);

    static constexpr unsigned kAllAnswered = 0x1F;

    LineSettings settings_;
    State state_ = State::kData;
    std::uint8_t verb_ = 0;
    Bytes sub_;
    unsigned answered_ = 0;
    std::size_t early_ = 0;  // data bytes taken before the confirmation
    std::string failure_;
    // Options this side has said it does (WILL) and asked the server to
    // do (DO): an answer that agrees needs no reply.
    bool weWill_[256] = {};
    bool weDo_[256] = {};
};

}  // namespace jvc::ptzhost::rfc2217

#endif
