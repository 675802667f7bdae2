// Text that comes from the user (arguments, scripts, file names) or from a
// driver: read as integers, and quoted in messages so that one message is
// always one short, printable line.
#ifndef JVC_PTZHOST_USER_TEXT_H
#define JVC_PTZHOST_USER_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace jvc::ptzhost {

// The longest argument or script line ptzhost reads; longer ones are
// refused rather than held in memory.
constexpr std::size_t kMaxInputText = 4096;

// How much of a piece of user text a message shows.
constexpr std::size_t kMaxQuotedText = 80;

struct IntegerText {
    enum Status { kOk, kNotANumber, kOutOfRange } status = kNotANumber;
    std::int64_t value = 0;
};

// Reads the whole text as an integer from low to high, in decimal or, with
// base 16, in hex digits of either case. With signs allowed a leading '-'
// or '+' may come first; otherwise digits only. Digits that are too many
// for any range are kOutOfRange, not kNotANumber. The one reader of numbers
// in ptzhost, on std::from_chars.
IntegerText readInteger(std::string_view text, std::int64_t low, std::int64_t high, bool signs, int base = 10);

// The text with every byte that does not print (controls, DEL, bytes of
// 0x80 and above) as \xNN and a backslash as \\, cut after limit characters
// with "..." when longer; never cuts an escape apart.
std::string escaped(std::string_view text, std::size_t limit = kMaxQuotedText);

// escaped(text) between single quotes: the way messages show user text.
std::string inQuotes(std::string_view text);

// A message made safe to print as one line: controls and bytes that do not
// print become \xNN; backslashes stay as they are, so text that escaped()
// has already made printable passes unchanged.
std::string oneLine(std::string_view message);

}  // namespace jvc::ptzhost

#endif
