# Build helpers shared by every package of the tree.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

if(NOT WIN32 AND NOT DORVEL_FUZZ)
  find_program(MOLD_PROGRAM mold)
  if(MOLD_PROGRAM)
    add_link_options(-fuse-ld=mold)
  endif()
endif()

# libstdc++ 12 offers <expected> only when __cpp_concepts >= 202002L. Clang 16 implements the
# language feature it relies on (conditionally trivial special members) but announces 201907L;
# the libFuzzer build states the level it uses so that packages returning base::Result build.
if(DORVEL_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  add_compile_options(-Wno-macro-redefined -D__cpp_concepts=202002L)
endif()

# fmt is used header-only so that both toolchains build it from the same headers.
add_compile_definitions(FMT_HEADER_ONLY=1)
include_directories(${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/gen)

set(DORVEL_WARNINGS -Wall -Wextra -Wpedantic)
if(DORVEL_WERROR)
  list(APPEND DORVEL_WARNINGS -Werror)
endif()

# Source files that belong to the target platform only: *_windows.cpp, *_windows_test.cpp ...
# build for Windows only, *_posix.cpp, *_posix_test.cpp ... everywhere else.
function(_dorvel_platform_filter out)
  set(result)
  foreach(f IN LISTS ARGN)
    if(f MATCHES "_windows(_test|_bench|_fuzz)?\\.cpp$" AND NOT WIN32)
      continue()
    endif()
    if(f MATCHES "_posix(_test|_bench|_fuzz)?\\.cpp$" AND WIN32)
      continue()
    endif()
    list(APPEND result "${f}")
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

# dorvel_package(NAME <target> [DEPS <targets...>] [TEST_DEPS <targets...>]
#                [BENCH_DEPS <targets...>] [SOURCES <extra sources...>] [PROGRAM <name>]
#                [TEST_MAIN <target>] [NO_WINDOWS] [RUN_SERIAL])
#
# One directory is one package: a static library from its *.cpp files, one GoogleTest binary
# from its *_test.cpp files, one Google Benchmark binary from its *_bench.cpp files (release
# builds), and one libFuzzer executable per *_fuzz.cpp file (fuzz builds). With PROGRAM, main.cpp
# is left out of the library and becomes the program of that name.
#
# The Windows build covers every package. NO_WINDOWS leaves one out (a stand-in that exists only
# off Windows, or a package whose libraries have no Windows build yet); packages depending on
# one that is left out are left out too, with a message. RUN_SERIAL runs the package's tests
# alone (tests that need focus, synthetic input or the clipboard). TEST_MAIN names the library
# that supplies the test binary's main in place of GoogleTest's (the engine's sets sanitizer
# options its collector needs).
function(dorvel_package)
  cmake_parse_arguments(P "NO_WINDOWS;RUN_SERIAL" "NAME;PROGRAM;TEST_MAIN" "DEPS;TEST_DEPS;BENCH_DEPS;SOURCES" ${ARGN})
  if(WIN32)
    get_property(skipped GLOBAL PROPERTY DORVEL_WINDOWS_SKIPPED)
    set(reason)
    if(P_NO_WINDOWS)
      set(reason "it is marked NO_WINDOWS")
    else()
      foreach(d IN LISTS P_DEPS P_TEST_DEPS)
        if(d IN_LIST skipped)
          set(reason "it depends on ${d}")
        endif()
      endforeach()
    endif()
    if(reason)
      message(STATUS "windows build: leaving out ${P_NAME}: ${reason}")
      set_property(GLOBAL APPEND PROPERTY DORVEL_WINDOWS_SKIPPED ${P_NAME})
      return()
    endif()
  endif()
  file(GLOB all_cpp CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(lib_src)
  set(test_src)
  set(bench_src)
  set(fuzz_src)
  foreach(f IN LISTS all_cpp)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_src "${f}")
    elseif(f MATCHES "_bench\\.cpp$")
      list(APPEND bench_src "${f}")
    elseif(P_PROGRAM AND f MATCHES "/main\\.cpp$")
      continue()
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_src "${f}")
    else()
      list(APPEND lib_src "${f}")
    endif()
  endforeach()
  list(APPEND lib_src ${P_SOURCES})
  _dorvel_platform_filter(lib_src ${lib_src})
  _dorvel_platform_filter(test_src ${test_src})
  _dorvel_platform_filter(bench_src ${bench_src})

  if(lib_src)
    add_library(${P_NAME} STATIC ${lib_src})
    target_compile_options(${P_NAME} PRIVATE ${DORVEL_WARNINGS})
    target_link_libraries(${P_NAME} PUBLIC ${P_DEPS})
  else()
    add_library(${P_NAME} INTERFACE)
    target_link_libraries(${P_NAME} INTERFACE ${P_DEPS})
  endif()

  if(P_PROGRAM)
    add_executable(${P_PROGRAM} "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
    target_compile_options(${P_PROGRAM} PRIVATE ${DORVEL_WARNINGS})
    target_link_libraries(${P_PROGRAM} PRIVATE ${P_NAME})
  endif()

  if(DORVEL_TESTS AND test_src)
    add_executable(${P_NAME}_test ${test_src})
    target_compile_options(${P_NAME}_test PRIVATE ${DORVEL_WARNINGS})
    set(test_main GTest::gtest_main)
    if(P_TEST_MAIN)
      set(test_main ${P_TEST_MAIN})
    endif()
    target_link_libraries(${P_NAME}_test PRIVATE ${P_NAME} ${P_TEST_DEPS} GTest::gmock ${test_main})
    # Under Wine the host's root folder is drive Z:.
    set(root_prefix)
    if(CMAKE_CROSSCOMPILING AND WIN32)
      set(root_prefix "Z:")
    endif()
    target_compile_definitions(${P_NAME}_test PRIVATE
      DORVEL_TESTDATA="${root_prefix}${CMAKE_CURRENT_SOURCE_DIR}/testdata"
      DORVEL_SOURCE_ROOT="${root_prefix}${PROJECT_SOURCE_DIR}")
    if(CMAKE_CROSSCOMPILING)
      # Discovery would start the emulator once per binary at build time; one CTest entry
      # per binary keeps the Wine run short.
      add_test(NAME ${P_NAME} COMMAND ${P_NAME}_test)
      if(P_RUN_SERIAL)
        set_tests_properties(${P_NAME} PROPERTIES RUN_SERIAL TRUE)
      endif()
    else()
      set(serial)
      if(P_RUN_SERIAL)
        set(serial PROPERTIES RUN_SERIAL TRUE)
      endif()
      gtest_discover_tests(${P_NAME}_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 ${serial})
    endif()
  endif()

  if(DORVEL_BENCH AND bench_src)
    add_executable(${P_NAME}_bench ${bench_src})
    target_link_libraries(${P_NAME}_bench PRIVATE ${P_NAME} ${P_BENCH_DEPS} benchmark::benchmark_main)
  endif()

  if(DORVEL_FUZZ)
    foreach(f IN LISTS fuzz_src)
      get_filename_component(stem "${f}" NAME_WE)
      add_executable(${P_NAME}_${stem} "${f}")
      target_link_libraries(${P_NAME}_${stem} PRIVATE ${P_NAME})
      target_link_options(${P_NAME}_${stem} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endif()
endfunction()

# dorvel_embed(TARGET <name> NAMESPACE <c++ namespace> FILES <files...> [BASE <dir>])
#
# Turns files into a generated source: a table of {name, bytes} reachable through
# base::embed::Lookup-style accessors declared in the generated header <target>_embed_gen.h.
# Names are the paths relative to BASE (default: the current source directory).
function(dorvel_embed)
  cmake_parse_arguments(E "" "TARGET;NAMESPACE;BASE" "FILES" ${ARGN})
  if(NOT E_BASE)
    set(E_BASE "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  set(out_dir "${PROJECT_BINARY_DIR}/gen/embed")
  set(out_cpp "${out_dir}/${E_TARGET}_embed_gen.cpp")
  set(out_h "${out_dir}/${E_TARGET}_embed_gen.h")
  set(abs_files)
  foreach(f IN LISTS E_FILES)
    get_filename_component(af "${f}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND abs_files "${af}")
  endforeach()
  add_custom_command(
    OUTPUT "${out_cpp}" "${out_h}"
    COMMAND ${CMAKE_COMMAND} -DOUT_CPP=${out_cpp} -DOUT_H=${out_h} -DNAMESPACE=${E_NAMESPACE}
            -DBASE=${E_BASE} "-DFILES=${abs_files}" -P "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    DEPENDS ${abs_files} "${PROJECT_SOURCE_DIR}/cmake/embed.cmake"
    COMMENT "Embedding files for ${E_TARGET}"
    VERBATIM)
  target_sources(${E_TARGET} PRIVATE "${out_cpp}")
endfunction()
