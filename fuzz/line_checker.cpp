/*
 * Checks each frame a driver sends and turns raw fuzzer bytes into test input. A caller brackets a
 * driver call with beginCall() and endCall(); in between, send() finds its checker through the
 * context pointer and lets check() either store the frame or end the process through fail().
 * Separately, referenceAddress() walks a parameter text with ElementScan to work out the address,
 * while ByteStream and ExactString turn input bytes into numbers and a bounded text.
 */
#include "line_checker.h"

#include "camera/frame_catalogue.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace jvc_fuzz {

void fail(const char *file, int line, const char *what) {
    std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

// ---------------------------------------------------------------- the line

std::int32_t LineChecker::send(void *context, const std::uint8_t *bytes, std::int32_t length) {
    JVC_FUZZ_CHECK(context != nullptr, "send called without the context given at creation");
    static_cast<LineChecker *>(context)->check(bytes, length);
    // Whatever a host answers must not matter; answer something odd.
    return -12345;
}

void LineChecker::check(const std::uint8_t *bytes, std::int32_t length) {
    JVC_FUZZ_CHECK(inCall_, "a frame outside a control call (creation and release are silent)");
    JVC_FUZZ_CHECK(bytes != nullptr, "null frame bytes");
    JVC_FUZZ_CHECK(length == 6 || length == 7, "frame length is neither 6 nor 7");
    Frame frame(bytes, bytes + length);
    JVC_FUZZ_CHECK(frame[0] == 0xB1 && frame[1] == 0x01, "frame does not start B1 01");
    JVC_FUZZ_CHECK(frame[2] == address_, "frame carries another address byte");
    // The low digit equals the count of bytes after byte 3: two in a 6-byte frame, three in a
    // 7-byte one.
    JVC_FUZZ_CHECK(frame[3] == (length == 6 ? 0x82 : 0x83), "byte 3 does not fit the length");
    JVC_FUZZ_CHECK(isCatalogued(frame), "frame is not in the catalogue");
    frames_.push_back(frame);
}

void LineChecker::beginCall() {
    JVC_FUZZ_CHECK(!inCall_, "calls overlap");
    inCall_ = true;
    frames_.clear();
}

const std::vector<Frame> &LineChecker::endCall() {
    JVC_FUZZ_CHECK(inCall_, "endCall without beginCall");
    inCall_ = false;
    // This refers to the checker's own list, so the contents last only until the next beginCall()
    // clears them.
    return frames_;
}

// ----------------------------------------------------------- the catalogue

bool isCatalogued(const Frame &frame) { return jvc::isCataloguedFrame(frame.data(), frame.size()); }

// ------------------------------------------------------ the address, again

namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class ElementScan {
public:
    explicit ElementScan(const std::string &s) : s_(s) {}

    // Tries one element at index at; on success gives its name, value and
    // the index just past it.
    bool match(std::size_t at, std::string &name, std::string &value, std::size_t &end) const {
        std::size_t k = at;
        if (!word(k, "<parameter")) return false;
        spaces(k);
        if (!word(k, "name")) return false;
        spaces(k);
        if (!word(k, "=")) return false;
        spaces(k);
        if (k >= s_.size()) return false;
        ++k;  // opening quote, any character
        if (!run(k, name, [](char c) { return c != '\'' && c != '"'; })) return false;
        if (k >= s_.size()) return false;
        // A name run that stopped at 64 characters may be followed by something other than a
        // quote; that character is skipped just the same.
        ++k;  // closing quote, any character
        spaces(k);
        if (!word(k, ">")) return false;
        if (!run(k, value, [](char c) { return c != '<'; })) return false;
        if (!word(k, "</parameter>")) return false;
        end = k;
        return true;
    }

private:
    bool word(std::size_t &k, const char *w) const {
        const std::size_t n = std::strlen(w);
        // compare() clips at the end of the text, so a cut-off word is a mismatch. It throws only
        // for k beyond size(), which the tests before each ++k in match() prevent.
        if (s_.compare(k, n, w) != 0) return false;
        k += n;
        return true;
    }
    void spaces(std::size_t &k) const {
        while (k < s_.size() && isSpace(s_[k])) ++k;
    }
    // 1 to 64 characters that satisfy keep.
    template <typename Keep>
    bool run(std::size_t &k, std::string &out, Keep keep) const {
        const std::size_t start = k;
        while (k < s_.size() && k - start < 64 && keep(s_[k])) ++k;
        out = s_.substr(start, k - start);
        return k > start;
    }

    const std::string &s_;
};

// strtoll() stops at the first character that does not fit and gives 0 without digits, so "12x"
// gives 12 and "x" gives 0. Values outside 32 bits are clamped: 99999999999 becomes 2147483647.
std::int32_t toAddress(const std::string &value) {
    const long long n = std::strtoll(value.c_str(), nullptr, 10);
    if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(n);
}

}  // namespace

std::int32_t referenceAddress(const char *text) {
    std::int32_t address = 1;
    if (text == nullptr) return address;
    const std::string s(text);
    const ElementScan scan(s);
    std::size_t i = 0;
    while ((i = s.find('<', i)) != std::string::npos) {
        std::string name, value;
        std::size_t end = 0;
        if (scan.match(i, name, value, end)) {
            if (name == "address") address = toAddress(value);
            i = end;
        } else {
            // Advancing by one character only lets an element that begins inside a failed attempt
            // still be found.
            ++i;
        }
    }
    return address;
}

// ------------------------------------------------------------- the bytes

std::uint32_t ByteStream::raw32() {
    std::uint32_t v = 0;
    // Lowest byte first: 01 02 00 00 gives 0x00000201, or 513. The cast keeps the shift by 24 out
    // of the sign bit of int.
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
    return v;
}

namespace {

// Table entries, the midpoints between neighbours and one either side of
// them, preset limits, and the ends of the range.
constexpr std::uint32_t kMagnitudes[] = {
    0,    1,    2,    98,   99,   100,  255,   256,   311,   312,   313,         399,         400,
    401,  499,  500,  501,  599,  600,  601,   780,   781,   782,   800,         999,         1000,
    1001, 1200, 1249, 1250, 1251, 1800, 2000,  2031,  2400,  2812,  3250,        3906,        4500,
    5000, 6250, 7999, 8000, 8001, 9999, 32767, 32768, 65535, 65536, 0x7FFFFFFEu, 0x7FFFFFFFu, 0x80000000u,
};
constexpr std::size_t kMagnitudeCount = sizeof kMagnitudes / sizeof kMagnitudes[0];

// The two's complement reading of an unsigned pattern, without relying on
// an out-of-range conversion.
std::int32_t asSigned(std::uint32_t v) {
    if (v <= 0x7FFFFFFFu) return static_cast<std::int32_t>(v);
    // 0xFFFFFFFF gives -0 - 1 = -1, and 0x80000000 gives -2147483647 - 1, the minimum, with no
    // step overflowing.
    return -static_cast<std::int32_t>(~v) - 1;
}

}  // namespace

std::int32_t ByteStream::signed32() { return asSigned(raw32()); }

// The first byte picks the kind: 0x05 gives 100, 0x85 gives -100, and from 0xC0 on four further
// bytes form the value. An exhausted stream gives 0.
std::int32_t ByteStream::demand() {
    const std::uint8_t s = byte();
    if (s < 0x80) return asSigned(kMagnitudes[s % kMagnitudeCount]);
    if (s < 0xC0) return asSigned(0u - kMagnitudes[(s - 0x80u) % kMagnitudeCount]);
    return signed32();
}

ExactString::ExactString(const char *bytes, std::size_t length) : null_(false) {
    std::size_t n = 0;
    while (n < length && bytes[n] != '\0') ++n;
    std::vector<char> exact(n + 1, '\0');  // allocated at exactly this size
    // With length 0, bytes may be null: the loop does not read it, and memcpy() must not get a
    // null pointer even for zero bytes. The result is then an empty text, not the null string.
    if (n != 0) std::memcpy(exact.data(), bytes, n);
    storage_.swap(exact);
}

}  // namespace jvc_fuzz
