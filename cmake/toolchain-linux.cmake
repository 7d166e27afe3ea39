# Cross-compiles bytesight for one Debian release processor, named by
# BYTESIGHT_DEBIAN_ARCHITECTURE (the presets set it), with Debian's
# <triple>-g++ against the target's libraries in /usr/<triple>, and runs the
# test programs under qemu-user with that folder as the target's root, so
# that qemu finds the target's dynamic loader and C library. What each
# processor takes comes from its row in packaging/processors.
set(CMAKE_SYSTEM_NAME Linux)
# The toolchain file is read again for every check the build compiles.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BYTESIGHT_DEBIAN_ARCHITECTURE)

if(NOT BYTESIGHT_DEBIAN_ARCHITECTURE)
  message(FATAL_ERROR "toolchain-linux.cmake: set BYTESIGHT_DEBIAN_ARCHITECTURE")
endif()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../packaging/processors processor_rows
     REGEX "^${BYTESIGHT_DEBIAN_ARCHITECTURE} ")
if(NOT processor_rows)
  message(FATAL_ERROR "packaging/processors has no processor ${BYTESIGHT_DEBIAN_ARCHITECTURE}")
endif()
string(REGEX REPLACE " +" ";" processor_row "${processor_rows}")
list(GET processor_row 1 CMAKE_SYSTEM_PROCESSOR)
list(GET processor_row 2 BYTESIGHT_LINUX_TRIPLE)
list(GET processor_row 3 BYTESIGHT_QEMU)

find_program(CMAKE_CXX_COMPILER NAMES ${BYTESIGHT_LINUX_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${BYTESIGHT_LINUX_TRIPLE}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${BYTESIGHT_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT BYTESIGHT_QEMU STREQUAL "-")
  find_program(BYTESIGHT_QEMU_PROGRAM ${BYTESIGHT_QEMU} REQUIRED)
  # The target's loader searches the multiarch folders, which qemu maps to
  # the build machine's own where the target root has none: with i386
  # installed for wine, the cross loader would load the host's libc6:i386
  # of another release and hang in its first thread. The library path keeps
  # the loader and the C library from the same package.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BYTESIGHT_QEMU_PROGRAM} -L /usr/${BYTESIGHT_LINUX_TRIPLE}
      -E LD_LIBRARY_PATH=/usr/${BYTESIGHT_LINUX_TRIPLE}/lib)
else()
  # Same processor as the host: the programs run as they are.
  find_program(BYTESIGHT_ENV_PROGRAM env REQUIRED)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BYTESIGHT_ENV_PROGRAM})
endif()
