# The page levelcap.html, in every build and package: the tool's entry, walk
# and byte access compiled to WebAssembly with clang and WASI's C library, behind src/platform_wasm.cpp,
# inside one HTML file, bundled by esbuild from the ES modules under web/, that a browser opens from
# disk or from any static host. The compiler is clang's, whatever the build's own;
# Debian's clang finds WASI's headers and libraries by the target's name, so
# the Windows and static builds make the same page as the native one.
# Sets LEVELCAP_PAGE to the page's path, or to nothing when it cannot be
# built here.
find_program(LEVELCAP_WASM_CXX NAMES clang++-14 clang++ DOC "clang++ with the wasm32-wasi target")
# WASI's libraries are the build machine's, also in a cross build.
find_file(LEVELCAP_WASI_LIBC libc.a PATHS /usr/lib/wasm32-wasi NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "WASI's C library")
find_file(LEVELCAP_WASI_LIBCXX libc++.a PATHS /usr/lib/wasm32-wasi NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
  DOC "libc++ for WASI")
find_program(LEVELCAP_WASM_LD NAMES wasm-ld wasm-ld-14 DOC "LLVM's linker for WebAssembly")
# Debian's esbuild bundles the page's modules, offline.
find_program(LEVELCAP_ESBUILD NAMES esbuild DOC "esbuild, which bundles the page's modules")
# GNU gettext's tools put the page's words in each language into it.
find_program(LEVELCAP_MSGEXEC NAMES msgexec DOC "GNU gettext's msgexec, which reads the page's catalogs")
if(NOT LEVELCAP_WASM_CXX OR NOT LEVELCAP_WASI_LIBC OR NOT LEVELCAP_WASI_LIBCXX OR NOT LEVELCAP_WASM_LD
    OR NOT LEVELCAP_ESBUILD OR NOT LEVELCAP_MSGEXEC)
  message(WARNING "The page levelcap.html needs clang, lld, WASI's libraries, esbuild and gettext: on Debian 12 "
    "and later, as root, apt-get install --no-install-recommends clang lld wasi-libc libc++-dev-wasm32 "
    "libclang-rt-dev-wasm32 esbuild gettext. Older releases (Debian 11) have no libc++ for WASI: the tool is built "
    "without the page.")
  set(LEVELCAP_PAGE "")
  return()
endif()

set(wasm_sources src/main.cpp ${walk_sources} src/platform_wasm.cpp)
list(TRANSFORM wasm_sources PREPEND ${PROJECT_SOURCE_DIR}/)
set(wasm_flags --target=wasm32-wasi -std=c++17 -O2 -Wall -Wextra -Wpedantic -fno-exceptions)
if(LEVELCAP_WERROR)
  list(APPEND wasm_flags -Werror)
endif()
# The walk recurses once a nested form; 256 KiB of stack holds the deepest
# nesting it allows many times over. No symbols: nobody debugs the page's
# copy, and they would only make it larger.
add_custom_command(OUTPUT levelcap.wasm
  COMMAND ${LEVELCAP_WASM_CXX} ${wasm_flags} -I${PROJECT_SOURCE_DIR}/src ${wasm_sources}
    -Wl,-z,stack-size=262144 -Wl,--strip-all -o levelcap.wasm
  DEPENDS ${wasm_sources} ${PROJECT_SOURCE_DIR}/src/platform.h ${PROJECT_SOURCE_DIR}/src/levelcap.h
    ${PROJECT_SOURCE_DIR}/src/walk.h ${PROJECT_SOURCE_DIR}/src/prefetch.h ${PROJECT_SOURCE_DIR}/src/pending.h
  VERBATIM)
include(${PROJECT_SOURCE_DIR}/web/parts.cmake)
set(page_sources ${LEVELCAP_PAGE_FRAME} ${LEVELCAP_PAGE_STYLE} ${LEVELCAP_PAGE_MODULES} ${LEVELCAP_PAGE_WORDS}
  parts.cmake make_page.cmake)
list(TRANSFORM page_sources PREPEND ${PROJECT_SOURCE_DIR}/web/)
add_custom_command(OUTPUT levelcap.html
  COMMAND ${CMAKE_COMMAND} -DWASM=levelcap.wasm -DWEB=${PROJECT_SOURCE_DIR}/web -DSTAGE=page
    -DESBUILD=${LEVELCAP_ESBUILD} -DPAGE=levelcap.html -P ${PROJECT_SOURCE_DIR}/web/make_page.cmake
  DEPENDS levelcap.wasm ${page_sources}
  VERBATIM)
add_custom_target(page ALL DEPENDS levelcap.html)
set(LEVELCAP_PAGE ${CMAKE_CURRENT_BINARY_DIR}/levelcap.html)
