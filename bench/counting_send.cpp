#include "floor_frame.h"

extern "C" int32_t MORLDLL_CALL countingSend(void *context, const uint8_t *bytes, int32_t length) {
    (void)bytes;
    auto *sink = static_cast<jvc_bench::Sink *>(context);
    sink->frames += 1;
    sink->bytes += static_cast<std::uint64_t>(length);
    return 0;
}
