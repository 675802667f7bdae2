# GoogleTest for the test suite.
#
# Native builds use the installed package. Cross builds (Windows, ARM Linux)
# have no prebuilt GoogleTest for the target, so they compile it here from the
# sources the googletest package installs under /usr/src/googletest, and
# give its targets the same GTest:: names the package provides; a later
# find_package(GTest) anywhere in the build then finds these.
include_guard(GLOBAL)
if(CMAKE_CROSSCOMPILING)
  set(JVC_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources compiled into cross builds")
  if(NOT EXISTS "${JVC_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "No GoogleTest sources in ${JVC_GOOGLETEST_SOURCE_DIR} "
                        "(Debian package googletest, or set JVC_GOOGLETEST_SOURCE_DIR)")
  endif()
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  # The Windows builds use no threads of GoogleTest's own; Linux targets
  # have pthreads as usual.
  if(WIN32)
    set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  endif()
  # SYSTEM: the project's strict warnings do not apply to GoogleTest's headers.
  add_subdirectory("${JVC_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest"
                   EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  if(NOT TARGET GTest::GTest)
    add_library(GTest::GTest ALIAS gtest)
    add_library(GTest::Main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config.cmake"
       "# GoogleTest of this cross build: its targets are made in the build itself.\n")
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/gtest-config-version.cmake"
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\nset(PACKAGE_VERSION_EXACT FALSE)\n")
else()
  find_package(GTest REQUIRED)
endif()
