# Installs the build into a fresh directory and runs the installed ptzhost
# without --driver: it must find the installed driver by itself.
# The driver must be where the build says it goes (DRIVER_DIR, on Linux a
# directory of its own), and nowhere else.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAM_NAME=ptzhost[.exe] -DDRIVER_DIR=lib/...
#         -DDRIVER_NAME=jvc_tk_c676.so [-DEMULATOR=...] -P check_installed.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                OUTPUT_QUIET ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${err}")
endif()
file(GLOB_RECURSE _drivers RELATIVE ${PREFIX} ${PREFIX}/*/${DRIVER_NAME})
if(NOT _drivers STREQUAL "${DRIVER_DIR}/${DRIVER_NAME}")
  message(FATAL_ERROR "the driver is installed as '${_drivers}', not as '${DRIVER_DIR}/${DRIVER_NAME}'")
endif()
if(DRIVER_NAME MATCHES "[.]so$" AND NOT DRIVER_DIR MATCHES "^lib/[^/]+/jvc_tk_c676$")
  message(FATAL_ERROR "on Linux the driver goes to lib/<multiarch>/jvc_tk_c676, not to '${DRIVER_DIR}'")
endif()
execute_process(COMMAND ${EMULATOR} ${PREFIX}/bin/${PROGRAM_NAME} --address 2 tap WEST 0
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 60)
string(REPLACE "\r\n" "\n" out "${out}")
set(expected "B1 01 02 83 45 01 16  pan WEST, speed 0x16\nB1 01 02 82 45 02  pan stop\n")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected)
  message(FATAL_ERROR "installed ptzhost: exit ${rc}\n${err}\n--- got:\n${out}--- expected:\n${expected}")
endif()
file(REMOVE_RECURSE ${PREFIX})
