# 32-bit Arm Linux with software floating point (Debian armel), with
# g++-arm-linux-gnueabi, whose code is for ARMv5TE, the oldest core Debian
# supports: it also runs on ARMv6 (a Raspberry Pi 1 or Zero) and every
# later core. Tests run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(BYTESIGHT_LINUX_TRIPLE arm-linux-gnueabi)
set(BYTESIGHT_QEMU qemu-arm)
set(BYTESIGHT_DEBIAN_ARCHITECTURE armel)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
