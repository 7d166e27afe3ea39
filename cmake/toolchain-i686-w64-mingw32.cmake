# Cross-compiles bytesight for 32-bit Windows with Debian's MinGW-w64
# toolchain (g++-mingw-w64-i686) and runs the results under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_VERSION 5.1)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(BYTESIGHT_MINGW_PREFIX i686-w64-mingw32)

# The win32 thread model's C++ library sits on Windows' own primitives; the
# posix one would bring winpthreads into the program. Prefer it over
# whichever one the alternatives system points at.
find_program(CMAKE_CXX_COMPILER NAMES ${BYTESIGHT_MINGW_PREFIX}-g++-win32
                                      ${BYTESIGHT_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${BYTESIGHT_MINGW_PREFIX}-gcc-win32
                                    ${BYTESIGHT_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${BYTESIGHT_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${BYTESIGHT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every test program runs through wine, quietly and in a prefix of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh
                                   ${CMAKE_BINARY_DIR}/wine-prefix)
