# Read by cpack in a static Linux build (cmake/linux-static.cmake), once for
# each generator it runs: only the .tar.gz is made there.
if(NOT CPACK_GENERATOR STREQUAL "TGZ")
  message(FATAL_ERROR "A static build packs only a .tar.gz (cpack -G TGZ); "
    "the ${CPACK_GENERATOR} package comes from a native build without LEVELCAP_STATIC.")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/reproducible-cpack.cmake)
