# JVC_DRIVER_INSTALL_DIR: where an install puts the driver, relative to the
# prefix. The driver is a plug-in loaded by path, without a soname: on Linux
# it goes to a directory of its own under the multiarch library directory
# (lib/x86_64-linux-gnu/jvc_tk_c676), out of the linker's search path, so
# that nothing runs ldconfig for it; ptzhost looks there (driver_library.cpp,
# the path relative to its own directory). Elsewhere it stays in the library
# directory.
include_guard(GLOBAL)
include(GNUInstallDirs)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(_jvc_multiarch ${CMAKE_LIBRARY_ARCHITECTURE})
  if(NOT _jvc_multiarch)
    # Cross compilers: the multiarch name is the target's triple
    # (aarch64-linux-gnu, arm-linux-gnueabihf), as dpkg-architecture says.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE _jvc_multiarch
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    find_program(JVC_DPKG_ARCHITECTURE dpkg-architecture)
    if(_jvc_multiarch AND JVC_DPKG_ARCHITECTURE)
      execute_process(COMMAND ${JVC_DPKG_ARCHITECTURE} -t ${_jvc_multiarch} -qDEB_HOST_MULTIARCH
                      OUTPUT_VARIABLE _jvc_debian_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(_jvc_debian_multiarch)
        set(_jvc_multiarch ${_jvc_debian_multiarch})
      endif()
    endif()
  endif()
  if(_jvc_multiarch)
    set(JVC_DRIVER_INSTALL_DIR lib/${_jvc_multiarch}/jvc_tk_c676)
  else()
    set(JVC_DRIVER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/jvc_tk_c676)
  endif()
else()
  set(JVC_DRIVER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR})
endif()
