# Run by the installation before its first file (BYTESIGHT_INSTALL_STEP
# before) and after its last (after), for the destinations in
# BYTESIGHT_INSTALL_FOLDERS (distribution.cmake): notes the folders on
# the way to each destination that are not there yet, and once the files
# are in, gives those folders 0755, the mode their mkdir asked for before
# the umask took its part.
# The installation script sets no policies; this file, included with a
# policy scope of its own, asks for the ones of the CMake it is written for.
cmake_policy(VERSION 3.25)
if(BYTESIGHT_INSTALL_STEP STREQUAL "before")
  set(bytesight_folders_made)
  foreach(destination IN LISTS BYTESIGHT_INSTALL_FOLDERS)
    cmake_path(SET folder NORMALIZE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
    string(REGEX REPLACE "(.)/$" "\\1" folder "${folder}")
    while(NOT folder STREQUAL "" AND NOT IS_DIRECTORY "${folder}"
          AND NOT folder IN_LIST bytesight_folders_made)
      list(APPEND bytesight_folders_made "${folder}")
      cmake_path(GET folder PARENT_PATH parent)
      if(parent STREQUAL folder)
        break()
      endif()
      set(folder "${parent}")
    endwhile()
  endforeach()
elseif(BYTESIGHT_INSTALL_STEP STREQUAL "after")
  include(${CMAKE_CURRENT_LIST_DIR}/folder_mode.cmake)
  give_folders_release_mode(${bytesight_folders_made})
else()
  message(FATAL_ERROR "install_folders.cmake: BYTESIGHT_INSTALL_STEP is neither before nor after")
endif()
