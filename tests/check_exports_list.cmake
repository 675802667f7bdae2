# The two lists of the eight entry points agree: the X-macro of
# include/jvc_tk_c676_exports.h that hosts expand, and cmake/exports.map
# that the linker and the boundary checks read.
#   cmake -DHEADER=include/jvc_tk_c676_exports.h -DEXPORTS_MAP=cmake/exports.map -P check_exports_list.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/JvcExportsMap.cmake)
jvc_read_exports_map("${EXPORTS_MAP}" mapped)

file(READ "${HEADER}" text)
# The macro's lines: from its #define to the count that follows it.
string(FIND "${text}" "#define JVC_TK_C676_EXPORTS(X)" begin)
string(FIND "${text}" "#define JVC_TK_C676_EXPORT_COUNT" end)
if(begin LESS 0 OR end LESS begin)
  message(FATAL_ERROR "${HEADER}: no JVC_TK_C676_EXPORTS(X) list followed by JVC_TK_C676_EXPORT_COUNT")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} macro)
string(REGEX MATCHALL "X\\([A-Za-z_][A-Za-z0-9_]*\\)" uses "${macro}")
set(listed "")
foreach(use IN LISTS uses)
  string(REGEX REPLACE "X\\(([A-Za-z0-9_]+)\\)" "morldll_\\1" name "${use}")
  list(APPEND listed "${name}")
endforeach()
list(REMOVE_ITEM listed "morldll_X")
list(SORT listed)
if(NOT listed STREQUAL mapped)
  message(FATAL_ERROR "the export lists differ:\n  ${HEADER}: ${listed}\n  ${EXPORTS_MAP}: ${mapped}")
endif()
string(REGEX MATCH "#define JVC_TK_C676_EXPORT_COUNT ([0-9]+)" count_line "${text}")
list(LENGTH listed count)
if(NOT CMAKE_MATCH_1 STREQUAL "${count}")
  message(FATAL_ERROR "JVC_TK_C676_EXPORT_COUNT is ${CMAKE_MATCH_1}, the list holds ${count}")
endif()
message(STATUS "exports: ${listed}")
