/*
 * Applies one rule on pointer and length in two forms, a yes or no and the words for a no.
 */
#include "frame_check.h"

namespace jvc::ptzhost {

bool acceptableFrame(const std::uint8_t *bytes, std::int32_t length) {
    return bytes != nullptr && length > 0 && length <= kMaxFrameBytes;
}

std::string frameRefusal(const std::uint8_t *bytes, std::int32_t length) {
    // Tested first, so a null frame of length 0 is refused for its pointer.
    if (bytes == nullptr)
        return "the driver handed over a frame of " + std::to_string(length) + " bytes at a null pointer";
    if (length <= 0 || length > kMaxFrameBytes)
        return "the driver handed over a frame of " + std::to_string(length) + " bytes (a frame has 1 to " +
               std::to_string(kMaxFrameBytes) + ")";
    return {};
}

}  // namespace jvc::ptzhost
