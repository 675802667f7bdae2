// The operations that the benchmarks time and the call counter counts, in
// one table so that both measure the same thing.
//
// Each operation is one round of calls made by its own C function, through
// the entry points resolved from the loaded module. Each call operation has
// a ceiling in instructions per call of its entry point. The ratio to the
// floor, printed beside it for comparison, is the cost of a round divided
// by the floor's cost times the larger of the round's calls and frames.
#ifndef JVC_BENCH_OPERATIONS_H
#define JVC_BENCH_OPERATIONS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "driver_under_test.h"
#include "floor_frame.h"

namespace jvc_bench {

// What one operation works on.
struct Scene {
    const jvc_test::DriverApi *api = nullptr;
    DriverInstance *handle = nullptr;  // an instance at address 3, sending to sink
    Sink sink{};
    FloorTarget floorTarget{};
    void (*floor)(const FloorTarget *) = nullptr;  // floorFrame, through a pointer
    std::string parameters;                        // the text the init operations pass
};

enum class Family { kFloor, kMovePtz, kExecute, kHandleEvent, kInit };

struct Operation {
    const char *name;        // benchmark name, e.g. "movePtz/panPressStop"
    const char *symbol;      // the C function that makes one round
    void (*round)(Scene &);  // that function
    const char *target;      // the function whose calls the round makes: an entry point or floorFrame
    Family family;
    int calls;              // calls of target per round
    int frames;             // frames sent per round
    double ceiling;         // most instructions per call of target (callgrind); 0 for none
    std::size_t textBytes;  // init operations: length of the parameter text
};

// The table, the floor first.
const Operation *operations();
std::size_t operationCount();

// Calls or frames per round, whichever is more: the number of floors a
// round is held against.
inline int floorsPerRound(const Operation &op) { return op.calls > op.frames ? op.calls : op.frames; }

// Gets a scene ready for op: the instance for the call operations, the
// parameter text for the init operations. finish() releases what it made.
void prepare(Scene &scene, const Operation &op);
void finish(Scene &scene);

// The parameter text a host typically passes: the address, nothing else.
std::string typicalParameters();
// A text of exactly `bytes` bytes full of elements the driver passes over,
// with the address element at its end.
std::string unrelatedParameters(std::size_t bytes);

}  // namespace jvc_bench

#endif
