# `cmake --build BUILD --target uninstall`: takes away what the installs
# from BUILD put in place, as cmake/install-record.cmake recorded it in
# RECORD: every file, then every folder an install made, deepest first,
# once it is empty. A folder that was there before any install is never
# touched, nor one that holds something else now: rmdir leaves it.
#
# usage: cmake -DRECORD=BUILD/uninstall-record.cmake -P uninstall.cmake
# As at the install, LEVELCAP_UNINSTALL_RECORD names another record.
if(DEFINED ENV{LEVELCAP_UNINSTALL_RECORD})
  set(RECORD "$ENV{LEVELCAP_UNINSTALL_RECORD}")
endif()
if(NOT EXISTS "${RECORD}")
  message(STATUS "Nothing to uninstall: no install from this build folder is recorded")
  return()
endif()
include("${RECORD}")
foreach(file ${levelcap_installed_files})
  if(EXISTS "${file}" OR IS_SYMLINK "${file}")
    message(STATUS "Removing: ${file}")
    file(REMOVE "${file}")
  endif()
endforeach()
# A folder sorts after the folders it lies in: reversed, the deepest come first.
list(SORT levelcap_made_folders)
list(REVERSE levelcap_made_folders)
foreach(folder ${levelcap_made_folders})
  if(IS_DIRECTORY "${folder}")
    execute_process(COMMAND rmdir -- "${folder}" RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(status EQUAL 0)
      message(STATUS "Removing: ${folder}/")
    else()
      message(STATUS "Keeping: ${folder}/, which holds other files")
    endif()
  endif()
endforeach()
file(REMOVE "${RECORD}")
