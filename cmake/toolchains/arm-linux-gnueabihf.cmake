# 32-bit ARM Linux with hardware floating point (armhf, e.g. Raspberry Pi OS
# 32-bit) with Debian's cross compiler; tests run under qemu-arm.
#   cmake -S . -B build/armhf --toolchain cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_PROCESSOR arm)
set(JVC_LINUX_TRIPLE arm-linux-gnueabihf)
set(JVC_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
