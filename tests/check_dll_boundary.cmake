# Checks what the built DLL shows a Windows host: exactly the eight entry
# points in its export table, under their plain names (no leading
# underscore, no @N suffix), and only system DLLs among its imports, so that
# neither the C++ nor the GCC runtime nor winpthread has to be shipped.
#   cmake -DLIBRARY=jvc_tk_c676.dll -DOBJDUMP=x86_64-w64-mingw32-objdump
#         -DFORMAT=pei-x86-64 -DEXPORTS_MAP=cmake/exports.map -P check_dll_boundary.cmake
# The expected names are those of the linker's export list.
# FORMAT (optional) is objdump's name for the expected file format:
# pei-x86-64 for 64-bit, pei-i386 for 32-bit.
if(NOT LIBRARY OR NOT OBJDUMP OR NOT EXPORTS_MAP)
  message(FATAL_ERROR "usage: cmake -DLIBRARY=... -DOBJDUMP=... -DEXPORTS_MAP=... [-DFORMAT=...] -P ${CMAKE_SCRIPT_MODE_FILE}")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
                OUTPUT_VARIABLE headers ERROR_VARIABLE errors RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}: ${errors}")
endif()

if(FORMAT AND NOT headers MATCHES "file format ${FORMAT}\n")
  string(REGEX MATCH "file format [^\n]*" found "${headers}")
  message(FATAL_ERROR "${LIBRARY}: expected file format ${FORMAT}, found '${found}'")
endif()
# A DLL, not a program: the characteristics carry IMAGE_FILE_DLL (0x2000).
string(REGEX MATCH "Characteristics[ \t]+0x([0-9a-fA-F]+)" chars "${headers}")
math(EXPR is_dll "0x${CMAKE_MATCH_1} & 0x2000")
if(is_dll EQUAL 0)
  message(FATAL_ERROR "${LIBRARY} is not marked as a DLL")
endif()

# Exports: the lines after "[Ordinal/Name Pointer] Table" up to the blank line.
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${headers}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${table}")
set(exported "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
  list(APPEND exported "${name}")
endforeach()
list(SORT exported)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/JvcExportsMap.cmake)
jvc_read_exports_map("${EXPORTS_MAP}" expected)
if(NOT exported STREQUAL expected)
  message(FATAL_ERROR "exported names differ:\n  got:      ${exported}\n  expected: ${expected}")
endif()

# Imports: every "DLL Name:" of the import tables.
string(REGEX MATCHALL "DLL Name: [^\n]+" import_lines "${headers}")
set(imported "")
foreach(line IN LISTS import_lines)
  string(REGEX REPLACE "^DLL Name: *" "" dll "${line}")
  string(STRIP "${dll}" dll)
  list(APPEND imported "${dll}")
endforeach()
if(NOT imported)
  message(FATAL_ERROR "${LIBRARY}: no import table found")
endif()
foreach(dll IN LISTS imported)
  string(TOLOWER "${dll}" lower)
  if(NOT lower MATCHES "^(kernel32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)\\.dll$")
    message(FATAL_ERROR "${LIBRARY} imports ${dll}, which is not a system DLL (imports: ${imported})")
  endif()
endforeach()
message(STATUS "exports: ${exported}")
message(STATUS "imports: ${imported}")
