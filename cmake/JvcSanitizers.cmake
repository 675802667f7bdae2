# Applies JVC_SANITIZE (a list such as "address;undefined" or "thread") to
# everything built in this tree.
if(JVC_SANITIZE)
  list(JOIN JVC_SANITIZE "," _jvc_sanitizers)
  add_compile_options(-fsanitize=${_jvc_sanitizers} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${_jvc_sanitizers})
  if("undefined" IN_LIST JVC_SANITIZE)
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  # Asio's handlers run on one thread here; the memory fences it keeps for
  # many threads are what ThreadSanitizer cannot model, and GCC warns so
  # wherever Asio is included.
  if("thread" IN_LIST JVC_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-tsan>)
  endif()
endif()
