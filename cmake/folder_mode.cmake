# Gives each folder named 0755, the mode of every folder a release holds:
# CMake 3.25 makes folders with mkdir, whose mode the umask masks whatever
# the default directory permissions say.
function(give_folders_release_mode)
  foreach(folder IN LISTS ARGN)
    if(IS_DIRECTORY "${folder}")
      file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
endfunction()
