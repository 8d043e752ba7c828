# Read by cpack in a native build, once for each generator it runs. The
# Debian package names the libraries the tool needs in its Depends, which
# dpkg-shlibdeps (Debian's dpkg-dev) finds by reading the binary with file:
# without them CPack would make a package that depends on nothing, or stop
# with a message that names neither package.
if(CPACK_GENERATOR STREQUAL "DEB")
  foreach(program dpkg-shlibdeps file)
    find_program(found_${program} ${program})
    if(NOT found_${program})
      message(FATAL_ERROR "The Debian package needs ${program}: as root, "
        "apt-get install --no-install-recommends dpkg-dev file")
    endif()
  endforeach()
  # Everything an install puts in place, and the files only the Debian
  # package holds (EXCLUDE_FROM_ALL in CMakeLists.txt).
  list(GET CPACK_INSTALL_CMAKE_PROJECTS 0 build)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS ${build} levelcap debian-package /)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/reproducible-cpack.cmake)
