# The emulated cores the cross builds run their programs on again, one row a
# core, and the only list of them: the tests' name, the core's qemu name, the
# processor features it has (the ProcessorFeature names of
# platform/processor_features.h, "-" for none), the kernel that runs there
# ("-" for the last it gets) and the Debian processors whose programs run on
# it (":static" where only the static program does). A core gets the scalar
# kernel and every kernel of the registry (cmake/kernels.cmake) whose
# feature it has, in the registry's order, so a new kernel or feature
# changes what each core expects here and nowhere else.
#
# 32-bit ARM takes its NEON kernel only where the core has NEON; armel's code
# runs on cores from the ARM926 (ARMv5TE) and the ARM1176 of the first
# Raspberry Pi on, armhf's from ARMv7 on. The i386 programs need a core with
# CMOV (glibc's start-up for i386 uses it: a Pentium dies before main): the
# static program runs from the Pentium II on. Zen (EPYC) and Hygon's Dhyana
# run SSSE3 although they have AVX2 (listing/kernels/kernels.cpp), Zen 2
# (EPYC-Rome) AVX2. A Haswell whose operating system has not turned XSAVE on
# (Windows XP, Linux booted with noxsave) has AVX but no XGETBV, and no
# AVX2 the program may use; the native amd64 build runs it too, so that every
# CI run has it.
#   name                   qemu core           features    runs   programs
set(BYTESIGHT_EMULATED_CORES
  "arm926                 arm926              -           -      armel"
  "arm1176                arm1176             -           -      armel"
  "cortex_a9_without_neon cortex-a9,neon=off  -           -      armel,armhf"
  "cortex_a7              cortex-a7           neon        -      armel,armhf"
  "pentium2               pentium2            -           -      i386:static"
  "pentium3               pentium3            -           -      i386:static"
  "core2duo               core2duo            ssse3       -      i386:static"
  "haswell                Haswell             ssse3,avx2  -      i386:static"
  "haswell_without_xsave  Haswell,-xsave      ssse3       -      i386:static,amd64"
  "zen                    EPYC                ssse3,avx2  ssse3  i386:static"
  "dhyana                 Dhyana              ssse3,avx2  ssse3  i386:static"
  "zen2                   EPYC-Rome           ssse3,avx2  -      i386:static"
)

# Each core this build's programs run on, under qemu: the CLI cases, the unit
# tests where the build has them, and which kernels the core gets and runs.
# A build the build machine runs itself (natively, or through env) runs
# its cores under the qemu-user of its own processor.
function(add_emulated_cores)
  if(WIN32)
    return() # wine runs the Windows program on the build machine's processor
  endif()
  set(architecture ${BYTESIGHT_DEBIAN_ARCHITECTURE})
  # A misspelt processor would leave its cores out without a word.
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/processors processor_rows REGEX "^[a-z0-9]+ ")
  set(known_programs)
  foreach(processor_row IN LISTS processor_rows)
    string(REGEX REPLACE " +" ";" processor_row "${processor_row}")
    list(GET processor_row 0 debian_name)
    list(GET processor_row 1 machine)
    list(APPEND known_programs ${debian_name} ${debian_name}:static)
    # A native build without a preset knows its processor only by name.
    if(NOT architecture AND NOT CMAKE_CROSSCOMPILING AND machine STREQUAL CMAKE_SYSTEM_PROCESSOR)
      set(architecture ${debian_name})
    endif()
  endforeach()
  if(NOT architecture)
    return()
  endif()
  set(this_program ${architecture})
  if(BYTESIGHT_STATIC)
    set(this_program ${architecture}:static)
  endif()
  set(cores)
  foreach(row IN LISTS BYTESIGHT_EMULATED_CORES)
    separate_arguments(row UNIX_COMMAND "${row}")
    list(POP_FRONT row name core features runs programs)
    string(REPLACE "," ";" programs "${programs}")
    foreach(program IN LISTS programs)
      if(NOT program IN_LIST known_programs)
        message(FATAL_ERROR "tests/cpu/emulated_cores.cmake: the core ${name} names "
                            "\"${program}\", which is no processor of packaging/processors")
      endif()
    endforeach()
    if(architecture IN_LIST programs OR this_program IN_LIST programs)
      string(REPLACE "," ";" features "${features}")
      set(expected_kernels scalar)
      foreach(kernel IN LISTS BYTESIGHT_TARGET_KERNELS)
        string(REPLACE ":" ";" kernel "${kernel}")
        list(GET kernel 0 kernel_name)
        list(GET kernel 1 kernel_feature)
        if(kernel_feature IN_LIST features)
          list(APPEND expected_kernels ${kernel_name})
        endif()
      endforeach()
      if(runs STREQUAL "-")
        list(GET expected_kernels -1 runs)
      endif()
      list(JOIN expected_kernels "," expected_kernels)
      list(APPEND cores "${name} ${core} ${runs} ${expected_kernels}")
    endif()
  endforeach()
  if(NOT cores)
    return()
  endif()
  # A sanitizer's shadow memory spans terabytes, which qemu-user cannot map
  # for the program it runs: each run grows until it is killed.
  if(BYTESIGHT_SANITIZED)
    message(STATUS "A sanitized build: the emulated cores are left out")
    return()
  endif()
  set(emulator ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(NOT emulator MATCHES "qemu-")
    set(qemu qemu-${CMAKE_SYSTEM_PROCESSOR})
    find_program(BYTESIGHT_QEMU_FOR_CORES ${qemu})
    if(BYTESIGHT_QEMU_FOR_CORES)
      set(emulator ${BYTESIGHT_QEMU_FOR_CORES})
    elseif(DEFINED ENV{CI})
      message(FATAL_ERROR "${qemu} not found (Debian package qemu-user): CI runs this build's "
                          "programs on the emulated cores of tests/cpu/emulated_cores.cmake")
    else()
      message(STATUS
              "${qemu} not found (Debian package qemu-user): the emulated cores are left out")
      return()
    endif()
  endif()

  add_executable(usable_kernels ${PROJECT_SOURCE_DIR}/tests/cpu/usable_kernels.cpp)
  target_link_libraries(usable_kernels PRIVATE bytesight_kernels bytesight_warnings)
  foreach(core_row IN LISTS cores)
    separate_arguments(core_row UNIX_COMMAND "${core_row}")
    list(POP_FRONT core_row name core runs expected_kernels)
    string(REPLACE "," ";" expected_kernels "${expected_kernels}")
    set(core_emulator ${emulator} -cpu ${core})
    add_test(NAME usable_kernels_${name}
      COMMAND ${core_emulator} $<TARGET_FILE:usable_kernels> --runs ${runs} ${expected_kernels})
    if(BYTESIGHT_UNIT_TESTS)
      add_test(NAME unit_tests_${name}
        COMMAND ${core_emulator} $<TARGET_FILE:unit_tests> --gtest_brief=1)
    endif()
    bytesight_emulator_options(emulator_options ${core_emulator})
    add_test(NAME cli_cases_${name}
      COMMAND ${BYTESIGHT_PYTHON} ${PROJECT_SOURCE_DIR}/tests/cli/run_cases.py
              --program $<TARGET_FILE:bytesight> ${emulator_options})
  endforeach()
endfunction()
