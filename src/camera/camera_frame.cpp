#include "camera/camera_frame.h"

#include "driver/driver_instance.h"

namespace jvc {
namespace {

std::uint8_t addressByte(const DriverInstance &instance) {
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(instance.address) & 0xFFu);
}

void fillHeader(std::uint8_t (&buf)[kFrameBufferSize], std::uint8_t address, std::uint8_t mark,
                std::uint8_t group, std::uint8_t command) {
    buf[0] = kFrameStart;
    buf[1] = kFrameConstant;
    buf[2] = address;
    buf[3] = mark;
    buf[4] = group;
    buf[5] = command;
}

}  // namespace

std::int32_t buildShortFrame(std::uint8_t (&buf)[kFrameBufferSize], std::uint8_t address,
                             std::uint8_t group, std::uint8_t command) {
    fillHeader(buf, address, kMarkShort, group, command);
    return kShortFrameLength;
}

std::int32_t buildLongFrame(std::uint8_t (&buf)[kFrameBufferSize], std::uint8_t address,
                            std::uint8_t mark, std::uint8_t group, std::uint8_t command,
                            std::uint8_t parameter) {
    fillHeader(buf, address, mark, group, command);
    buf[6] = parameter;
    return kLongFrameLength;
}

void sendShort(const DriverInstance &instance, std::uint8_t command) {
    std::uint8_t buf[kFrameBufferSize];
    const std::int32_t length = buildShortFrame(buf, addressByte(instance), kGroupControl, command);
    instance.send(instance.sendContext, buf, length);
}

void sendLong(const DriverInstance &instance, std::uint8_t group, std::uint8_t command,
              std::uint8_t parameter, std::uint8_t mark) {
    std::uint8_t buf[kFrameBufferSize];
    const std::int32_t length =
        buildLongFrame(buf, addressByte(instance), mark, group, command, parameter);
    instance.send(instance.sendContext, buf, length);
}

}  // namespace jvc
