// Fuzz target: the call stream. The input is decoded into one instance's
// address and a sequence of morldll_movePtz, morldll_execute and
// morldll_handleEvent calls, now and then on a null handle. Element ids and
// action words are drawn from the valid words, from mutations of them and
// from arbitrary bytes. Besides the checks on every frame (line_checker.h),
// each call must keep to its frame budget, give only its defined results,
// send nothing when it refuses, and put its frames in the defined order.
//
// Input layout: one address byte (0xFF: four raw bytes follow instead), then
// records of one operation byte and its arguments, until the input ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "jvc_tk_c676.h"
#include "line_checker.h"

namespace {

using jvc_fuzz::ByteStream;
using jvc_fuzz::ExactString;
using jvc_fuzz::Frame;
using jvc_fuzz::LineChecker;

// checkEvent relies on this order: indices 0 and 1 are the menu buttons, and 2 to 5 are the arrows
// in the order of kFastest.
const char *const kIds[] = {"OPEN_MENU", "CLOSE_MENU", "NORTH", "SOUTH", "WEST", "EAST"};
// Index 0 must stay the press, since checkEvent tests for it by number.
const char *const kActions[] = {"press", "release"};

// The first kKnownCount entries are the codes the driver accepts.
constexpr std::size_t kKnownCount = 9;
// Both a source of inputs and the reference for checkExecute. A newly accepted code belongs before
// the neighbours, with kKnownCount raised to match, or its acceptance is reported as an error.
constexpr std::int32_t kCommands[] = {
    MORLDLL_CMD_LENS_A,
    MORLDLL_CMD_LENS_B,
    MORLDLL_CMD_SWITCH_A_OFF,
    MORLDLL_CMD_SWITCH_A_ON,
    MORLDLL_CMD_SWITCH_B_OFF,
    MORLDLL_CMD_SWITCH_B_ON,
    MORLDLL_CMD_PRESET_1,
    MORLDLL_CMD_PRESET_2,
    MORLDLL_CMD_PRESET_3,
    // neighbours and aliases modulo 8 and 16 bits
    0,
    1,
    18,
    21,
    31,
    36,
    101,
    105,
    -1,
    -19,
    19 + 256,
    102 + 65536,
    -102,
    std::numeric_limits<std::int32_t>::min(),
    std::numeric_limits<std::int32_t>::max(),
};
constexpr std::size_t kCommandCount = sizeof kCommands / sizeof kCommands[0];

// Bounds the time one input can take; bytes left after that many calls are not used.
constexpr std::size_t kMaxCalls = 20000;

// A word: mostly one of the valid ones, sometimes a mutation of one,
// sometimes arbitrary bytes, now and then a null pointer.
template <std::size_t N>
ExactString word(ByteStream &in, const char *const (&words)[N]) {
    // One byte picks both the word and its treatment: below 0x80 it stays valid, up to 0xDF it is
    // mutated, up to 0xFD it is replaced by arbitrary bytes, and 0xFE and 0xFF give null. With six
    // ids, 0x83 is 131, and 131 % 6 = 5 selects EAST for mutation.
    const std::uint8_t s = in.byte();
    const std::string base = words[s % N];
    if (s < 0x80) return ExactString(base.data(), base.size());
    if (s < 0xE0) {
        std::string w = base;
        const std::uint8_t how = in.byte();
        const std::uint8_t arg = in.byte();
        // The words in both tables are non-empty, so the remainder is defined and at is a valid
        // index. A mutation may still leave a valid word, for instance by writing the same letter
        // back; that does no harm, because checkEvent classifies the final text.
        const std::size_t at = arg % w.size();
        switch (how % 7) {
        case 0: w[at] = static_cast<char>(w[at] ^ 0x20); break;  // change of case
        case 1: w.pop_back(); break;
        case 2: w.push_back(static_cast<char>(arg)); break;
        case 3: w[at] = static_cast<char>(arg); break;
        case 4: w.insert(w.begin(), static_cast<char>(arg)); break;
        // Keeps the first at characters, so the result is empty when at is 0.
        case 5: w.resize(at); break;
        case 6: w += ' '; break;
        }
        return ExactString(w.data(), w.size());
    }
    if (s < 0xFE) {
        char bytes[24];
        // Gives 0 to 23 bytes, so the empty word occurs too.
        const std::size_t length = in.byte() % sizeof bytes;
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(in.byte());
        return ExactString(bytes, length);
    }
    return ExactString();
}

std::int32_t command(ByteStream &in) {
    const std::uint8_t s = in.byte();
    // 224 of the 256 selector values take a code from the table; the others read a raw 32-bit
    // code, which would seldom hit a known one by chance.
    if (s < 0xE0) return kCommands[s % kCommandCount];
    return in.signed32();
}

template <std::size_t N>
int indexOf(const char *text, const char *const (&words)[N]) {
    // A null word counts as unknown, so checkEvent expects silence for it.
    if (text == nullptr) return -1;
    for (std::size_t i = 0; i < N; ++i) {
        if (std::strcmp(text, words[i]) == 0) return static_cast<int>(i);
    }
    return -1;
}

// Bytes 3..5 of a frame, as one number, for short comparisons.
int head(const Frame &f) { return f[3] << 16 | f[4] << 8 | f[5]; }

// The value head() gives for a frame whose bytes 3 to 5 are 82 45 0E.
constexpr int kZoomStop = 0x82450E;

// Pan takes precedence over tilt: with pan 8000 and tilt 500 the last frame must begin 83 45 00
// after its three leading bytes, and tilt is not looked at. With both at zero only the result, the
// count and the order are checked, because which stops are due depends on earlier calls.
void checkMove(const std::vector<Frame> &frames, std::int32_t result, std::int32_t pan, std::int32_t tilt) {
    JVC_FUZZ_CHECK(result == 0, "movePtz returned other than 0");
    JVC_FUZZ_CHECK(frames.size() <= 2, "movePtz sent more than two frames");
    if (frames.size() == 2) {
        JVC_FUZZ_CHECK(head(frames[0]) == kZoomStop, "the first of two frames is not the zoom stop");
    }
    if (pan != 0) {
        JVC_FUZZ_CHECK(!frames.empty() && head(frames.back()) == (pan > 0 ? 0x834500 : 0x834501),
                       "a pan demand without its pan frame last");
    } else if (tilt != 0) {
        JVC_FUZZ_CHECK(!frames.empty() && head(frames.back()) == (tilt > 0 ? 0x834503 : 0x834504),
                       "a tilt demand without its tilt frame last");
    }
}

// Works out the expected result from code and value alone, without any state from earlier calls,
// then compares both the result and the frame count with it.
void checkExecute(const std::vector<Frame> &frames, std::int32_t result, std::int32_t code,
                  std::int32_t value) {
    JVC_FUZZ_CHECK(
        result == MORLDLL_OK || result == MORLDLL_ERR_BAD_COMMAND || result == MORLDLL_ERR_PRESET_RANGE,
        "execute gave an undefined result");
    JVC_FUZZ_CHECK(frames.size() <= 1, "execute sent more than one frame");
    if (result != MORLDLL_OK) JVC_FUZZ_CHECK(frames.empty(), "a refused command sent a frame");

    bool known = false;
    for (std::size_t i = 0; i < kKnownCount; ++i) known = known || kCommands[i] == code;
    const bool preset = code == MORLDLL_CMD_PRESET_1 || code == MORLDLL_CMD_PRESET_2;
    // An unknown code is decided before the value is looked at. Only the first two presets have a
    // range: 1 and 99 pass, 0 and 100 give MORLDLL_ERR_PRESET_RANGE. For the other known codes
    // every value is acceptable.
    const std::int32_t expected = !known                                ? MORLDLL_ERR_BAD_COMMAND
                                  : preset && (value < 1 || value > 99) ? MORLDLL_ERR_PRESET_RANGE
                                                                        : MORLDLL_OK;
    JVC_FUZZ_CHECK(result == expected, "execute gave the wrong result for its code and value");
    if (result == MORLDLL_OK) {
        // MORLDLL_CMD_PRESET_3 is accepted yet sends nothing; each other accepted code sends one
        // frame.
        JVC_FUZZ_CHECK(frames.size() == (code == MORLDLL_CMD_PRESET_3 ? 0u : 1u),
                       "an accepted command did not send its one frame");
    }
}

// Classifies both words with indexOf, then holds the frames to the rules for unknown words, menu
// buttons or arrows.
void checkEvent(const std::vector<Frame> &frames, const char *id, const char *action) {
    JVC_FUZZ_CHECK(frames.size() <= 2, "handleEvent sent more than two frames");
    const int which = indexOf(id, kIds);
    const int what = indexOf(action, kActions);
    if (which < 0 || what < 0) {
        JVC_FUZZ_CHECK(frames.empty(), "an unknown id or action sent a frame");
        return;
    }
    const bool press = what == 0;
    // A menu button acts on the press alone; its release is recognised but must stay silent.
    if (which < 2) {  // the menu buttons
        JVC_FUZZ_CHECK(frames.size() == (press ? 1u : 0u), "a menu button sent the wrong count");
        if (press) {
            JVC_FUZZ_CHECK(head(frames[0]) == (which == 0 ? 0x824529 : 0x82452A), "wrong menu frame");
        }
        return;
    }
    // An arrow may first have to end a running zoom, which accounts for the second frame.
    if (frames.size() == 2) {
        JVC_FUZZ_CHECK(head(frames[0]) == kZoomStop, "the first of two frames is not the zoom stop");
    }
    if (press) {
        static const Frame kFastest[] = {
            {0x83, 0x45, 0x03, 0x1E},
            {0x83, 0x45, 0x04, 0x1E},  // NORTH, SOUTH
            {0x83, 0x45, 0x01, 0x16},
            {0x83, 0x45, 0x00, 0x16},  // WEST, EAST
        };
        JVC_FUZZ_CHECK(!frames.empty(), "an arrow press sent nothing");
        // Drops the three leading bytes and compares the rest, speed byte included. EAST has index
        // 5, so it is held against kFastest[3], 83 45 00 16.
        const Frame tail(frames.back().begin() + 3, frames.back().end());
        JVC_FUZZ_CHECK(tail == kFastest[which - 2], "an arrow press is not its full-speed frame");
    } else {
        for (const Frame &f : frames) {
            // Length tells the two kinds apart: a drive frame has seven bytes with its speed, a
            // stop has six. A release that sends nothing also passes, since the loop then has no
            // frame to look at.
            JVC_FUZZ_CHECK(f.size() == 6, "an arrow release sent something other than a stop");
        }
    }
}

}  // namespace

// libFuzzer calls this once per input. Each run creates and releases its own instance, so the
// remembered demands of one input do not reach the next.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    ByteStream in(data, size);

    const std::uint8_t first = in.byte();
    // 0xFF is the escape, so address 255 itself can only come from the four raw bytes.
    const std::int32_t address = first != 0xFF ? first : in.signed32();
    char text[96];
    std::snprintf(text, sizeof text, "<parameter name='address'>%ld</parameter>", static_cast<long>(address));
    // The expected byte comes from the reference reading of the same text the driver gets, cut to
    // its low eight bits: a reading of 259 would give 3.
    const std::uint8_t addressByte =
        static_cast<std::uint8_t>(static_cast<std::uint32_t>(jvc_fuzz::referenceAddress(text)) & 0xFFu);

    // Passed to the driver as the transmit context, so it has to outlive the handle.
    LineChecker line(addressByte);
    DriverInstance *handle = morldll_init(&line, nullptr, text, &LineChecker::send, nullptr);
    JVC_FUZZ_CHECK(handle != nullptr, "init refused although it had a transmit function");

    for (std::size_t calls = 0; !in.empty() && calls < kMaxCalls; ++calls) {
        const std::uint8_t op = in.byte();
        // The operation bytes 0xF8 to 0xFF select the null handle. The same byte modulo 3 picks
        // the call, so all three entry points are reached with null: 0xF8 gives handleEvent, 0xF9
        // movePtz and 0xFA execute.
        DriverInstance *target = (op & 0xF8) == 0xF8 ? nullptr : handle;
        // beginCall and endCall bracket one driver call, so the checks below judge that call's
        // frames alone.
        line.beginCall();
        switch (op % 3) {
        case 0: {
            // Read in separate statements because C++ leaves the evaluation order of function
            // arguments open; the same input must decode to the same call under every compiler.
            const std::int32_t pan = in.demand();
            const std::int32_t tilt = in.demand();
            const std::int32_t zoom = in.demand();
            const std::int32_t result = morldll_movePtz(target, pan, tilt, zoom);
            const std::vector<Frame> &frames = line.endCall();
            if (target == nullptr) {
                JVC_FUZZ_CHECK(result == 0 && frames.empty(), "movePtz on a null handle");
            } else {
                checkMove(frames, result, pan, tilt);
            }
            break;
        }
        case 1: {
            const std::int32_t code = command(in);
            const std::int32_t value = in.demand();
            const std::int32_t result = morldll_execute(target, code, value);
            const std::vector<Frame> &frames = line.endCall();
            if (target == nullptr) {
                // Without an instance even a known code must be refused as a bad command.
                JVC_FUZZ_CHECK(result == MORLDLL_ERR_BAD_COMMAND && frames.empty(),
                               "execute on a null handle");
            } else {
                checkExecute(frames, result, code, value);
            }
            break;
        }
        default: {
            // Both words are kept in variables because checkEvent reads the same text again after
            // the call.
            const ExactString id = word(in, kIds);
            const ExactString action = word(in, kActions);
            morldll_handleEvent(target, id.get(), action.get());
            const std::vector<Frame> &frames = line.endCall();
            if (target == nullptr) {
                JVC_FUZZ_CHECK(frames.empty(), "handleEvent on a null handle");
            } else {
                checkEvent(frames, id.get(), action.get());
            }
            break;
        }
        }
    }
    morldll_release(handle);
    return 0;
}
