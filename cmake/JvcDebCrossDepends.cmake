# Run by cpack for the .deb of a cross build: the package's Depends from
# dpkg-shlibdeps on the target's binaries. Needs JVC_DEB_ARCH (arm64),
# JVC_CROSS_LIBRARY_DIR (/usr/aarch64-linux-gnu/lib) and JVC_DEB_BINARIES.
find_program(JVC_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NOT JVC_DPKG_SHLIBDEPS)
  message(FATAL_ERROR "dpkg-shlibdeps (package dpkg-dev) is needed for the .deb's dependencies")
endif()
foreach(binary IN LISTS JVC_DEB_BINARIES)
  if(NOT EXISTS "${binary}")
    message(FATAL_ERROR "${binary} is not built: build before packaging")
  endif()
endforeach()

# dpkg-shlibdeps wants a debian/control where it runs; an empty one will do.
string(RANDOM LENGTH 8 _jvc_tag)
set(_jvc_work "${CPACK_PACKAGE_DIRECTORY}/_shlibdeps-${_jvc_tag}")
file(MAKE_DIRECTORY "${_jvc_work}/debian")
file(WRITE "${_jvc_work}/debian/control" "")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C DEB_HOST_ARCH=${JVC_DEB_ARCH}
          ${JVC_DPKG_SHLIBDEPS} -O -l${JVC_CROSS_LIBRARY_DIR} ${JVC_DEB_BINARIES}
  WORKING_DIRECTORY "${_jvc_work}"
  OUTPUT_VARIABLE _jvc_out ERROR_VARIABLE _jvc_err RESULT_VARIABLE _jvc_rc
  OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${_jvc_work}")
if(NOT _jvc_rc EQUAL 0 OR NOT _jvc_out MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed for ${JVC_DEB_ARCH}: ${_jvc_err}${_jvc_out}")
endif()
string(REPLACE ", " ";" _jvc_items "${CMAKE_MATCH_1}")
set(_jvc_depends "")
foreach(item IN LISTS _jvc_items)
  # The cross packages' names on the build host, as they are on the board:
  # libc6:arm64 and libgcc-s1-arm64-cross are libc6 and libgcc-s1 there.
  string(REGEX REPLACE ":${JVC_DEB_ARCH}( |$)" "\\1" item "${item}")
  string(REGEX REPLACE "-${JVC_DEB_ARCH}-cross( |$)" "\\1" item "${item}")
  # A library whose shlibs give no version (libstdc++6) needs at least
  # the release the binaries were linked against: the cross package's.
  if(item MATCHES "^[^ ]+$")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${item}-${JVC_DEB_ARCH}-cross
                    OUTPUT_VARIABLE _jvc_version ERROR_QUIET RESULT_VARIABLE _jvc_rc)
    if(_jvc_rc EQUAL 0 AND _jvc_version MATCHES "^([0-9][0-9.]*)")
      set(item "${item} (>= ${CMAKE_MATCH_1})")
    endif()
  endif()
  list(APPEND _jvc_depends "${item}")
endforeach()
list(JOIN _jvc_depends ", " _jvc_depends)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${_jvc_depends}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
message(STATUS "Depends (${JVC_DEB_ARCH}): ${_jvc_depends}")
