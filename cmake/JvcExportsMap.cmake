# Reads the names of the global section of the linker's export list
# (cmake/exports.map) into out, sorted: the one list the boundary checks
# compare the built library with.
function(jvc_read_exports_map map out)
  if(NOT EXISTS "${map}")
    message(FATAL_ERROR "no export list at '${map}'")
  endif()
  file(READ "${map}" text)
  # The names between "global:" and "local:", each ended by a semicolon,
  # which a CMake list would take for its own separator.
  string(REGEX MATCH "global:([^}]*)local:" section "${text}")
  string(REPLACE ";" " " section "${CMAKE_MATCH_1}")
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" names "${section}")
  if(NOT names)
    message(FATAL_ERROR "'${map}' names no exports")
  endif()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
