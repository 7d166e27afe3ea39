# Run by CPack on its staging folder before the Debian package is made:
# compresses the manual pages and adds the changelog the way Debian ships
# them, and for a program built for another processor gives the dependency
# on the C library that dpkg-shlibdeps cannot work out there.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
if(NOT CPACK_BYTESIGHT_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual pages and the changelog")
endif()
set(staged_prefix "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")

function(compress file)
  execute_process(COMMAND "${CPACK_BYTESIGHT_GZIP}" -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot compress ${file}")
  endif()
endfunction()

file(GLOB_RECURSE pages "${staged_prefix}/${CPACK_BYTESIGHT_MANDIR}/man*/*")
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    compress("${page}")
  endif()
endforeach()

# Debian's name for the changelog of a package that is its own upstream.
set(changelog "${staged_prefix}/${CPACK_BYTESIGHT_DOCDIR}/changelog")
# The copy takes the source's mode (0444 in a read-only tree), and gzip
# keeps it: the file gets the mode of every other document here.
file(COPY_FILE "${CPACK_BYTESIGHT_CHANGELOG}" "${changelog}")
file(CHMOD "${changelog}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
compress("${changelog}")

# Every folder of the package is 0755, as Debian wants, the prefix's
# folder that CPack makes itself among them.
include(${CMAKE_CURRENT_LIST_DIR}/folder_mode.cmake)
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
give_folders_release_mode(${folders})

# The program needs libc6 at least as new as the newest GLIBC_ symbol
# version it refers to, which is what dpkg-shlibdeps would say.
if(CPACK_BYTESIGHT_READELF)
  set(program "${staged_prefix}/bin/bytesight")
  execute_process(COMMAND "${CPACK_BYTESIGHT_READELF}" -V --wide "${program}"
                  OUTPUT_VARIABLE versions RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the symbol versions of ${program}")
  endif()
  string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" needed "${versions}")
  set(newest "")
  foreach(entry IN LISTS needed)
    string(REPLACE "Name: GLIBC_" "" version "${entry}")
    if(newest STREQUAL "" OR version VERSION_GREATER newest)
      set(newest "${version}")
    endif()
  endforeach()
  if(newest STREQUAL "")
    message(FATAL_ERROR "${program} names no GLIBC_ symbol version")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
endif()
