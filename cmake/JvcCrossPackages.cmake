# Third-party packages of ptzhost and the tests for cross builds (Windows
# with mingw-w64, ARM Linux with Debian's cross compilers).
#
# Debian installs CLI11 (header-only) and pugixml for the build host only.
# A cross build compiles with neither the host's include
# directory (it holds the host's C library headers) nor the host's
# libraries, so here:
#  - CLI11::CLI11 uses a copy of the CLI11 headers in the build tree;
#  - pugixml::pugixml is compiled from the pugixml sources that
#    scripts/fetch-pugixml-source puts in JVC_PUGIXML_SOURCE_DIR.
# Both are then announced to find_package(... CONFIG) through the redirect
# directory, so the tools' and tests' find_package calls find them.
# Nothing here runs for native builds, and the driver itself uses neither.
if(NOT CMAKE_CROSSCOMPILING)
  return()
endif()

function(jvc_redirect_package name)
  string(TOLOWER "${name}" lower)
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config.cmake"
       "# ${name} for this cross build: its targets are made in the build itself.\n")
  file(WRITE "${CMAKE_FIND_PACKAGE_REDIRECTS_DIR}/${lower}-config-version.cmake"
       "set(PACKAGE_VERSION_COMPATIBLE TRUE)\nset(PACKAGE_VERSION_EXACT FALSE)\n")
endfunction()

set(JVC_CLI11_INCLUDE_DIR /usr/include CACHE PATH
    "Directory holding the CLI11 headers (CLI/CLI.hpp) of the build host")
if(NOT TARGET CLI11::CLI11 AND EXISTS "${JVC_CLI11_INCLUDE_DIR}/CLI/CLI.hpp")
  set(_jvc_cli11_copy "${CMAKE_BINARY_DIR}/cross-headers/cli11")
  file(COPY "${JVC_CLI11_INCLUDE_DIR}/CLI" DESTINATION "${_jvc_cli11_copy}")
  add_library(jvc_cli11 INTERFACE)
  target_include_directories(jvc_cli11 SYSTEM INTERFACE "${_jvc_cli11_copy}")
  add_library(CLI11::CLI11 ALIAS jvc_cli11)
  jvc_redirect_package(CLI11)
endif()

set(JVC_PUGIXML_SOURCE_DIR /usr/local/src/pugixml CACHE PATH
    "pugixml sources compiled into cross builds (scripts/fetch-pugixml-source)")
if(NOT TARGET pugixml::pugixml)
  if(EXISTS "${JVC_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
    add_library(jvc_pugixml STATIC EXCLUDE_FROM_ALL "${JVC_PUGIXML_SOURCE_DIR}/src/pugixml.cpp")
    target_include_directories(jvc_pugixml SYSTEM PUBLIC "${JVC_PUGIXML_SOURCE_DIR}/src")
    add_library(pugixml::pugixml ALIAS jvc_pugixml)
    jvc_redirect_package(pugixml)
  elseif(JVC_BUILD_TOOLS)
    message(FATAL_ERROR
      "No pugixml sources in ${JVC_PUGIXML_SOURCE_DIR}; ptzhost needs them in a cross build. "
      "Run scripts/fetch-pugixml-source (scripts/install-deps windows or arm does), set "
      "JVC_PUGIXML_SOURCE_DIR, or configure with -DJVC_BUILD_TOOLS=OFF.")
  endif()
endif()
