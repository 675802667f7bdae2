/*
 * Keeps a copy of each transmitted frame in call order, and builds and prints frames so that tests
 * can compare them with the record.
 */
#include "support/recording_host.h"

#include <cstdio>

namespace jvc_test {

std::int32_t RecordingHost::send(void *context, const std::uint8_t *bytes, std::int32_t length) {
    auto *host = static_cast<RecordingHost *>(context);
    SentFrame sent;
    sent.context = context;
    // A call with a length of zero or less is still recorded, as an empty frame, so it shows up in
    // sent().
    if (length > 0) sent.bytes.assign(bytes, bytes + length);
    host->frames.push_back(sent);
    return length;
}

std::vector<Bytes> RecordingHost::sent() const {
    std::vector<Bytes> out;
    for (const SentFrame &f : frames) out.push_back(f.bytes);
    return out;
}

Bytes frame(std::uint8_t address, std::initializer_list<int> fromByte3) {
    Bytes out{0xB1, 0x01, address};
    for (int b : fromByte3) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

std::string hex(const Bytes &bytes) {
    std::string out;
    // Two digits and the terminating null take three of these chars.
    char digits[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        if (i != 0) out += ' ';
        out += digits;
    }
    return out;
}

}  // namespace jvc_test
