# Run by cpack (CPACK_PRE_BUILD_SCRIPTS) once it has installed the files to
# pack and before it packs them: every folder there gets mode 755. The
# install asks for 755, but the folders are made with mkdir, which takes
# the umask away, and CPack packs the modes it finds: under umask 077 a
# Debian package would hold /usr and /usr/share as 700.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry "${CPACK_TEMPORARY_INSTALL_DIRECTORY}" ${entries})
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
