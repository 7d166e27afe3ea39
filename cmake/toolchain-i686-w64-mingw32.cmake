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

# Every test program runs through wine, quietly and in a 32-bit prefix of
# its own; some run again in a 64-bit one, as most users run the program.
set(BYTESIGHT_WINE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh)
set(BYTESIGHT_WINE_PREFIX_WIN32 ${CMAKE_BINARY_DIR}/wine-prefix-win32)
set(BYTESIGHT_WINE_PREFIX_WIN64 ${CMAKE_BINARY_DIR}/wine-prefix-win64)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BYTESIGHT_WINE_RUNNER} win32 ${BYTESIGHT_WINE_PREFIX_WIN32})
