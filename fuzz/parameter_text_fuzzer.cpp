// Fuzz target: the parameter text. The input, cut at its first NUL, is the
// text handed to morldll_init. Whatever it holds, the instance is created
// silently, and every frame it then sends carries the low 8 bits of the
// address the text sets (1 when it sets none), read here by an independent
// scan of the same element rules.
#include <cstddef>
#include <cstdint>

#include "jvc_tk_c676.h"
#include "line_checker.h"

namespace {

using jvc_fuzz::Frame;
using jvc_fuzz::LineChecker;

enum class Call { kMove, kExecute, kEvent };

struct Step {
    Call call;
    std::int32_t a, b, c;  // movePtz demands, or execute command and value
    const char *id;
    const char *action;
    std::int32_t result;
    Frame fromByte3;  // the one frame expected, from byte 3 on; empty for none
};

const Step kSteps[] = {
    {Call::kMove, 8000, 0, 0, nullptr, nullptr, 0, {0x83, 0x45, 0x00, 0x16}},
    {Call::kEvent, 0, 0, 0, "NORTH", "press", 0, {0x83, 0x45, 0x03, 0x1E}},
    {Call::kEvent, 0, 0, 0, "NORTH", "release", 0, {0x82, 0x45, 0x05}},
    {Call::kExecute, MORLDLL_CMD_SWITCH_B_ON, 0, 0, nullptr, nullptr, MORLDLL_OK, {0x83, 0x45, 0x11, 0x01}},
    {Call::kExecute, MORLDLL_CMD_PRESET_1, 0, 0, nullptr, nullptr, MORLDLL_ERR_PRESET_RANGE, {}},
    {Call::kExecute, MORLDLL_CMD_PRESET_1, 99, 0, nullptr, nullptr, MORLDLL_OK, {0x83, 0x42, 0x00, 0x63}},
    {Call::kEvent, 0, 0, 0, "OPEN_MENU", "press", 0, {0x82, 0x45, 0x29}},
    {Call::kMove, 0, 0, 0, nullptr, nullptr, 0, {}},
};

void run(DriverInstance *handle, LineChecker &line, std::uint8_t address, const Step &step) {
    line.beginCall();
    std::int32_t result = 0;
    switch (step.call) {
    case Call::kMove: result = morldll_movePtz(handle, step.a, step.b, step.c); break;
    case Call::kExecute: result = morldll_execute(handle, step.a, step.b); break;
    case Call::kEvent: morldll_handleEvent(handle, step.id, step.action); break;
    }
    const std::vector<Frame> &frames = line.endCall();
    JVC_FUZZ_CHECK(result == step.result, "unexpected result");
    if (step.fromByte3.empty()) {
        JVC_FUZZ_CHECK(frames.empty(), "a frame where none belongs");
        return;
    }
    Frame expected{0xB1, 0x01, address};
    expected.insert(expected.end(), step.fromByte3.begin(), step.fromByte3.end());
    JVC_FUZZ_CHECK(frames.size() == 1 && frames[0] == expected, "not the frame expected");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const jvc_fuzz::ExactString text(reinterpret_cast<const char *>(data), size);
    const std::uint8_t address =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(jvc_fuzz::referenceAddress(text.get())) & 0xFFu);

    // Without a transmit function there is no instance, whatever the text.
    JVC_FUZZ_CHECK(morldll_init(nullptr, nullptr, text.get(), nullptr, nullptr) == nullptr,
                   "an instance without a transmit function");

    // The reserved arguments carry junk: it must not matter.
    void *junk = reinterpret_cast<void *>(static_cast<std::uintptr_t>(0x5A5A5A5Au));
    LineChecker line(address);
    DriverInstance *handle = morldll_init(&line, junk, text.get(), &LineChecker::send, junk);
    JVC_FUZZ_CHECK(handle != nullptr, "init refused a text although it had a transmit function");

    // A second instance from the same text, released at once: both silent.
    LineChecker idle(address);
    DriverInstance *other = morldll_init(&idle, nullptr, text.get(), &LineChecker::send, nullptr);
    JVC_FUZZ_CHECK(other != nullptr, "init refused a text although it had a transmit function");
    morldll_release(other);

    for (const Step &step : kSteps) run(handle, line, address, step);
    morldll_release(handle);
    return 0;
}
