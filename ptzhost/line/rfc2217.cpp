/*
 * Runs the client side of the Telnet handshake as a byte-at-a-time state machine that does no I/O:
 * callers send what start() and receive() produce. start() has to come first, because it marks the
 * options already offered, and the later negotiation stays silent about those. receive() splits
 * the server's bytes into line data, option verbs and subnegotiations. Each answered setting ends
 * in check(), which sets a bit in answered_ and compares the values. The first problem found stays
 * in failure_, and nothing here clears it.
 */
#include "rfc2217.h"

namespace jvc::ptzhost::rfc2217 {

namespace {

struct SettingName {
    std::uint8_t command;
    const char *name;
};

// The order here is the order in which unanswered() lists the names.
constexpr SettingName kSettingNames[] = {
    {kSetBaudRate, "SET-BAUDRATE"}, {kSetDataSize, "SET-DATASIZE"}, {kSetParity, "SET-PARITY"},
    {kSetStopSize, "SET-STOPSIZE"}, {kSetControl, "SET-CONTROL"},
};

void appendEscaped(Bytes &out, std::uint8_t byte) {
    out.push_back(byte);
    if (byte == kIac) out.push_back(kIac);
}

// Only the value is escaped; the framing IACs must stay single. A baud rate of 65280 (00 00 FF 00)
// goes out as 00 00 FF FF 00, since a lone 0xFF would be read as the start of a command.
void appendSub(Bytes &out, std::uint8_t command, const Bytes &value) {
    out.insert(out.end(), {kIac, kSb, kComPortOption, command});
    for (std::uint8_t byte : value) appendEscaped(out, byte);
    out.insert(out.end(), {kIac, kSe});
}

// Longer than any answer of the COM-PORT-OPTION; a server that sends more
// without an end does not make the client hold it all.
constexpr std::size_t kLongestSubnegotiation = 64;

// COM-PORT-OPTION is not listed: a DO for it is met by the mark set in start(), and a WILL for it
// gets DONT.
bool accepted(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

}  // namespace

Bytes escapeData(const std::uint8_t *bytes, std::size_t length) {
    Bytes out;
    out.reserve(length + 2);
    for (std::size_t i = 0; i < length; ++i) appendEscaped(out, bytes[i]);
    return out;
}

// Serves both the request and the comparison with the answer, so the two cannot drift apart. The
// baud rate does not fit one byte and must not be asked for here: it would fall into the default.
std::uint8_t ClientSession::askedValue(std::uint8_t command) const {
    switch (command) {
    case kSetDataSize: return static_cast<std::uint8_t>(settings_.dataBits);
    case kSetParity:
        return settings_.parity == Parity::kEven  ? kParityEven
               : settings_.parity == Parity::kOdd ? kParityOdd
                                                  : kParityNone;
    case kSetStopSize: return settings_.stopBits == 2 ? kStopTwo : kStopOne;
    default: return kControlNoFlow;
    }
}

Bytes ClientSession::start() {
    Bytes out = {kIac, kWill, kComPortOption, kIac, kWill, kBinary, kIac, kDo, kBinary};
    // Marked before any answer arrives, so the server's DO or WILL counts as agreement. Without
    // the mark, its DO COM-PORT-OPTION would be refused with WONT.
    weWill_[kComPortOption] = weWill_[kBinary] = weDo_[kBinary] = true;
    // Most significant byte first: 9600 is sent as 00 00 25 80.
    const std::uint32_t baud = settings_.baud;
    appendSub(out, kSetBaudRate,
              {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
               static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
    for (std::uint8_t command : {kSetDataSize, kSetParity, kSetStopSize, kSetControl})
        appendSub(out, command, {askedValue(command)});
    return out;
}

// The state, the pending verb and the partial subnegotiation live in members, which lets a command
// span calls.
void ClientSession::receive(const std::uint8_t *bytes, std::size_t length, Bytes &data, Bytes &reply) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (state_) {
        case State::kData:
            if (byte == kIac)
                state_ = State::kCommand;
            else
                takeData(byte, data);
            break;
        case State::kCommand:
            if (byte == kIac) {
                takeData(kIac, data);
                state_ = State::kData;
            } else if (byte >= kWill && byte <= kDont) {
                verb_ = byte;
                state_ = State::kOption;
            } else if (byte == kSb) {
                sub_.clear();
                state_ = State::kSub;
            } else {
                state_ = State::kData;  // NOP, GA, BREAK and the like carry nothing for us
            }
            break;
        case State::kOption:
            negotiate(verb_, byte, reply);
            state_ = State::kData;
            break;
        case State::kSub:
            // Bytes past the limit are dropped, but the scan for IAC SE goes on, so the stream is
            // still in step afterwards.
            if (byte == kIac)
                state_ = State::kSubIac;
            else if (sub_.size() < kLongestSubnegotiation)
                sub_.push_back(byte);
            break;
        case State::kSubIac:
            if (byte == kSe) {
                subnegotiation();
                state_ = State::kData;
            } else {
                // IAC IAC is a 0xFF of the value; anything else ends a
                // broken subnegotiation.
                if (byte == kIac && sub_.size() < kLongestSubnegotiation) sub_.push_back(kIac);
                state_ = byte == kIac ? State::kSub : State::kData;
            }
            break;
        }
    }
}

// The limit applies until all five settings are answered, whatever the values. Byte 4097 is
// dropped and sets failure_, after which confirmed() stays false even if the answers come later.
void ClientSession::takeData(std::uint8_t byte, Bytes &data) {
    if (answered_ != kAllAnswered) {
        if (early_ == kDataBeforeConfirmation) {
            if (failure_.empty())
                failure_ = "the server sent more than " + std::to_string(kDataBeforeConfirmation) +
                           " bytes of data before confirming the line settings (is it an RFC 2217 server?)";
            return;
        }
        ++early_;
    }
    data.push_back(byte);
}

// An agreed option is answered only when its state changes, which keeps both sides from
// acknowledging each other forever. Refusals are not remembered: a repeated DO for a refused
// option gets WONT again.
void ClientSession::negotiate(std::uint8_t verb, std::uint8_t option, Bytes &reply) {
    switch (verb) {
    case kDo:
        if (weWill_[option]) return;
        if (accepted(option)) {
            weWill_[option] = true;
            reply.insert(reply.end(), {kIac, kWill, option});
        } else {
            reply.insert(reply.end(), {kIac, kWont, option});
        }
        return;
    case kWill:
        if (weDo_[option]) return;
        if (accepted(option)) {
            weDo_[option] = true;
            reply.insert(reply.end(), {kIac, kDo, option});
        } else {
            reply.insert(reply.end(), {kIac, kDont, option});
        }
        return;
    case kDont:
        if (option == kComPortOption && failure_.empty())
            failure_ =
                "the server refuses the COM-PORT-OPTION: it does not speak RFC 2217 (a raw port? use tcp://)";
        if (weWill_[option]) {
            weWill_[option] = false;
            reply.insert(reply.end(), {kIac, kWont, option});
        }
        return;
    default:  // kWont
        if (weDo_[option]) {
            weDo_[option] = false;
            reply.insert(reply.end(), {kIac, kDont, option});
        }
        return;
    }
}

// sub_ holds the option, the command, then the value with doubled 0xFF already undone.
void ClientSession::subnegotiation() {
    if (sub_.size() < 2 || sub_[0] != kComPortOption) return;
    const std::uint8_t command = sub_[1];
    // Leaves at least 1 after the subtraction, so it cannot wrap.
    if (command <= kServerOffset) return;
    const std::uint8_t asked = static_cast<std::uint8_t>(command - kServerOffset);
    if (asked == kSetBaudRate) {
        // Option, command and four value bytes: 44, 101, 00 00 25 80 gives 9600.
        if (sub_.size() != 6) {
            if (failure_.empty()) failure_ = "the server's answer to SET-BAUDRATE is not four bytes";
            return;
        }
        const std::uint32_t got = (std::uint32_t{sub_[2]} << 24) | (std::uint32_t{sub_[3]} << 16) |
                                  (std::uint32_t{sub_[4]} << 8) | std::uint32_t{sub_[5]};
        check(asked, settings_.baud, got, "baud rate");
        return;
    }
    // Also keeps the index into kWhat within 2 to 5; a command of 106 gives 6 and is ignored.
    if (asked < kSetDataSize || asked > kSetControl) return;  // notifications and the rest
    if (sub_.size() != 3) {
        if (failure_.empty()) failure_ = "the server's answer to a setting is not one byte";
        return;
    }
    static const char *const kWhat[] = {"", "", "data size", "parity", "stop size", "flow control"};
    check(asked, askedValue(asked), sub_[2], kWhat[asked]);
}

// Command must be 1 to 5, giving bits 0 to 4, which together make kAllAnswered. A differing value
// still counts as answered, so it shows up in failure() and not in unanswered(). A repeated answer
// is compared again and can still fail a confirmed session.
void ClientSession::check(std::uint8_t command, std::uint32_t asked, std::uint32_t got, const char *what) {
    answered_ |= 1u << (command - 1);
    if (got != asked && failure_.empty())
        failure_ = std::string("the server did not confirm the ") + what + ": asked " +
                   std::to_string(asked) + ", it answered " + std::to_string(got);
}

// With answered_ at 0x1A, bits 0 and 2 are missing and the result is "SET-BAUDRATE, SET-PARITY";
// it is empty once all have answered.
std::string ClientSession::unanswered() const {
    std::string names;
    for (const SettingName &setting : kSettingNames) {
        if ((answered_ & (1u << (setting.command - 1))) == 0)
            names += (names.empty() ? "" : ", ") + std::string(setting.name);
    }
    return names;
}

}  // namespace jvc::ptzhost::rfc2217
