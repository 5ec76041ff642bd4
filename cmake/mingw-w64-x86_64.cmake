# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the POSIX-threads
# flavour, which std::thread and std::mutex need), as scripts/build-windows does:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${_triplet}-windres)
set(PKG_CONFIG_EXECUTABLE ${_triplet}-pkg-config CACHE FILEPATH "pkg-config for the Windows libraries")

# Libraries and headers come from the cross compiler's root and from the
# prefixes the caller names (CMAKE_PREFIX_PATH), never from the build machine's
# /usr; programs (pkg-config, the string table compiler's runner) from the build
# machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C and C++ runtimes and the threads library are linked in, so a program runs
# on its own (and under Wine) without MinGW's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Line tables only, not full debug information, in a build with debug information:
# backtraces under Wine keep file and line, and the build (and the link of the
# large test programs) takes far less time. The shipped programs are stripped.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")
set(CMAKE_C_FLAGS_RELWITHDEBINFO_INIT "-O2 -g1 -DNDEBUG")

# Programs built here that the build itself runs (the string table compiler)
# and the tests run under Wine.
find_program(FERNWICK_WINE NAMES wine wine64)
if(FERNWICK_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${FERNWICK_WINE})
endif()
