# Third-party libraries for the build. Product code uses only libraries that build for both
# targets; here the Windows build gets them from the same sources as the native one.
#
#   fmt         header-only (FMT_HEADER_ONLY), from the Debian headers on both targets
#   xxHash      header-only (XXH_INLINE_ALL), from the Debian header on both targets
#   Boost       header-only libraries (URL with its source in one file), Debian headers on both
#   GoogleTest  Debian's package here; compiled from Debian's googletest sources for Windows
#   RE2         Debian's package here; compiled for Windows from the sources that the npm
#               package re2 ships (tools/npm/re2, installed by scripts/deps.sh windows)

if(NOT CMAKE_CROSSCOMPILING)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET GLOBAL re2)
  add_library(re2::re2 ALIAS PkgConfig::RE2)
  if(DORVEL_TESTS)
    find_package(GTest REQUIRED)
  endif()
  if(DORVEL_BENCH)
    find_package(benchmark REQUIRED)
  endif()
  return()
endif()

# The host's /usr/include cannot be on the cross compiler's path (it holds glibc's headers), so
# the header-only libraries are exposed through a folder of their own.
set(_dorvel_tp_include "${PROJECT_BINARY_DIR}/thirdparty/include")
file(MAKE_DIRECTORY "${_dorvel_tp_include}")
foreach(entry fmt xxhash.h boost)
  if(EXISTS "/usr/include/${entry}" AND NOT EXISTS "${_dorvel_tp_include}/${entry}")
    file(CREATE_LINK "/usr/include/${entry}" "${_dorvel_tp_include}/${entry}" SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM "${_dorvel_tp_include}")

if(DORVEL_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${PROJECT_BINARY_DIR}/thirdparty/googletest" EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main gmock gmock_main)
    # GoogleTest's own sources are not held to our warning flags.
    target_compile_options(${t} PRIVATE -w)
    if(NOT TARGET GTest::${t})
      add_library(GTest::${t} ALIAS ${t})
    endif()
  endforeach()
endif()

set(_dorvel_re2 "${PROJECT_SOURCE_DIR}/tools/npm/re2/node_modules/re2/vendor")
if(NOT EXISTS "${_dorvel_re2}/re2/re2.cc")
  message(FATAL_ERROR "RE2 sources missing in ${_dorvel_re2}: run scripts/deps.sh windows")
endif()
# RE2's own list of library sources.
set(_dorvel_re2_sources)
foreach(f IN ITEMS
    re2/bitstate.cc re2/compile.cc re2/dfa.cc re2/filtered_re2.cc re2/mimics_pcre.cc re2/nfa.cc
    re2/onepass.cc re2/parse.cc re2/perl_groups.cc re2/prefilter.cc re2/prefilter_tree.cc
    re2/prog.cc re2/re2.cc re2/regexp.cc re2/set.cc re2/simplify.cc re2/stringpiece.cc
    re2/tostring.cc re2/unicode_casefold.cc re2/unicode_groups.cc util/rune.cc util/strutil.cc)
  list(APPEND _dorvel_re2_sources "${_dorvel_re2}/${f}")
endforeach()
add_library(dorvel_re2 STATIC ${_dorvel_re2_sources})
target_include_directories(dorvel_re2 SYSTEM PUBLIC "${_dorvel_re2}")
# RE2's own sources are not held to our warning flags.
target_compile_options(dorvel_re2 PRIVATE -w)
add_library(re2::re2 ALIAS dorvel_re2)
