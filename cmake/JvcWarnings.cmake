# jvc_warnings(target): the project's warning set, errors when asked.
# Every build here uses GCC or Clang (native, mingw-w64, the fuzz preset);
# nothing builds with MSVC.
function(jvc_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                         $<$<BOOL:${JVC_WARNINGS_AS_ERRORS}>:-Werror>)
endfunction()
