# IBM Z Linux (Debian s390x), with g++-s390x-linux-gnu; tests run under
# qemu-s390x. Big-endian: this build keeps the byte order honest.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(BYTESIGHT_LINUX_TRIPLE s390x-linux-gnu)
set(BYTESIGHT_QEMU qemu-s390x)
set(BYTESIGHT_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
