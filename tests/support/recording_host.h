// A host's transmit side for tests: records every frame handed over, with
// its length and the context pointer it came with.
#ifndef JVC_TESTS_RECORDING_HOST_H
#define JVC_TESTS_RECORDING_HOST_H

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace jvc_test {

using Bytes = std::vector<std::uint8_t>;

struct SentFrame {
    Bytes bytes;    // exactly `length` bytes as handed over
    void *context;  // the context the driver passed with them
};

class RecordingHost {
public:
    // A SendFunction: context must be the RecordingHost.
    static std::int32_t send(void *context, const std::uint8_t *bytes, std::int32_t length);

    std::vector<SentFrame> frames;
    // Every frame handed over, bytes only.
    std::vector<Bytes> sent() const;
    // Drops what was recorded so far.
    void clear() { frames.clear(); }
};

// A whole frame: B1 01, the address byte, then the given bytes from byte 3 on.
Bytes frame(std::uint8_t address, std::initializer_list<int> fromByte3);

// The bytes in upper-case hex separated by spaces, for failure messages.
std::string hex(const Bytes &bytes);

}  // namespace jvc_test

#endif
