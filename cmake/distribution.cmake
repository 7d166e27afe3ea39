# How bytesight leaves the build folder: the same bytes from every folder,
# installation into the usual places, and the packages made from that.
include(GNUInstallDirs)

# The same commit built in two folders with the same SOURCE_DATE_EPOCH must
# give the same program. The folders' paths would otherwise reach the
# objects through file symbols and __FILE__, and ar would record owners and
# times. The build folder's map comes last so that compilers that try the
# last map first see it before the source folder's when it lies inside it.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(target ${BYTESIGHT_LAYERS} bytesight)
    target_compile_options(${target} PRIVATE
      -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
      -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  endforeach()
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endif()

# The static program needs nothing from the system it runs on, not even a
# dynamic loader, so one file serves every Linux distribution of its
# processor. As a static-pie it relocates itself at start-up, so it is
# loaded at a random address like the dynamic program. -static-pie takes the
# place of the -pie that position-independent programs link with, which would
# otherwise come last and make a dynamic program of it.
# It is linked by lld, which writes the program header table's own entry
# (PT_PHDR) that tells a program from a shared library to hardening-check;
# GNU ld writes it only beside the name of a dynamic loader. A cross gcc
# finds lld only in a folder named by -B, so that folder holds lld alone.
# Some C libraries have no start file for a static-pie (rcrt1.o: Debian's
# cross C libraries for armel, armhf, ppc64el, riscv64 and s390x lack it);
# there the static program is linked at a fixed address.
option(BYTESIGHT_STATIC "Link the program statically and pack it in a .tar.gz" OFF)
if(BYTESIGHT_STATIC)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=rcrt1.o
                  OUTPUT_VARIABLE static_pie_start OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(IS_ABSOLUTE "${static_pie_start}")
    set_target_properties(bytesight PROPERTIES POSITION_INDEPENDENT_CODE ON)
    set(CMAKE_CXX_LINK_OPTIONS_PIE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} -static-pie)
    # lld 14 makes a 32-bit x86 static-pie that crashes at its first
    # relocation; GNU ld makes a sound one, without the PT_PHDR entry.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^i.86$")
      message(STATUS "The static program is a static-pie, linked by GNU ld")
    else()
      find_program(BYTESIGHT_LLD ld.lld REQUIRED)
      set(linker_folder ${CMAKE_BINARY_DIR}/static-linker)
      file(MAKE_DIRECTORY ${linker_folder})
      file(CREATE_LINK ${BYTESIGHT_LLD} ${linker_folder}/ld.lld SYMBOLIC)
      target_link_options(bytesight PRIVATE -fuse-ld=lld -B${linker_folder}/)
      message(STATUS "The static program is a static-pie, linked by lld")
    endif()
  else()
    set_target_properties(bytesight PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_link_options(bytesight PRIVATE -static)
    message(STATUS "The static program is at a fixed address: the C library has no rcrt1.o")
  endif()
endif()

# The Debian name of the processor a build is for: the toolchain file gives
# it, and a native build takes the build machine's.
if(NOT BYTESIGHT_DEBIAN_ARCHITECTURE AND NOT WIN32)
  find_program(BYTESIGHT_DPKG dpkg)
  if(BYTESIGHT_DPKG)
    execute_process(COMMAND ${BYTESIGHT_DPKG} --print-architecture
                    OUTPUT_VARIABLE BYTESIGHT_DEBIAN_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
endif()

# The folders the installation makes on its way to these destinations get
# 0755 once it has put its files there, whatever the umask of whoever
# installs or packs: CMake 3.25 makes them with mkdir, which the umask
# masks, whatever CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS says, and a
# package's folders then keep that mode (install_folders.cmake). Folders
# that were there before are left as they are.
if(WIN32 OR BYTESIGHT_STATIC)
  set(BYTESIGHT_INSTALL_FOLDERS .)
else()
  set(BYTESIGHT_INSTALL_FOLDERS
      ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DOCDIR})
endif()
function(bytesight_install_folders step)
  install(CODE "set(BYTESIGHT_INSTALL_STEP ${step})
set(BYTESIGHT_INSTALL_FOLDERS \"${BYTESIGHT_INSTALL_FOLDERS}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/install_folders.cmake\")")
endfunction()
bytesight_install_folders(before)

if(WIN32)
  # Windows users unpack a flat folder: the program beside its README,
  # licence and manual, nothing to install. Windows has no man, so the
  # manual page goes along as a web page, made from the same source with
  # our own style sheet inside it.
  find_program(BYTESIGHT_MANDOC mandoc REQUIRED)
  set(BYTESIGHT_MANUAL_HTML ${CMAKE_BINARY_DIR}/bytesight.html)
  set(manual_sources packaging/bytesight.1 packaging/manual.css cmake/manual_html.cmake)
  list(TRANSFORM manual_sources PREPEND ${CMAKE_SOURCE_DIR}/)
  add_custom_command(OUTPUT ${BYTESIGHT_MANUAL_HTML}
    COMMAND ${CMAKE_COMMAND} -DMANDOC=${BYTESIGHT_MANDOC}
            -DPAGE=${CMAKE_SOURCE_DIR}/packaging/bytesight.1
            -DSTYLE=${CMAKE_SOURCE_DIR}/packaging/manual.css -DOUTPUT=${BYTESIGHT_MANUAL_HTML}
            -P ${CMAKE_SOURCE_DIR}/cmake/manual_html.cmake
    DEPENDS ${manual_sources}
    VERBATIM)
  # The README for Windows users and the licence, with the CR LF line ends
  # Notepad wants, each made from the one text kept for it.
  set(BYTESIGHT_WINDOWS_TEXTS)
  foreach(row "packaging/windows/README.txt README.txt" "LICENSE LICENSE.txt")
    separate_arguments(row UNIX_COMMAND "${row}")
    list(GET row 0 text_source)
    list(GET row 1 text_name)
    set(text_output ${CMAKE_BINARY_DIR}/${text_name})
    add_custom_command(OUTPUT ${text_output}
      COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/${text_source}
              -DOUTPUT=${text_output} -DVERSION=${PROJECT_VERSION}
              -P ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake
      DEPENDS ${CMAKE_SOURCE_DIR}/${text_source} ${CMAKE_SOURCE_DIR}/cmake/windows_text.cmake
              ${CMAKE_SOURCE_DIR}/cmake/ascii_text.cmake
      VERBATIM)
    list(APPEND BYTESIGHT_WINDOWS_TEXTS ${text_output})
  endforeach()
  add_custom_target(bytesight_windows_folder ALL
    DEPENDS ${BYTESIGHT_MANUAL_HTML} ${BYTESIGHT_WINDOWS_TEXTS})
  install(TARGETS bytesight RUNTIME DESTINATION .)
  install(FILES ${BYTESIGHT_WINDOWS_TEXTS} ${BYTESIGHT_MANUAL_HTML} DESTINATION .)
elseif(BYTESIGHT_STATIC)
  # So is the static program's folder, with the manual page beside it and
  # a short README of its own, which says which processor and Linux the
  # program needs: what this processor's row of packaging/processors says
  # of it, and the Linux of the program's ABI note, so it is made anew
  # whenever the program or that list changes.
  set(static_readme ${CMAKE_BINARY_DIR}/README)
  add_custom_command(OUTPUT ${static_readme}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${CMAKE_SOURCE_DIR}/packaging/static/README
            -DOUTPUT=${static_readme} -DVERSION=${PROJECT_VERSION}
            -DARCHITECTURE=${BYTESIGHT_DEBIAN_ARCHITECTURE}
            -DPROCESSORS=${CMAKE_SOURCE_DIR}/packaging/processors
            -DMACHINE=${CMAKE_SYSTEM_PROCESSOR}
            -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:bytesight>
            -P ${CMAKE_SOURCE_DIR}/cmake/static_readme.cmake
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/static/README ${CMAKE_SOURCE_DIR}/packaging/processors
            ${CMAKE_SOURCE_DIR}/cmake/static_readme.cmake
            ${CMAKE_SOURCE_DIR}/cmake/ascii_text.cmake bytesight
    VERBATIM)
  add_custom_target(bytesight_static_readme ALL DEPENDS ${static_readme})
  install(TARGETS bytesight RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/bytesight.1 ${static_readme}
                ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(TARGETS bytesight RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/bytesight.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()
bytesight_install_folders(after)

set(CPACK_PACKAGE_NAME bytesight)
set(CPACK_PACKAGE_VENDOR "the bytesight developers")
set(CPACK_PACKAGE_CONTACT "the bytesight developers <bytesight@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "hexadecimal lister for files and pipes")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://bytesight.example.org/")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
# A source package holds the sources alone, not build folders or caches.
set(CPACK_SOURCE_IGNORE_FILES "/\\.git" "/build/" "/out/" "/dist/" "__pycache__")
# Every member of a .tar.gz, .zip or .deb is root's, with the release modes,
# whoever packs it (archive_members.cmake).
set(CPACK_BYTESIGHT_PYTHON "${Python3_EXECUTABLE}")
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/archive_members.cmake)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME bytesight-${PROJECT_VERSION}-windows-x86)
elseif(BYTESIGHT_STATIC)
  # Unpacks into one folder named like the file.
  set(CPACK_GENERATOR TGZ)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_PACKAGE_FILE_NAME
      bytesight-${PROJECT_VERSION}-linux-${BYTESIGHT_DEBIAN_ARCHITECTURE}-static)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  # Multi-Arch: foreign, as the Debian source package's control says: the
  # program serves packages of any processor. CPack 3.25 has no variable
  # for the field, but writes a field's value as it is, so the line rides
  # on the Section's.
  set(CPACK_DEBIAN_PACKAGE_SECTION "utils\nMulti-Arch: foreign")
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${BYTESIGHT_DEBIAN_ARCHITECTURE})
  # dpkg-shlibdeps finds the C library's package only for the build
  # machine's own processor; for another one the dependency on libc6 is read
  # from the program itself (debian_package.cmake).
  if(CMAKE_CROSSCOMPILING)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_BYTESIGHT_READELF "${CMAKE_READELF}")
  else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "bytesight writes the bytes of a file or of its standard input as a\n"
      "hexadecimal listing, sixteen bytes a line, with an optional column of\n"
      "the same bytes as characters: plain, raw, or with HTML entities for\n"
      "pasting into a web page.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Debian ships manual pages and the changelog compressed, without a name
  # or time in the gzip header.
  find_program(BYTESIGHT_GZIP gzip)
  set(CPACK_BYTESIGHT_GZIP "${BYTESIGHT_GZIP}")
  set(CPACK_BYTESIGHT_MANDIR "${CMAKE_INSTALL_MANDIR}")
  set(CPACK_BYTESIGHT_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
  set(CPACK_BYTESIGHT_CHANGELOG "${CMAKE_SOURCE_DIR}/packaging/changelog")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/debian_package.cmake)
endif()

include(CPack)
