# Checks what the built library shows a host: exactly the eight entry
# points among its dynamic symbols, and no C++ or GCC runtime among the
# libraries it needs at load time.
#   cmake -DLIBRARY=path/to/jvc_tk_c676.so -DEXPORTS_MAP=cmake/exports.map -P check_library_boundary.cmake
# The expected names are those of the linker's export list.
find_program(NM nm REQUIRED)
find_program(READELF readelf REQUIRED)

execute_process(COMMAND ${NM} -D --defined-only --format=posix ${LIBRARY}
                OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^[^ ]+ [A-Za-z]" entry "${line}")
  string(REGEX REPLACE " [A-Za-z]$" "" name "${entry}")
  string(REGEX MATCH " [A-Za-z]$" kind "${entry}")
  # Absolute symbols are the version script's node names, not code.
  if(NOT kind STREQUAL " A")
    list(APPEND exported "${name}")
  endif()
endforeach()
list(SORT exported)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/JvcExportsMap.cmake)
jvc_read_exports_map("${EXPORTS_MAP}" expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported symbols differ:\n  got:      ${exported}\n  expected: ${expected}")
endif()

execute_process(COMMAND ${READELF} -d ${LIBRARY} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]+)\\]" needed_lines "${dynamic}")
set(needed "")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" lib "${line}")
  list(APPEND needed "${lib}")
endforeach()
foreach(lib IN LISTS needed)
  if(lib MATCHES "stdc\\+\\+|gcc_s|c\\+\\+")
    message(FATAL_ERROR "the library needs ${lib} at load time: ${needed}")
  endif()
endforeach()
message(STATUS "exports: ${exported}")
message(STATUS "needs: ${needed}")
