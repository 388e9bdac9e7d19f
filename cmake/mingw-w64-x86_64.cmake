# Cross build for 64-bit Windows with Debian's mingw-w64 compilers. The -posix compilers are
# the ones whose C++ library has std::thread and std::mutex. Programs link statically so that
# they run under Wine (or on Windows) without the compiler's DLLs; the emulator runs the tests.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Windows 10 API level; large objects from template-heavy sources need the big-obj format.
set(CMAKE_C_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE")
set(CMAKE_CXX_FLAGS_INIT "-D_WIN32_WINNT=0x0A00 -DWINVER=0x0A00 -DUNICODE -D_UNICODE -Wa,-mbig-obj")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine's 64-bit loader runs the test binaries (scripts/wine-test.sh prepares its prefix).
find_program(DORVEL_WINE64 wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
if(NOT DORVEL_WINE64)
  find_program(DORVEL_WINE64 wine64)
endif()
if(DORVEL_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${DORVEL_WINE64}")
endif()
