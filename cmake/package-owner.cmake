# Run by cpack (CPACK_POST_BUILD_SCRIPTS) once it has made its packages and
# before it copies them out: cmake/package-owner.pl rewrites what each one
# kept of the builder's account and umask, so that whoever packs a build,
# with whatever umask, gets the same bytes. perl is part of every Debian
# system (perl-base is essential).
# The Debian package's Multi-Arch field, which CPack writes itself from
# CMake 3.27 on, is added here for older ones.
set(options "")
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_DEBIAN_PACKAGE_MULTIARCH)
  set(options --multi-arch=${CPACK_DEBIAN_PACKAGE_MULTIARCH})
endif()
execute_process(COMMAND perl ${CMAKE_CURRENT_LIST_DIR}/package-owner.pl ${options} ${CPACK_PACKAGE_FILES}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "package-owner.pl failed on ${CPACK_PACKAGE_FILES}")
endif()
