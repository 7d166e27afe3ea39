# The line kernels beyond the scalar one, one row a kernel: its name, the
# processor it is for, its file, its entry point, the processor feature it
# needs and the flags its file is compiled with. Only a kernel's own file
# gets its flags, and the program takes a kernel only where the processor
# has its feature (platform/processor_features.h), so an x86 program still
# runs on any x86 CPU. The rows of the target processor reach
# listing/kernels/kernels.cpp as BYTESIGHT_KERNEL_ROWS, in order, the fastest
# last, and the tests of the emulated cores (tests/cpu/emulated_cores.cmake)
# as BYTESIGHT_TARGET_KERNELS. HACKING.md lists every file a new kernel
# touches.
include(CheckCXXSourceCompiles)

# 32-bit ARM's NEON kernel is built for ARMv7 whatever the baseline; a
# soft-float target (armel) has no floating-point registers in its calling
# convention, and softfp keeps that convention while allowing NEON inside.
check_cxx_source_compiles("
#if !defined(__arm__) || defined(__ARM_PCS_VFP)
#error not soft-float 32-bit ARM
#endif
int main() { return 0; }" BYTESIGHT_TARGETS_SOFT_FLOAT_ARM)
set(arm_neon_flags -march=armv7-a -mfpu=neon)
if(BYTESIGHT_TARGETS_SOFT_FLOAT_ARM)
  list(APPEND arm_neon_flags -mfloat-abi=softfp)
endif()
list(JOIN arm_neon_flags " " arm_neon_flags)

#   name   processor file                   entry point             feature flags
set(BYTESIGHT_KERNEL_REGISTRY
  "ssse3   x86       kernel_ssse3.cpp       format_lines_ssse3      ssse3   -mssse3"
  "avx2    x86       kernel_avx2.cpp        format_lines_avx2       avx2    -mavx2"
  "avx512  x86       kernel_avx512.cpp      format_lines_avx512     avx512  -mavx2 -mavx512f -mavx512bw -mavx512vl"
  "neon    aarch64   kernel_neon.cpp        format_lines_neon       neon"
  "neon    arm       kernel_neon_armv7.cpp  format_lines_neon_armv7 neon    ${arm_neon_flags}"
)

# The compiler itself says which processor it targets, whatever a toolchain
# file names it.
check_cxx_source_compiles("
#if !defined(__x86_64__) && !defined(__i386__)
#error not x86
#endif
int main() { return 0; }" BYTESIGHT_TARGETS_X86)
check_cxx_source_compiles("
#if !defined(__aarch64__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error not little-endian aarch64
#endif
int main() { return 0; }" BYTESIGHT_TARGETS_AARCH64)
check_cxx_source_compiles("
#if !defined(__arm__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error not little-endian 32-bit ARM
#endif
int main() { return 0; }" BYTESIGHT_TARGETS_ARM)

# The processors a row may name, each with its BYTESIGHT_TARGETS_ check
# above. A row for any other would configure and build without its kernel,
# so every row is checked whatever the target.
set(BYTESIGHT_KERNEL_PROCESSORS x86 aarch64 arm)
set(kernel_rows "")
set(BYTESIGHT_TARGET_KERNELS "")
foreach(row IN LISTS BYTESIGHT_KERNEL_REGISTRY)
  set(whole_row "${row}")
  separate_arguments(row UNIX_COMMAND "${row}")
  list(LENGTH row column_count)
  if(column_count LESS 5)
    message(FATAL_ERROR "cmake/kernels.cmake: the kernel row \"${whole_row}\" needs a name, "
                        "a processor, a file, an entry point and a feature")
  endif()
  list(POP_FRONT row name processor file entry_point feature)
  if(NOT processor IN_LIST BYTESIGHT_KERNEL_PROCESSORS)
    list(JOIN BYTESIGHT_KERNEL_PROCESSORS ", " known)
    message(FATAL_ERROR "cmake/kernels.cmake: the kernel ${name} is for processor "
                        "\"${processor}\", which is not one of ${known}")
  endif()
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/listing/kernels/${file})
    message(FATAL_ERROR "cmake/kernels.cmake: the kernel ${name} names the file "
                        "listing/kernels/${file}, which does not exist")
  endif()
  string(TOUPPER ${processor} processor)
  if(BYTESIGHT_TARGETS_${processor})
    target_sources(bytesight_kernels PRIVATE listing/kernels/${file})
    set_source_files_properties(listing/kernels/${file} PROPERTIES COMPILE_OPTIONS "${row}")
    string(APPEND kernel_rows " KERNEL_ROW(${name},${entry_point},${feature})")
    # name:feature, in the registry's order, for the tests of which kernels
    # a processor gets.
    list(APPEND BYTESIGHT_TARGET_KERNELS "${name}:${feature}")
  endif()
endforeach()
set_property(SOURCE listing/kernels/kernels.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "BYTESIGHT_KERNEL_ROWS=${kernel_rows}")
