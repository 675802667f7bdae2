# jvc_warnings(target): the project's warning set, errors when asked.
# Every build here uses GCC or Clang (native, mingw-w64, the fuzz preset);
# nothing builds with MSVC.
function(jvc_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${JVC_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()

# GCC for 32-bit ARM (armhf) notes on every function that passes certain
# structures by value that their passing changed in GCC 7.1 (-Wpsabi). It
# matters only to code mixed with objects of GCC 6 or older, which nothing
# here is, and would bury the real warnings.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-psabi>)
endif()
