# Read by cpack, in every build, before it packs: the same files give the
# same archive. The files' times are the source's (SOURCE_DATE_EPOCH, from
# cmake/source-date.cmake unless the caller of cpack sets one), and a ZIP's
# times, which it keeps in local time, are taken in UTC.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_LEVELCAP_SOURCE_DATE_EPOCH)
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_LEVELCAP_SOURCE_DATE_EPOCH})
endif()
set(ENV{TZ} UTC0)
