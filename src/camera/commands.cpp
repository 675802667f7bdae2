// Discrete commands: lens drives, switches, presets.
//
// Device quirks this file carries:
//  - Switch A has one frame for on and off alike.
//  - The lens drives keep no state: each call builds its frame anew, and a
//    drive stops only on the same command with value 0. They leave the
//    continuous-motion state alone.
//  - Lens A takes its speed from the zoom table.
#include "camera/commands.h"

#include "camera/camera_frame.h"
#include "camera/speed_table.h"
#include "driver/driver_instance.h"

namespace jvc {

std::int32_t execute(const DriverInstance &instance, std::int32_t command, std::int32_t value) {
    switch (command) {
    case CMD_LENS_A:
        if (value == 0) {
            sendShort(instance, kLensAStop);
        } else {
            sendLong(instance, kGroupControl, value < 0 ? kLensANegative : kLensAPositive,
                     zoomSpeedByte(value).speedByte);
        }
        return RESULT_OK;
    case CMD_LENS_B:
        sendShort(instance, value < 0 ? kLensBNegative : value > 0 ? kLensBPositive : kLensBStop);
        return RESULT_OK;
    case CMD_SWITCH_A_OFF:
    case CMD_SWITCH_A_ON:
        sendShort(instance, kSwitchA);
        return RESULT_OK;
    case CMD_SWITCH_B_OFF:
    case CMD_SWITCH_B_ON:
        sendLong(instance, kGroupControl, kSwitchB, command == CMD_SWITCH_B_ON ? 0x01 : 0x00,
                 kSwitchBMark);
        return RESULT_OK;
    case CMD_PRESET_1:
    case CMD_PRESET_2:
        if (value < kPresetFirst || value > kPresetLast) return ERR_PRESET_RANGE;
        if (command == CMD_PRESET_1) {
            sendLong(instance, kGroupPreset1, kPreset1, static_cast<std::uint8_t>(value));
        } else {
            sendLong(instance, kGroupControl, kPreset2, static_cast<std::uint8_t>(value));
        }
        return RESULT_OK;
    case CMD_PRESET_3:
        return RESULT_OK;
    default:
        return ERR_BAD_COMMAND;
    }
}

}  // namespace jvc

extern "C" MORLDLL_API int32_t MORLDLL_CALL morldll_execute(DriverInstance *handle, int32_t command,
                                                            int32_t value) {
    if (handle == nullptr) return jvc::ERR_BAD_COMMAND;
    return jvc::execute(*handle, command, value);
}
