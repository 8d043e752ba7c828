# Puts the page together from its source files under web/ (parts.cmake
# names them) into one file that needs nothing else: the style inline, and
# the one script, which esbuild bundles from the page's ES modules with
# the worker's modules, bundled on their own, inside it as text and the
# tool's WebAssembly as bytes. Then names the page's one script in its
# Content-Security-Policy by the SHA-256 of its text, as browsers hash it:
# every byte between <script> and </script>, the WebAssembly included.
# The page's words in every language of web/po/LINGUAS go in as one text
# (po/catalogs.sh), with any further catalogs CATALOGS names (the tests'
# pseudo-language).
#   cmake -DWASM=levelcap.wasm -DWEB=web -DSTAGE=page -DESBUILD=esbuild -DPAGE=levelcap.html
#     [-DCATALOGS=a.po;b.po] -P web/make_page.cmake
include(${WEB}/parts.cmake)

# A part's text without its first line, which tells its reader what the
# file does and is no use to the page's.
function(read_part name out)
  file(READ ${WEB}/${name} text)
  string(FIND "${text}" "\n" line_end)
  if(line_end LESS 0)
    message(FATAL_ERROR "${WEB}/${name} has nothing after its first line")
  endif()
  math(EXPR line_end "${line_end} + 1")
  string(SUBSTRING "${text}" ${line_end} -1 text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Fills a place that must be there exactly once.
function(fill text_var place with)
  string(FIND "${${text_var}}" "${place}" first)
  string(FIND "${${text_var}}" "${place}" last REVERSE)
  if(first LESS 0 OR NOT first EQUAL last)
    message(FATAL_ERROR "The page's sources need exactly one ${place}")
  endif()
  string(REPLACE "${place}" "${with}" filled "${${text_var}}")
  set(${text_var} "${filled}" PARENT_SCOPE)
endfunction()

# The modules are bundled in a folder of their own, beside the build's
# two files they import (page_main.js): the bundles name each module by
# its path from there in a comment, the same in every build folder.
file(REMOVE_RECURSE ${STAGE})
foreach(name ${LEVELCAP_PAGE_MODULES})
  file(COPY ${WEB}/${name} DESTINATION ${STAGE})
endforeach()
file(COPY_FILE ${WASM} ${STAGE}/levelcap.wasm)
set(catalogs "")
foreach(code ${LEVELCAP_PAGE_LANGUAGES})
  list(APPEND catalogs ${WEB}/po/${code}.po)
endforeach()
execute_process(COMMAND sh ${WEB}/po/catalogs.sh ${STAGE}/levelcap-catalogs.txt ${WEB}/po/levelcap.pot
    ${catalogs} ${CATALOGS}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "po/catalogs.sh: ${status}")
endif()
# Only options that Debian 12's esbuild (0.17) and Debian 13's share.
# The page's words are kept as they are written (--charset=utf8), not as
# escapes six bytes a letter; the bundles lose their indentation and line
# breaks, which a reader of the page's source finds in web/.
# Modules are strict; a bundle is a function and is strict only when its
# text says so: the worker's says so first, and the page's frame says so
# before the page's script. (Each command is written out: a ";" in an
# argument given on through a function would split it in two.)
execute_process(COMMAND ${ESBUILD} worker.js --bundle --format=iife --log-level=warning --minify-whitespace
    "--banner:js=\"use strict\";" --outfile=levelcap-worker.txt
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "esbuild worker.js: ${status}")
endif()
execute_process(COMMAND ${ESBUILD} page_main.js --bundle --format=iife --log-level=warning --minify-whitespace
    --charset=utf8 --loader:.txt=text --loader:.wasm=binary --outfile=page.js
  WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "esbuild page_main.js: ${status}")
endif()
file(READ ${STAGE}/page.js script)
read_part(${LEVELCAP_PAGE_STYLE} style)
read_part(${LEVELCAP_PAGE_FRAME} page)
fill(page "@LEVELCAP_STYLE@" "${style}")
fill(page "@LEVELCAP_SCRIPT@" "${script}")
string(FIND "${page}" "@LEVELCAP_SCRIPT_SHA256@" at)
if(at LESS 0)
  message(FATAL_ERROR "The page's sources have no place for @LEVELCAP_SCRIPT_SHA256@")
endif()

# A second script would run without a hash of its own only if the policy
# let it, and would then go unnoticed here: there must be exactly one.
string(FIND "${page}" "<script>" open)
string(FIND "${page}" "<script" open_last REVERSE)
string(FIND "${page}" "</script>" close)
string(FIND "${page}" "</script" close_last REVERSE)
if(open LESS 0 OR NOT open EQUAL open_last OR NOT close EQUAL close_last OR close LESS open)
  message(FATAL_ERROR "The page must have exactly one <script>, with nothing in its tag")
endif()
math(EXPR begin "${open} + 8")
math(EXPR length "${close} - ${begin}")
string(SUBSTRING "${page}" ${begin} ${length} script)
# HTML parsers turn carriage returns into line feeds before a script is
# hashed, so a file with them would get a hash that matches nothing.
string(FIND "${script}" "\r" cr)
if(NOT cr LESS 0)
  message(FATAL_ERROR "The page's script has carriage returns")
endif()

# The policy wants the digest's 32 bytes in base64; CMake gives them in hex.
string(SHA256 hex "${script}")
set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
set(digest "")
# 30 bytes make 40 characters, 6 hex digits 4 at a time; the last 2 bytes
# (16 bits, padded to 18) make 3 and "=".
foreach(at RANGE 0 59 6)
  string(SUBSTRING "${hex}" ${at} 6 group)
  math(EXPR bits "0x${group}")
  foreach(shift 18 12 6 0)
    math(EXPR index "(${bits} >> ${shift}) & 63")
    string(SUBSTRING "${alphabet}" ${index} 1 letter)
    string(APPEND digest "${letter}")
  endforeach()
endforeach()
string(SUBSTRING "${hex}" 60 4 group)
math(EXPR bits "0x${group} << 2")
foreach(shift 12 6 0)
  math(EXPR index "(${bits} >> ${shift}) & 63")
  string(SUBSTRING "${alphabet}" ${index} 1 letter)
  string(APPEND digest "${letter}")
endforeach()
string(APPEND digest "=")
string(REPLACE "@LEVELCAP_SCRIPT_SHA256@" "${digest}" page "${page}")
file(WRITE ${PAGE} "${page}")
