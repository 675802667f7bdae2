# Shared part of the mingw-w64 toolchains; the including file sets
# JVC_MINGW_TRIPLE (x86_64-w64-mingw32 or i686-w64-mingw32) and
# CMAKE_SYSTEM_PROCESSOR first.
#
# The posix thread-model compilers are used throughout: their libstdc++ has
# std::thread, which the tests need. Everything is linked statically, so
# neither the DLL nor the test programs need libstdc++-6, libgcc_s_* or
# libwinpthread-1 at load time; wine runs them without extra DLLs.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${JVC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JVC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${JVC_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${JVC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the Windows programs under wine, through a wrapper that keeps
# wine quiet, private to the build tree and away from any display.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
