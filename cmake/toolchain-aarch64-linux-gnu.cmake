# 64-bit Arm Linux (Debian arm64), with g++-aarch64-linux-gnu; tests run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(BYTESIGHT_LINUX_TRIPLE aarch64-linux-gnu)
set(BYTESIGHT_QEMU qemu-aarch64)
set(BYTESIGHT_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
