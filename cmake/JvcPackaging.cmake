# Packages of the driver library, its header, ptzhost and the docs:
#   Linux (native, arm64, armhf): a .deb     cpack --config build/<preset>/CPackConfig.cmake
#   Windows (mingw64, mingw32):   a .zip     (run in the build directory)
#
# The .deb's architecture and dependencies are computed, not written here:
#  - the architecture is what dpkg-architecture names the compiler's target
#    (gcc -dumpmachine: x86_64-linux-gnu -> amd64, aarch64-linux-gnu -> arm64,
#    arm-linux-gnueabihf -> armhf);
#  - native builds let CPack run dpkg-shlibdeps on the packaged binaries;
#  - cross builds run dpkg-shlibdeps the same way at packaging time
#    (cmake/JvcDebCrossDepends.cmake), told the target architecture and
#    pointed at the cross C and C++ runtimes under /usr/<triple>. Those come
#    from Debian's libc6-<arch>-cross and friends, whose shlibs files name
#    libc6:arm64 or libgcc-s1-arm64-cross; on the board the packages are
#    libc6, libgcc-s1, so the architecture qualifier and the -<arch>-cross
#    suffix are taken off; a library they give no version for (libstdc++6)
#    is asked for at the version of the cross package linked against.
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME jvc-tk-c676)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The one maintainer field: a neutral name and address, for every package
# (the .deb's Maintainer, the vendor of the .zip).
set(JVC_PACKAGE_MAINTAINER_NAME "jvc_tk_c676 maintainers")
set(JVC_PACKAGE_MAINTAINER "${JVC_PACKAGE_MAINTAINER_NAME} <maintainers@users.noreply.c-seed-754f181c.example>")
set(CPACK_PACKAGE_VENDOR "${JVC_PACKAGE_MAINTAINER_NAME}")
set(CPACK_PACKAGE_CONTACT "${JVC_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${JVC_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "JVC TK-C676 PTZ camera driver plug-in for RS-485, with the ptzhost reference host")
set(CPACK_PACKAGE_DESCRIPTION
    "A dynamic library a camera-control host loads by path to drive a JVC TK-C676 \
pan-tilt-zoom camera on an RS-485 line, its C header, and ptzhost, a command-line \
host that drives the library on a dry line or a serial device. One package holds \
it all: the header for hosts built against the driver is in /usr/include, with no \
-dev package; the plug-in has no soname and lives in a directory of its own.")
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

# The docs go with every package: the README and, under docs/ beside it as
# in the source tree so that its links hold, every page of docs/ with its
# pictures.
set(_jvc_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${_jvc_doc_dir})
file(GLOB _jvc_doc_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${_jvc_doc_pages} DESTINATION ${_jvc_doc_dir}/docs)

# The licence: LICENSE as it is in the .zip; in the .deb the copyright file
# Debian wants there, in its machine-readable form, made from LICENSE.
if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${_jvc_doc_dir})
else()
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE _jvc_license_lines)
  set(_jvc_copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: jvc_tk_c676

Files: *
Copyright: 2026 The jvc_tk_c676 authors
License: Expat

License: Expat
")
  # The licence's own words: what follows its copyright line, each line
  # indented by one space and an empty line as " .".
  set(_jvc_in_terms OFF)
  set(_jvc_blank OFF)
  foreach(_line IN LISTS _jvc_license_lines)
    if(_line MATCHES "^Copyright ")
      set(_jvc_in_terms ON)
      continue()
    endif()
    if(NOT _jvc_in_terms)
      continue()
    endif()
    if(_line STREQUAL "")
      set(_jvc_blank ON)
      continue()
    endif()
    if(_jvc_blank AND NOT _jvc_copyright MATCHES "License: Expat\n$")
      string(APPEND _jvc_copyright " .\n")
    endif()
    set(_jvc_blank OFF)
    string(APPEND _jvc_copyright " ${_line}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/debian-copyright.new "${_jvc_copyright}")
  configure_file(${PROJECT_BINARY_DIR}/debian-copyright.new ${PROJECT_BINARY_DIR}/debian-copyright COPYONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_BINARY_DIR}/debian-copyright DESTINATION ${_jvc_doc_dir} RENAME copyright)
endif()

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_jvc_windows win64)
  else()
    set(_jvc_windows win32)
  endif()
  set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${_jvc_windows})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine
                  OUTPUT_VARIABLE _jvc_triple OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc)
  find_program(JVC_DPKG_ARCHITECTURE dpkg-architecture)
  if(_rc EQUAL 0 AND JVC_DPKG_ARCHITECTURE)
    execute_process(COMMAND ${JVC_DPKG_ARCHITECTURE} -t ${_jvc_triple} -qDEB_HOST_ARCH
                    OUTPUT_VARIABLE _jvc_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_QUIET RESULT_VARIABLE _rc)
  endif()
  if(NOT _jvc_deb_arch)
    message(STATUS "No .deb package: no Debian architecture for '${_jvc_triple}' (dpkg-dev installed?)")
    return()
  endif()
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${_jvc_deb_arch})

  if(NOT CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    # The binaries of the package, known once the build is generated.
    set(_jvc_binaries "$<TARGET_FILE:jvc_tk_c676>")
    if(TARGET ptzhost)
      string(APPEND _jvc_binaries ";$<TARGET_FILE:ptzhost>")
    endif()
    file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/JvcCPackProjectConfig.cmake CONTENT
"# Made by cmake/JvcPackaging.cmake: the .deb's dependencies for this cross build.
if(CPACK_GENERATOR STREQUAL \"DEB\")
  set(JVC_DEB_ARCH ${_jvc_deb_arch})
  set(JVC_CROSS_LIBRARY_DIR ${CMAKE_FIND_ROOT_PATH}/lib)
  set(JVC_DEB_BINARIES \"${_jvc_binaries}\")
  include(${PROJECT_SOURCE_DIR}/cmake/JvcDebCrossDepends.cmake)
endif()
")
    set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/JvcCPackProjectConfig.cmake)
  endif()
else()
  return()
endif()

include(CPack)
