# jvc_warnings(target): the project's warning set, errors when asked.
function(jvc_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${JVC_WARNINGS_AS_ERRORS}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
                           $<$<BOOL:${JVC_WARNINGS_AS_ERRORS}>:-Werror>)
  endif()
endfunction()
