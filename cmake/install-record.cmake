# Run by the install (install(CODE) in CMakeLists.txt), once before its
# first file (levelcap_step "before") and once after its last ("after"),
# so that `cmake --build BUILD --target uninstall` (cmake/uninstall.cmake)
# can take away what the installs made, and only that. Before: the folders
# the install's destinations (levelcap_destinations) lack, which it will
# make. After: those it made, given mode 755 (mkdir took the umask away
# from the 755 the install asks for), and every file it installed, added to
# uninstall-record.cmake in the build folder, beside those of earlier
# installs not yet uninstalled. CPack's installs into its own scratch
# folder (_CPack_Packages) are not recorded: they are no install to undo,
# though CPack writes install_manifest.txt over the real install's.
if("$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}" MATCHES "/_CPack_Packages/")
  return()
endif()
# LEVELCAP_UNINSTALL_RECORD names another record: the tests' installs keep
# theirs apart from a real install's.
set(record "${levelcap_build}/uninstall-record.cmake")
if(DEFINED ENV{LEVELCAP_UNINSTALL_RECORD})
  set(record "$ENV{LEVELCAP_UNINSTALL_RECORD}")
endif()
if(levelcap_step STREQUAL "before")
  set(levelcap_new_folders "")
  foreach(destination ${levelcap_destinations})
    if(IS_ABSOLUTE "${destination}")
      set(folder "$ENV{DESTDIR}${destination}")
    else()
      set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${destination}")
    endif()
    # Up to the first folder that is there already.
    while(NOT EXISTS "${folder}" AND NOT folder STREQUAL "/")
      list(APPEND levelcap_new_folders "${folder}")
      get_filename_component(folder "${folder}" DIRECTORY)
    endwhile()
  endforeach()
  list(REMOVE_DUPLICATES levelcap_new_folders)
  return()
endif()

set(levelcap_installed_files "")
set(levelcap_made_folders "")
if(EXISTS "${record}")
  include("${record}")
endif()
foreach(folder ${levelcap_new_folders})
  if(IS_DIRECTORY "${folder}")
    # chmod, not file(CHMOD): CMake 3.18 (Debian 11) has none.
    execute_process(COMMAND chmod 755 "${folder}")
    list(APPEND levelcap_made_folders "${folder}")
  endif()
endforeach()
list(APPEND levelcap_installed_files ${CMAKE_INSTALL_MANIFEST_FILES})
list(REMOVE_DUPLICATES levelcap_installed_files)
list(REMOVE_DUPLICATES levelcap_made_folders)
file(WRITE "${record}" "# What the installs from this build folder put in place, for the uninstall target.\n"
  "set(levelcap_installed_files \"${levelcap_installed_files}\")\n"
  "set(levelcap_made_folders \"${levelcap_made_folders}\")\n")
