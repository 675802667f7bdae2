# 64-bit ARM Linux (arm64, e.g. a Raspberry Pi 3/4/5 on a 64-bit system)
# with Debian's cross compiler; tests run under qemu-aarch64.
#   cmake -S . -B build/arm64 --toolchain cmake/toolchains/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(JVC_LINUX_TRIPLE aarch64-linux-gnu)
set(JVC_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross-common.cmake)
