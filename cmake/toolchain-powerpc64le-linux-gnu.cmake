# 64-bit little-endian POWER Linux (Debian ppc64el, POWER8 and later), with
# g++-powerpc64le-linux-gnu; tests run under qemu-ppc64le.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(BYTESIGHT_LINUX_TRIPLE powerpc64le-linux-gnu)
set(BYTESIGHT_QEMU qemu-ppc64le)
set(BYTESIGHT_DEBIAN_ARCHITECTURE ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
