# 64-bit RISC-V Linux (Debian riscv64, RV64GC), with g++-riscv64-linux-gnu;
# tests run under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(BYTESIGHT_LINUX_TRIPLE riscv64-linux-gnu)
set(BYTESIGHT_QEMU qemu-riscv64)
set(BYTESIGHT_DEBIAN_ARCHITECTURE riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
