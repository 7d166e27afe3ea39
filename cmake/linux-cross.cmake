# Shared by the Linux toolchain files: cross-compiles with Debian's
# <triple>-g++ against the target's libraries in /usr/<triple> and runs the
# test programs under qemu-user, with that folder as the target's root so
# that qemu finds the target's dynamic loader and C library.
# The toolchain file sets CMAKE_SYSTEM_PROCESSOR (as uname -m says it),
# BYTESIGHT_LINUX_TRIPLE, BYTESIGHT_QEMU (empty: the host runs the program
# itself) and BYTESIGHT_DEBIAN_ARCHITECTURE before it includes this file.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${BYTESIGHT_LINUX_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${BYTESIGHT_LINUX_TRIPLE}-gcc REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${BYTESIGHT_LINUX_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(BYTESIGHT_QEMU)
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
