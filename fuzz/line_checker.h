// The host side of the fuzz targets: a transmit function that checks every
// frame as it is handed over, the bookkeeping of frames per entry call, and
// an independent reading of the bus address from a parameter text. Any
// broken rule stops the process with abort(), so libFuzzer keeps the input.
#ifndef JVC_FUZZ_LINE_CHECKER_H
#define JVC_FUZZ_LINE_CHECKER_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace jvc_fuzz {

// Prints where and what, then aborts.
[[noreturn]] void fail(const char *file, int line, const char *what);

#define JVC_FUZZ_CHECK(condition, what)                             \
  do {                                                              \
    if (!(condition)) ::jvc_fuzz::fail(__FILE__, __LINE__, (what)); \
  } while (0)

using Frame = std::vector<std::uint8_t>;

// One instance's line. Frames are only allowed between beginCall() and
// endCall(); creating and releasing an instance must stay silent.
class LineChecker {
public:
    // addressByte: byte 2 that every frame must carry.
    explicit LineChecker(std::uint8_t addressByte) : address_(addressByte) {}

    // A SendFunction; context must be the LineChecker itself.
    static std::int32_t send(void *context, const std::uint8_t *bytes, std::int32_t length);

    void beginCall();
    // The frames handed over since beginCall(), in order.
    const std::vector<Frame> &endCall();

private:
    void check(const std::uint8_t *bytes, std::int32_t length);

    std::uint8_t address_;
    bool inCall_ = false;
    std::vector<Frame> frames_;
};

// The frame catalogue as a line sees it: true when the frame is one the
// camera knows, with a parameter byte from its allowed set (read from the
// driver's catalogue, src/camera/frame_catalogue.h).
bool isCatalogued(const Frame &frame);

// The bus address a parameter text sets: 1 unless a recognised "address"
// element says otherwise, the last one winning. Written independently of the
// driver's reader, as a plain scan over indices.
std::int32_t referenceAddress(const char *text);

// Reads the fuzzer's bytes front to back; past the end every read gives 0.
class ByteStream {
public:
    ByteStream(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

    bool empty() const { return pos_ >= size_; }
    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    std::uint32_t raw32();
    // Four raw bytes as a signed 32-bit value, either sign.
    std::int32_t signed32();
    // A signed demand: mostly values on and around the speed table entries,
    // midpoints, preset limits and the ends of the 32-bit range, either
    // sign; sometimes four raw bytes.
    std::int32_t demand();

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// A NUL-terminated copy in a buffer of exactly its length plus one, so an
// address sanitizer sees any read past the terminator.
class ExactString {
public:
    ExactString() = default;  // the null string
    ExactString(const char *bytes, std::size_t length);
    const char *get() const { return null_ ? nullptr : storage_.data(); }

private:
    bool null_ = true;
    std::vector<char> storage_;
};

}  // namespace jvc_fuzz

#endif
