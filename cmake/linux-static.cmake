# A static Linux build, for another processor (cmake/*-linux-gnu*.cmake) or
# for this one (-DLEVELCAP_STATIC=ON): the tool alone, which needs nothing
# from the machine it runs on, and a .tar.gz for NAS users (cpack in the
# build folder).

# Linked statically and without symbols, which no NAS needs: the tests run
# the very file the archive holds. Static glibc warns at link time for the
# calls that would still load libraries at run time (user and host look-ups,
# dlopen); the tool makes none, and with warnings as errors a warning there
# fails the build.
# The tests' variant that takes every file for slow is linked alike.
foreach(tool levelcap levelcap-every-file-slow)
  target_link_options(${tool} PRIVATE -static -s $<$<BOOL:${LEVELCAP_WERROR}>:-Wl,--fatal-warnings>)
endforeach()

# A native build's tests read this (load_cache) to name this build's tool,
# and the emulator's cache entry (LEVELCAP_EMULATOR) to run it.
set(LEVELCAP_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR} CACHE INTERNAL "The processor the tool is built for, as uname -m names it")

# Everything at the top of one folder, named for the processor as `uname -m`
# prints it on the machines the archive is for.
install(TARGETS levelcap RUNTIME DESTINATION .)
install(FILES man/levelcap.1 LICENSE NEWS DESTINATION .)
install(FILES packaging/README-linux.txt DESTINATION . RENAME README)
# The page that lowers files in a browser, for a PC beside the NAS.
include(cmake/web-page.cmake)
if(LEVELCAP_PAGE)
  install(FILES ${LEVELCAP_PAGE} DESTINATION .)
endif()

set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_NAME levelcap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME levelcap-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
# The Debian package is the native build's, which links the system's
# libraries and names them in Depends. One made from here would name this
# machine's architecture for another processor's program and depend on
# nothing, so cpack refuses every generator but TGZ here.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/static-cpack.cmake)
include(CPack)
