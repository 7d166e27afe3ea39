# 32-bit Arm Linux with hardware floating point (Debian armhf), with
# g++-arm-linux-gnueabihf; tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(BYTESIGHT_LINUX_TRIPLE arm-linux-gnueabihf)
set(BYTESIGHT_QEMU qemu-arm)
set(BYTESIGHT_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
