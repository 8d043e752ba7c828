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

# The GNU C Library linked into the tool is under the LGPL 2.1 or later:
# its text goes with the tool, with a notice that names the Debian package
# whose libc.a the compiler links, the version of Debian's glibc source it
# was built from (its own, or the glibc of a cross package's Built-Using)
# and where that source is, and offers it (packaging/LICENSE-glibc.txt.in).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libc.a
  OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(libc "${libc}" REALPATH)
execute_process(COMMAND dpkg-query -S "${libc}" OUTPUT_VARIABLE owner
  RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "No Debian package holds ${libc}: the static tools are built on Debian, "
    "whose package names the GNU C Library's source for the archive's notice")
endif()
string(REGEX REPLACE ":.*" "" LEVELCAP_LIBC_PACKAGE "${owner}")
execute_process(COMMAND dpkg-query -W -f=\${Version}\n\${source:Package}\n\${source:Version}\n\${Built-Using}
    ${LEVELCAP_LIBC_PACKAGE}
  OUTPUT_VARIABLE fields OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" ";" fields "${fields}")
list(GET fields 0 LEVELCAP_LIBC_PACKAGE_VERSION)
list(GET fields 1 source)
list(GET fields 2 LEVELCAP_GLIBC_VERSION)
if(NOT source STREQUAL "glibc")
  list(GET fields 3 built_using)
  if(NOT built_using MATCHES "(^|, )glibc \\(= ([^)]+)\\)")
    message(FATAL_ERROR "${LEVELCAP_LIBC_PACKAGE} names no glibc in its Built-Using: ${built_using}")
  endif()
  set(LEVELCAP_GLIBC_VERSION ${CMAKE_MATCH_2})
endif()
configure_file(packaging/LICENSE-glibc.txt.in LICENSE.glibc @ONLY)
if(NOT EXISTS /usr/share/common-licenses/LGPL-2.1)
  message(FATAL_ERROR "No /usr/share/common-licenses/LGPL-2.1 (Debian's base-files) to ship with the tool")
endif()

# Everything at the top of one folder, named for the processor as `uname -m`
# prints it on the machines the archive is for.
install(TARGETS levelcap RUNTIME DESTINATION .)
install(FILES man/levelcap.1 LICENSE NEWS ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.glibc
  /usr/share/common-licenses/LGPL-2.1 DESTINATION .)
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
