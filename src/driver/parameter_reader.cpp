#include "driver/parameter_reader.h"

#include <cstring>

namespace jvc {
namespace {

const char *skipSpace(const char *p) {
    while (isParameterSpace(*p)) ++p;
    return p;
}

// Matches a literal; null when the text differs or ends first.
const char *literal(const char *p, const char *word) {
    for (; *word != '\0'; ++p, ++word) {
        if (*p != *word) return nullptr;
    }
    return p;
}

constexpr bool isQuote(char c) { return c == '\'' || c == '"'; }
constexpr bool isTagOpen(char c) { return c == '<'; }

// Copies up to kFieldMax characters that are neither NUL nor a stop into
// out; null when none was copied.
template <typename IsStop>
const char *field(const char *p, char (&out)[ParameterReader::kFieldMax + 1], IsStop isStop) {
    int n = 0;
    while (n < ParameterReader::kFieldMax && p[n] != '\0' && !isStop(p[n])) {
        out[n] = p[n];
        ++n;
    }
    out[n] = '\0';
    return n == 0 ? nullptr : p + n;
}

}  // namespace

void ParameterReader::start(const char *text) {
    cursor_ = text;
    name_[0] = '\0';
    value_[0] = '\0';
    advance();
}

bool ParameterReader::advance() {
    while (cursor_ != nullptr) {
        const char *lt = std::strchr(cursor_, '<');
        if (lt == nullptr) {
            cursor_ = nullptr;
            return false;
        }
        if (const char *next = match(lt)) {
            cursor_ = next;
            return true;
        }
        cursor_ = lt + 1;
    }
    return false;
}

const char *ParameterReader::match(const char *p) {
    char name[kFieldMax + 1];
    char value[kFieldMax + 1];

    p = literal(p, "<parameter");
    if (p == nullptr) return nullptr;
    p = literal(skipSpace(p), "name");
    if (p == nullptr) return nullptr;
    p = literal(skipSpace(p), "=");
    if (p == nullptr) return nullptr;
    p = skipSpace(p);
    if (*p++ == '\0') return nullptr;  // opening quote, whatever it is
    p = field(p, name, isQuote);
    if (p == nullptr) return nullptr;
    if (*p++ == '\0') return nullptr;  // closing quote, whatever it is
    p = literal(skipSpace(p), ">");
    if (p == nullptr) return nullptr;
    p = field(p, value, isTagOpen);
    if (p == nullptr) return nullptr;
    p = literal(p, "</parameter>");
    if (p == nullptr) return nullptr;

    std::memcpy(name_, name, sizeof name_);
    std::memcpy(value_, value, sizeof value_);
    return p;
}

std::int32_t ParameterReader::intValue() const { return parseDecimal(value_); }

std::int32_t parseDecimal(const char *text) {
    constexpr std::int64_t kMax = 2147483647;
    constexpr std::int64_t kMin = -kMax - 1;
    const char *p = skipSpace(text);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    std::int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Saturate just past the 32-bit range; the clamp below does the rest.
        if (magnitude <= kMax) magnitude = magnitude * 10 + (*p - '0');
    }
    const std::int64_t number = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(number > kMax ? kMax : number < kMin ? kMin : number);
}

}  // namespace jvc
