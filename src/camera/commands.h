// Discrete commands of the host and their results.
#ifndef JVC_CAMERA_COMMANDS_H
#define JVC_CAMERA_COMMANDS_H

#include <cstdint>

#include "jvc_tk_c676.h"

struct DriverInstance;

namespace jvc {

// The codes and results are the ones the public header announces.
enum CommandCode : std::int32_t {
    CMD_LENS_A = MORLDLL_CMD_LENS_A,
    CMD_LENS_B = MORLDLL_CMD_LENS_B,
    CMD_SWITCH_A_OFF = MORLDLL_CMD_SWITCH_A_OFF,
    CMD_SWITCH_A_ON = MORLDLL_CMD_SWITCH_A_ON,
    CMD_SWITCH_B_OFF = MORLDLL_CMD_SWITCH_B_OFF,
    CMD_SWITCH_B_ON = MORLDLL_CMD_SWITCH_B_ON,
    CMD_PRESET_1 = MORLDLL_CMD_PRESET_1,
    CMD_PRESET_2 = MORLDLL_CMD_PRESET_2,
    CMD_PRESET_3 = MORLDLL_CMD_PRESET_3,
};

enum Result : std::int32_t {
    RESULT_OK = MORLDLL_OK,
    ERR_BAD_COMMAND = MORLDLL_ERR_BAD_COMMAND,  // the command code is not in the table
    ERR_PRESET_RANGE = MORLDLL_ERR_PRESET_RANGE, // the preset number is below 1 or above 99
};

constexpr std::int32_t kPresetFirst = 1;
constexpr std::int32_t kPresetLast = 99;

// Sends the frame of one command, or nothing when it refuses.
std::int32_t execute(const DriverInstance &instance, std::int32_t command, std::int32_t value);

}  // namespace jvc

#endif
