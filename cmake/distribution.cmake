# How bytesight leaves the build folder: the same bytes from every folder,
# installation into the usual places, and the packages made from that.
include(GNUInstallDirs)

# The same commit built in two folders with the same SOURCE_DATE_EPOCH must
# give the same program. The folders' paths would otherwise reach the
# objects through file symbols and __FILE__, and ar would record owners and
# times. The build folder's map comes last so that compilers that try the
# last map first see it before the source folder's when it lies inside it.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(target bytesight_core bytesight)
    target_compile_options(${target} PRIVATE
      -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
      -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  endforeach()
  set(CMAKE_CXX_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_CXX_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endif()

if(WIN32)
  # Windows users unpack a flat folder: the program beside its README and
  # licence, nothing to install.
  install(TARGETS bytesight RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(TARGETS bytesight RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/bytesight.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE
          DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
endif()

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
set(CPACK_SOURCE_IGNORE_FILES "/\\.git" "/build/" "/out/" "__pycache__")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_PACKAGE_FILE_NAME bytesight-${PROJECT_VERSION}-windows-x86)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "bytesight writes the bytes of a file or of its standard input as a\n"
      "hexadecimal listing, sixteen bytes a line, with an optional column of\n"
      "the same bytes as characters: plain, raw, or with HTML entities for\n"
      "pasting into a web page.")
  string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
  # Debian ships manual pages compressed, without a name or time in the
  # gzip header.
  find_program(BYTESIGHT_GZIP gzip)
  set(CPACK_BYTESIGHT_GZIP "${BYTESIGHT_GZIP}")
  set(CPACK_BYTESIGHT_MANDIR "${CMAKE_INSTALL_MANDIR}")
  set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/compress_man_pages.cmake)
endif()

include(CPack)
