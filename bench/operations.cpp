// One function per operation, so that callgrind can tell them apart by
// name. This file is compiled without sibling-call optimisation: the last
// call of a round stays a call from the round's function, not a jump.
#include "operations.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using jvc_bench::Scene;

extern "C" {

void opFloor(Scene &s) { s.floor(&s.floorTarget); }

// Pan EAST at full speed, then the stop.
void opMovePtzPanPressStop(Scene &s) {
    s.api->movePtz(s.handle, 8000, 0, 0);
    s.api->movePtz(s.handle, 0, 0, 0);
}

// A joystick held on zoom: the same zoom demand again and again.
void opMovePtzZoomStream(Scene &s) { s.api->movePtz(s.handle, 0, 0, 2400); }

// Pan with a remembered zoom demand, then a call that sends two frames:
// the zoom stop and the pan stop.
void opMovePtzTwoFrames(Scene &s) {
    s.api->movePtz(s.handle, 8000, 0, 800);
    s.api->movePtz(s.handle, 0, 0, 0);
}

void opExecutePreset(Scene &s) { s.api->execute(s.handle, MORLDLL_CMD_PRESET_1, 12); }

void opExecuteLensDrive(Scene &s) { s.api->execute(s.handle, MORLDLL_CMD_LENS_A, 1000); }

// A code the driver does not know: refused, nothing sent.
void opExecuteRefused(Scene &s) { s.api->execute(s.handle, 21, 0); }

void opHandleEventArrowPressRelease(Scene &s) {
    s.api->handleEvent(s.handle, "EAST", "press");
    s.api->handleEvent(s.handle, "EAST", "release");
}

void opHandleEventMenuPress(Scene &s) { s.api->handleEvent(s.handle, "OPEN_MENU", "press"); }

// A diagonal arrow of another camera's panel: shares its first five letters
// with NORTH, sends nothing.
void opHandleEventUnknownId(Scene &s) { s.api->handleEvent(s.handle, "NORTHEAST", "press"); }

// Creating and releasing an instance, one function per parameter text.
void opInitTypical(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}
void opInitEmpty(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}
void opInitUnrelated1k(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}
void opInitUnrelated4k(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}
void opInitUnrelated16k(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}
void opInitUnrelated64k(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}
void opInitUnrelated256k(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}
void opInitUnrelated1m(Scene &s) {
    s.api->release(s.api->init(&s.sink, nullptr, s.parameters.c_str(), countingSend, nullptr));
}

}  // extern "C"

namespace jvc_bench {
namespace {

// The ceiling, in instructions per call of the entry point as callgrind
// counts them, the host's transmit calls included. A seven-byte frame takes
// 8 ms on the 9600-baud line and the driver some 20 ns, so within these
// clarity wins; the ceilings only catch a change that costs far more.
constexpr double kCallCeiling = 100;   // movePtz and execute
constexpr double kEventCeiling = 250;  // handleEvent: two words to recognise first
constexpr std::size_t kKiB = 1024;

#define JVC_OP(fn) #fn, fn

const Operation kOperations[] = {
    {"floor", JVC_OP(opFloor), "floorFrame", Family::kFloor, 1, 1, 0, 0},
    {"movePtz/panPressStop", JVC_OP(opMovePtzPanPressStop), "morldll_movePtz", Family::kMovePtz, 2, 2,
     kCallCeiling, 0},
    {"movePtz/zoomStream", JVC_OP(opMovePtzZoomStream), "morldll_movePtz", Family::kMovePtz, 1, 1,
     kCallCeiling, 0},
    {"movePtz/twoFrames", JVC_OP(opMovePtzTwoFrames), "morldll_movePtz", Family::kMovePtz, 2, 3, kCallCeiling,
     0},
    {"execute/preset", JVC_OP(opExecutePreset), "morldll_execute", Family::kExecute, 1, 1, kCallCeiling, 0},
    {"execute/lensDrive", JVC_OP(opExecuteLensDrive), "morldll_execute", Family::kExecute, 1, 1, kCallCeiling,
     0},
    {"execute/refused", JVC_OP(opExecuteRefused), "morldll_execute", Family::kExecute, 1, 0, kCallCeiling, 0},
    {"handleEvent/arrowPressRelease", JVC_OP(opHandleEventArrowPressRelease), "morldll_handleEvent",
     Family::kHandleEvent, 2, 2, kEventCeiling, 0},
    {"handleEvent/menuPress", JVC_OP(opHandleEventMenuPress), "morldll_handleEvent", Family::kHandleEvent, 1,
     1, kEventCeiling, 0},
    {"handleEvent/unknownId", JVC_OP(opHandleEventUnknownId), "morldll_handleEvent", Family::kHandleEvent, 1,
     0, kEventCeiling, 0},
    {"init/typical", JVC_OP(opInitTypical), "morldll_init", Family::kInit, 1, 0, 0, 0},
    {"init/empty", JVC_OP(opInitEmpty), "morldll_init", Family::kInit, 1, 0, 0, 0},
    {"init/unrelated/1024", JVC_OP(opInitUnrelated1k), "morldll_init", Family::kInit, 1, 0, 0, kKiB},
    {"init/unrelated/4096", JVC_OP(opInitUnrelated4k), "morldll_init", Family::kInit, 1, 0, 0, 4 * kKiB},
    {"init/unrelated/16384", JVC_OP(opInitUnrelated16k), "morldll_init", Family::kInit, 1, 0, 0, 16 * kKiB},
    {"init/unrelated/65536", JVC_OP(opInitUnrelated64k), "morldll_init", Family::kInit, 1, 0, 0, 64 * kKiB},
    {"init/unrelated/262144", JVC_OP(opInitUnrelated256k), "morldll_init", Family::kInit, 1, 0, 0,
     256 * kKiB},
    {"init/unrelated/1048576", JVC_OP(opInitUnrelated1m), "morldll_init", Family::kInit, 1, 0, 0,
     1024 * kKiB},
};

#undef JVC_OP

bool isUnrelated(const Operation &op) { return op.textBytes != 0; }
bool isEmpty(const Operation &op) { return op.round == opInitEmpty; }

}  // namespace

const Operation *operations() { return kOperations; }
std::size_t operationCount() { return sizeof kOperations / sizeof kOperations[0]; }

std::string typicalParameters() { return "<parameters><parameter name='address'>3</parameter></parameters>"; }

std::string unrelatedParameters(std::size_t bytes) {
    // What a host might keep beside the driver's own setting: its panel
    // layout and settings of its own. None of it is "address". The filler
    // repeats up to the tail and is cut wherever the length falls, so every
    // size holds the same mix; a cut element is passed over like any other
    // text that is not an element.
    static const char kFiller[] =
        "<element type='button' id='PRESET_1' icon='P1' pos='0,96' label='Preset 1'></element>\n"
        "<parameter name='label'>Camera 3, stage left</parameter>\n"
        "<element type='slider' id='ZOOM' min='-2400' max='2400'/>\n"
        "<parameter\tname = \"joystickCurve\" >linear</parameter>\n";
    static const char kTail[] = "<parameter name='address'>3</parameter>";
    const std::size_t fillerBytes = sizeof kFiller - 1;
    const std::size_t tailBytes = sizeof kTail - 1;
    if (bytes < tailBytes) {
        std::fprintf(stderr, "a parameter text of %zu bytes cannot hold the address\n", bytes);
        std::exit(2);
    }
    std::string text;
    text.reserve(bytes);
    while (text.size() + tailBytes < bytes) {
        text.append(kFiller, std::min(fillerBytes, bytes - tailBytes - text.size()));
    }
    text += kTail;
    return text;
}

void prepare(Scene &scene, const Operation &op) {
    scene.api = &jvc_test::driver();
    scene.sink = Sink{};
    scene.floorTarget = FloorTarget{&scene.sink, countingSend};
    scene.floor = floorFrame;
    scene.parameters = isUnrelated(op) ? unrelatedParameters(op.textBytes)
                       : isEmpty(op)   ? std::string()
                                       : typicalParameters();
    scene.handle = nullptr;
    if (op.family != Family::kFloor && op.family != Family::kInit) {
        scene.handle =
            scene.api->init(&scene.sink, nullptr, typicalParameters().c_str(), countingSend, nullptr);
        if (scene.handle == nullptr) {
            std::fprintf(stderr, "morldll_init refused an instance\n");
            std::exit(2);
        }
    }
}

void finish(Scene &scene) {
    if (scene.handle != nullptr) scene.api->release(scene.handle);
    scene.handle = nullptr;
}

}  // namespace jvc_bench
