/*
 * Tallies transmit calls in the caller's Sink; the frame's contents are ignored.
 */
#include "floor_frame.h"

extern "C" int32_t MORLDLL_CALL countingSend(void *context, const uint8_t *bytes, int32_t length) {
    (void)bytes;
    (void)length;
    static_cast<jvc_bench::Sink *>(context)->frames += 1;
    return 0;
}
