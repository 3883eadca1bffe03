# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain (package mingw-w64).
#
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#     -DQUILLO_BUILD_HOST=OFF -DQUILLO_BUILD_TESTS=OFF -DQUILLO_BUILD_BENCH=OFF
#
# The compiler is x86_64-w64-mingw32-g++-posix where it is installed, else x86_64-w64-mingw32-g++
# (MINGW_TRIPLE overrides the prefix, MINGW_CXX and MINGW_CC the compilers). Only a compiler of the
# POSIX thread model has std::thread: with the other one the plug-in runs every loop on the
# host's thread. Every library is linked with the GCC runtime, the C++ library and winpthread
# inside, so the DLLs depend only on system DLLs (and Quillo.dll on the SDK's).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE "x86_64-w64-mingw32" CACHE STRING "Target prefix of the mingw-w64 tools")

find_program(MINGW_CXX NAMES ${MINGW_TRIPLE}-g++-posix ${MINGW_TRIPLE}-g++ REQUIRED)
find_program(MINGW_CC NAMES ${MINGW_TRIPLE}-gcc-posix ${MINGW_TRIPLE}-gcc REQUIRED)
find_program(MINGW_WINDRES NAMES ${MINGW_TRIPLE}-windres)
set(CMAKE_CXX_COMPILER ${MINGW_CXX})
set(CMAKE_C_COMPILER ${MINGW_CC})
if(MINGW_WINDRES)
  set(CMAKE_RC_COMPILER ${MINGW_WINDRES})
endif()

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# -static makes ld take the archive of every library it resolves by name: libstdc++, libgcc and
# the -lpthread that a POSIX-thread-model compiler adds on its own. System DLLs are still imported
# (their import libraries are archives too), and libraries given by path, such as xsisdk's import
# library, are unaffected.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++ -static")
