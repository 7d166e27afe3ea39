# 64-bit x86 Linux (Debian amd64) as a target of its own, with
# x86_64-linux-gnu-g++: the static program is built this way, so that it
# takes nothing from the build machine but the compiler. It runs here as it is.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(BYTESIGHT_LINUX_TRIPLE x86_64-linux-gnu)
set(BYTESIGHT_QEMU "")
set(BYTESIGHT_DEBIAN_ARCHITECTURE amd64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
