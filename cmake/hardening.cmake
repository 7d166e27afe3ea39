# Exploit mitigations for every program the build makes: people point a hex
# lister at files they do not trust, so a fault in our code must not hand a
# crafted file the program. Included before any target is made, so that the
# program, its tests and the static program all carry the same protection.
#
# Linux: position-independent code (ASLR), -fstack-protector-strong,
# _FORTIFY_SOURCE, read-only relocations and immediate binding as Debian's
# dpkg-buildflags gives them with hardening=+all for the target processor,
# plus stack-clash protection and the processor's control-flow protection
# where the compiler takes them. Windows: the stack protector, ASLR with
# relocations, DEP and terminal-server awareness (the guard itself is set
# up in platform/stack_guard.cpp).
#
# The sanitizer and fuzzer builds bring their own instrumentation and keep
# their own flags.
include(CheckCXXCompilerFlag)

if(BYTESIGHT_SANITIZED OR BYTESIGHT_BUILD_FUZZERS)
  set(hardening_default OFF)
else()
  set(hardening_default ON)
endif()
option(BYTESIGHT_HARDENING "Build with the platform's exploit mitigations" ${hardening_default})
if(NOT BYTESIGHT_HARDENING OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  return()
endif()

if(WIN32)
  # The stack guard comes from our own platform code, so no libssp import
  # (ADVAPI32.dll for its random guard) reaches the program.
  add_compile_options(-fstack-protector-strong)
  add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--tsaware)
  return()
endif()

# Debian's choices as they change, where dpkg-buildflags is installed. Only
# the hardening flags are taken: the build type keeps its optimisation and
# debug level, and the build folder's path (a -ffile-prefix-map of the
# configuring folder) stays out of the objects, so builds stay reproducible.
set(hardening_compile -fstack-protector-strong -Wformat -Werror=format-security
                      -D_FORTIFY_SOURCE=2)
set(hardening_link -Wl,-z,relro -Wl,-z,now)
find_program(BYTESIGHT_DPKG_BUILDFLAGS dpkg-buildflags)
if(BYTESIGHT_DPKG_BUILDFLAGS)
  set(buildflags_environment DEB_BUILD_MAINT_OPTIONS=hardening=+all)
  if(BYTESIGHT_DEBIAN_ARCHITECTURE)
    list(APPEND buildflags_environment DEB_HOST_ARCH=${BYTESIGHT_DEBIAN_ARCHITECTURE})
  endif()
  set(from_dpkg)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env ${buildflags_environment}
              ${BYTESIGHT_DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(status EQUAL 0)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(APPEND from_dpkg ${flags})
    endif()
  endforeach()
  set(hardening_compile)
  set(hardening_link)
  foreach(flag IN LISTS from_dpkg)
    if(flag MATCHES "^-Wl,")
      list(APPEND hardening_link ${flag})
    elseif(flag MATCHES "^-(fstack-protector|fstack-clash-protection|fcf-protection|mbranch-protection|D_FORTIFY_SOURCE|Wformat|Werror=format-security)")
      list(APPEND hardening_compile ${flag})
    endif()
  endforeach()
endif()

# Each is taken only where the compiler uses it for the target processor:
# clang merely warns of a flag for another processor, hence -Werror.
set(CMAKE_REQUIRED_FLAGS -Werror)
foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
  string(MAKE_C_IDENTIFIER "BYTESIGHT_TAKES${flag}" takes)
  check_cxx_compiler_flag(${flag} ${takes})
  if(${takes} AND NOT flag IN_LIST hardening_compile)
    list(APPEND hardening_compile ${flag})
  endif()
endforeach()
unset(CMAKE_REQUIRED_FLAGS)

# A toolchain may define its own _FORTIFY_SOURCE; ours then replaces it.
# Fortification needs the optimiser, so a Debug build goes without.
foreach(flag IN LISTS hardening_compile)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;${flag}>")
  else()
    add_compile_options(${flag})
  endif()
endforeach()
add_link_options(${hardening_link})

set(CMAKE_POSITION_INDEPENDENT_CODE ON)
include(CheckPIESupported)
check_pie_supported()

list(JOIN hardening_compile " " shown_compile)
list(JOIN hardening_link " " shown_link)
message(STATUS "Hardening: ${shown_compile} ${shown_link}, position-independent")
