# The Windows build, cross-built with cmake/mingw-w64-x86_64.cmake: the tool
# alone, and a ZIP for Windows users (cpack -G ZIP in the build folder).

# Linked statically (the C++ runtime, libgcc and the thread library), so
# levelcap.exe needs no DLL beyond those Windows ships, and without symbols,
# which no Windows user needs: the tests run the very file the ZIP holds.
# The tests' variant that takes every file for slow is linked alike.
target_link_options(levelcap PRIVATE -static -s)
target_link_options(levelcap-every-file-slow PRIVATE -static -s)

# The manual as a page a Windows user can open: HTML made from the man page,
# named as the man page is, levelcap.html being the page that runs the tool.
# The footer names the tool, not the system that built the page.
find_program(MANDOC mandoc)
if(MANDOC)
  add_custom_command(OUTPUT levelcap.1.html
    COMMAND ${MANDOC} -Thtml -Ios=levelcap\ ${PROJECT_VERSION}
      ${PROJECT_SOURCE_DIR}/man/levelcap.1 > levelcap.1.html
    DEPENDS man/levelcap.1)
  add_custom_target(manual_page ALL DEPENDS levelcap.1.html)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/levelcap.1.html DESTINATION .)
else()
  message(WARNING "mandoc not found: the ZIP will hold no manual")
endif()

# The page that lowers files in a browser, for those who open no console.
include(cmake/web-page.cmake)
if(LEVELCAP_PAGE)
  install(FILES ${LEVELCAP_PAGE} DESTINATION .)
endif()

# Everything at the top of one folder; the texts get the extension that lets
# Windows open them with a double click.
# The README is one for Windows users, in plain text with Windows' line ends.
configure_file(packaging/README-windows.txt README.txt @ONLY NEWLINE_STYLE CRLF)
# The news as the README is: plain text, Windows' line ends, a .txt name.
configure_file(NEWS NEWS.txt @ONLY NEWLINE_STYLE CRLF)
install(TARGETS levelcap RUNTIME DESTINATION .)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/NEWS.txt DESTINATION .)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME levelcap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME levelcap-${PROJECT_VERSION}-win64)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/reproducible-cpack.cmake)
include(CPack)
