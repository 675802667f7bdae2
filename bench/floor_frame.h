// The floor every driver call is measured against, and the host's transmit
// function that both the floor and the driver instances hand frames to.
#ifndef JVC_BENCH_FLOOR_FRAME_H
#define JVC_BENCH_FLOOR_FRAME_H

#include <cstdint>

#include "jvc_tk_c676.h"

namespace jvc_bench {

// The context of countingSend: what a host's transmit side would remember.
struct Sink {
    std::uint64_t frames;  // calls of the transmit function
};

// Where the floor sends its frame: a transmit function and its context, as a
// driver instance holds them.
struct FloorTarget {
    void *context;
    SendFunction send;
};

}  // namespace jvc_bench

extern "C" {

// The minimal host transmit function: counts the frame in the Sink behind
// context and returns. Compiled in its own translation unit.
int32_t MORLDLL_CALL countingSend(void *context, const uint8_t *bytes, int32_t length);

// The least work that sends one frame: a fixed seven-byte frame built in a
// stack buffer and handed to target->send. Compiled in its own translation
// unit and always called through a pointer, so it is never inlined.
void floorFrame(const jvc_bench::FloorTarget *target);
}

#endif
