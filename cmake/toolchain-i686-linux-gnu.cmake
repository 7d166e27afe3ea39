# 32-bit x86 Linux (Debian i386), with g++-i686-linux-gnu; tests run under
# qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(BYTESIGHT_LINUX_TRIPLE i686-linux-gnu)
set(BYTESIGHT_QEMU qemu-i386)
set(BYTESIGHT_DEBIAN_ARCHITECTURE i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
