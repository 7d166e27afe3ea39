# Run by CPack once it has made its files: gives every member of a .tar.gz,
# .zip or .deb root as owner and the release modes (archive_members.py),
# since CPack's archive generator records the user who packs, CMake 3.25
# has no setting for it, and the .deb's own ar members take their modes
# from the umask.
if(NOT CPACK_BYTESIGHT_PYTHON)
  message(FATAL_ERROR "python3 is needed to give the archive's members their owner and modes")
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.(tar\\.gz|zip|deb)$")
    execute_process(COMMAND "${CPACK_BYTESIGHT_PYTHON}"
                            "${CMAKE_CURRENT_LIST_DIR}/archive_members.py" "${package}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "cannot give the members of ${package} their owner and modes")
    endif()
  endif()
endforeach()
