#include "floor_frame.h"

extern "C" void floorFrame(const jvc_bench::FloorTarget *target) {
    // Pan EAST at full speed for address 3: B1 01 03 83 45 00 16.
    std::uint8_t frame[10];
    frame[0] = 0xB1;
    frame[1] = 0x01;
    frame[2] = 0x03;
    frame[3] = 0x83;
    frame[4] = 0x45;
    frame[5] = 0x00;
    frame[6] = 0x16;
    target->send(target->context, frame, 7);
}
