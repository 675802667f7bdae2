// Discrete commands of the host and their results.
#ifndef JVC_CAMERA_COMMANDS_H
#define JVC_CAMERA_COMMANDS_H

#include <cstdint>

struct DriverInstance;

namespace jvc {

enum CommandCode : std::int32_t {
    CMD_LENS_A = 19,
    CMD_LENS_B = 20,
    CMD_SWITCH_A_OFF = 32,
    CMD_SWITCH_A_ON = 33,
    CMD_SWITCH_B_OFF = 34,
    CMD_SWITCH_B_ON = 35,
    CMD_PRESET_1 = 102,
    CMD_PRESET_2 = 103,
    CMD_PRESET_3 = 104,
};

enum Result : std::int32_t {
    RESULT_OK = 0,
    ERR_BAD_COMMAND = -1,   // the command code is not in the table
    ERR_PRESET_RANGE = -2,  // the preset number is below 1 or above 99
};

constexpr std::int32_t kPresetFirst = 1;
constexpr std::int32_t kPresetLast = 99;

// Sends the frame of one command, or nothing when it refuses.
std::int32_t execute(const DriverInstance &instance, std::int32_t command, std::int32_t value);

}  // namespace jvc

#endif
