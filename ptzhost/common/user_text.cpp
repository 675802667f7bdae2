/*
 * Reads integers from text and makes text printable. readInteger() settles sign, base and digits
 * before it converts, so only the size of the number is left to fail in from_chars. escaped() and
 * oneLine() share the same test for printable bytes and the same hex form, but only escaped()
 * doubles backslashes and cuts.
 */
#include "user_text.h"

#include <algorithm>
#include <charconv>

namespace jvc::ptzhost {

namespace {

bool prints(unsigned char c) { return c >= 0x20 && c < 0x7F; }

std::string hexEscape(unsigned char c) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    return {'\\', 'x', kDigits[c >> 4], kDigits[c & 0x0F]};
}

bool isDigit(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'));
}

bool allDigits(std::string_view text, int base) {
    for (char c : text) {
        if (!isDigit(c, base)) return false;
    }
    return !text.empty();
}

}  // namespace

IntegerText readInteger(std::string_view text, std::int64_t low, std::int64_t high, bool signs, int base) {
    IntegerText result;
    bool negative = false;
    std::string_view digits = text;
    if (signs && !digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // from_chars would take other bases, but isDigit() knows only these two; the result still
    // holds its default, kNotANumber.
    if (base != 10 && base != 16) return result;
    if (!allDigits(digits, base)) return result;

    // from_chars takes a '-' but no '+'; the sign is put back by reading
    // from the '-' itself, so the most negative value stays in range.
    const char *first = negative ? digits.data() - 1 : digits.data();
    const char *last = digits.data() + digits.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, base);
    if (error == std::errc::result_out_of_range || end != last) {
        result.status = IntegerText::kOutOfRange;
        return result;
    }
    // Set before the range is checked, so value counts only with kOk: 256 against a high of 255
    // leaves 256 here with kOutOfRange.
    result.value = value;
    result.status = value < low || value > high ? IntegerText::kOutOfRange : IntegerText::kOk;
    return result;
}

std::string escaped(std::string_view text, std::size_t limit) {
    constexpr std::string_view kCut = "...";
    std::string whole;
    std::string cut;  // what fits before the cut mark
    // The min() keeps the unsigned subtraction from wrapping: a limit of 2 gives a room of 0.
    const std::size_t room = limit - std::min(limit, kCut.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const std::string piece = c == '\\'   ? std::string("\\\\")
                                  : prints(c) ? std::string(1, ch)
                                              : hexEscape(c);
        // whole grows by every piece, so once one doesn't fit, no later one does, and cut stays a
        // prefix that ends between pieces.
        if (whole.size() + piece.size() <= room) cut = whole + piece;
        whole += piece;
        // Tested against limit, not room, so a text of exactly limit characters comes back uncut;
        // a longer one ends the loop early.
        if (whole.size() > limit) return cut + std::string(kCut);
    }
    return whole;
}

std::string inQuotes(std::string_view text) { return "'" + escaped(text) + "'"; }

std::string oneLine(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (char ch : message) {
        const auto c = static_cast<unsigned char>(ch);
        if (prints(c))
            out += ch;
        else
            out += hexEscape(c);
    }
    return out;
}

}  // namespace jvc::ptzhost
