# Read by cpack, in every build, before it packs: the same files give the
# same archive. The files' times are the source's (SOURCE_DATE_EPOCH, from
# cmake/source-date.cmake unless the caller of cpack sets one), and a ZIP's
# times, which it keeps in local time, are taken in UTC. What CPack would
# take from the builder's umask and account is made the same for everyone:
# the folders' modes before it packs (cmake/package-folders.cmake), the
# members' owner and a .deb's members' modes after (cmake/package-owner.cmake).
# CMake 3.19 or later runs both scripts.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_LEVELCAP_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_LEVELCAP_SOURCE_DATE_EPOCH})
endif()
set(ENV{TZ} UTC0)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-folders.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package-owner.cmake)
