// Discrete commands: lens drives, switches, presets.
//
// Device quirks this file carries:
//  - Switch A has one frame for on and off alike.
//  - The lens drives keep no state: each call builds its frame anew, and a
//    drive stops only on the same command with value 0. They leave the
//    continuous-motion state alone.
//  - Lens A takes its speed from the zoom table.
#include "camera/camera_control.h"

#include "camera/speed_table.h"

namespace jvc {

std::int32_t execute(const Line &line, std::int32_t command, std::int32_t value) {
    switch (command) {
    case MORLDLL_CMD_LENS_A:
        if (value == 0) {
            sendFrame(line, FrameId::kLensAStop);
        } else {
            sendFrame(line, value < 0 ? FrameId::kLensANegative : FrameId::kLensAPositive,
                      zoomSpeedByte(value).speedByte);
        }
        return MORLDLL_OK;
    case MORLDLL_CMD_LENS_B:
        sendFrame(line, value < 0   ? FrameId::kLensBNegative
                        : value > 0 ? FrameId::kLensBPositive
                                    : FrameId::kLensBStop);
        return MORLDLL_OK;
    case MORLDLL_CMD_SWITCH_A_OFF:
    case MORLDLL_CMD_SWITCH_A_ON: sendFrame(line, FrameId::kSwitchA); return MORLDLL_OK;
    case MORLDLL_CMD_SWITCH_B_OFF:
    case MORLDLL_CMD_SWITCH_B_ON:
        sendFrame(line, FrameId::kSwitchB, command == MORLDLL_CMD_SWITCH_B_ON ? 0x01 : 0x00);
        return MORLDLL_OK;
    case MORLDLL_CMD_PRESET_1:
    case MORLDLL_CMD_PRESET_2:
        if (value < kPresetFirst || value > kPresetLast) return MORLDLL_ERR_PRESET_RANGE;
        sendFrame(line, command == MORLDLL_CMD_PRESET_1 ? FrameId::kPreset1 : FrameId::kPreset2,
                  static_cast<std::uint8_t>(value));
        return MORLDLL_OK;
    case MORLDLL_CMD_PRESET_3: return MORLDLL_OK;
    default: return MORLDLL_ERR_BAD_COMMAND;
    }
}

}  // namespace jvc
