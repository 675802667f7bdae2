# Shared part of the Linux cross toolchains for Debian's cross compilers;
# the including file sets JVC_LINUX_TRIPLE (aarch64-linux-gnu or
# arm-linux-gnueabihf), JVC_QEMU (qemu-aarch64 or qemu-arm) and
# CMAKE_SYSTEM_PROCESSOR first.
#
# The target's C and C++ runtimes are the ones Debian's cross packages put
# under /usr/<triple> (libc6-<arch>-cross, libstdc++6-<arch>-cross). ctest
# runs the target programs under qemu's user-mode emulation with that
# directory as the root for the dynamic loader and its libraries, so
# neither binfmt_misc nor any multiarch package of the target is needed.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${JVC_LINUX_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${JVC_LINUX_TRIPLE}-g++)

set(JVC_CROSS_ROOT /usr/${JVC_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${JVC_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(JVC_QEMU_PROGRAM ${JVC_QEMU} REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${JVC_QEMU_PROGRAM} -L ${JVC_CROSS_ROOT})
