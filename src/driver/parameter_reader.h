// Walks the host's parameter text, one <parameter name='N'>V</parameter>
// element at a time. Lives inside one call and keeps no pointer into the
// text afterwards. Time is linear in the length of the text; it never reads
// past the terminating NUL nor writes past its 64-character fields.
#ifndef JVC_DRIVER_PARAMETER_READER_H
#define JVC_DRIVER_PARAMETER_READER_H

#include <cstdint>

namespace jvc {

class ParameterReader {
public:
    static constexpr int kFieldMax = 64;

    // Sets the cursor to the start of text (which may be null) and moves to
    // the first element.
    void start(const char *text);
    // True while the cursor has not run off the end of the text.
    bool valid() const { return cursor_ != nullptr; }
    // The current element's name and value.
    const char *name() const { return name_; }
    const char *value() const { return value_; }
    // The value as a decimal number, clamped to the signed 32-bit range.
    std::int32_t intValue() const;
    // Moves to the next element; false, with the cursor null, when there is none.
    bool advance();

private:
    // Tries the element pattern at the '<' under p; on a match stores name
    // and value and returns the first character after the element.
    const char *match(const char *p);

    const char *cursor_ = nullptr;
    char name_[kFieldMax + 1] = {};
    char value_[kFieldMax + 1] = {};
};

// White space of the parameter text: space and 0x09..0x0D, whatever the locale.
constexpr bool isParameterSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal conversion after the manner of strtol, clamped to 32 bits.
std::int32_t parseDecimal(const char *text);

}  // namespace jvc

#endif
