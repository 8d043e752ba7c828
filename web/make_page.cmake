# Puts the page together from its source files under web/ (parts.cmake
# names them) into one file that needs nothing else: the style and the one
# script inline, the worker's parts inside its function, and the tool's
# WebAssembly base64-encoded. Then names the page's one script in its
# Content-Security-Policy by the SHA-256 of its text, as browsers hash it:
# every byte between <script> and </script>, the WebAssembly included.
#   cmake -DWASM=levelcap.wasm -DWEB=web -DPAGE=levelcap.html -P web/make_page.cmake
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

# The worker's parts sit one tab in, inside worker_main.
set(worker "")
foreach(name ${LEVELCAP_PAGE_WORKER})
  read_part(${name} text)
  string(REGEX REPLACE "\n([^\n])" "\n\t\\1" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  string(APPEND worker "${text}")
endforeach()
set(script "")
foreach(name ${LEVELCAP_PAGE_SCRIPT})
  read_part(${name} text)
  string(APPEND script "${text}")
endforeach()
fill(script "@LEVELCAP_WORKER@\n" "${worker}")
read_part(${LEVELCAP_PAGE_STYLE} style)
read_part(${LEVELCAP_PAGE_FRAME} page)
fill(page "@LEVELCAP_STYLE@" "${style}")
fill(page "@LEVELCAP_SCRIPT@" "${script}")
foreach(place @LEVELCAP_WASM_BASE64@ @LEVELCAP_SCRIPT_SHA256@)
  string(FIND "${page}" "${place}" at)
  if(at LESS 0)
    message(FATAL_ERROR "The page's sources have no place for ${place}")
  endif()
endforeach()
execute_process(COMMAND base64 -w 0 ${WASM} OUTPUT_VARIABLE encoded RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "base64 ${WASM}: ${status}")
endif()
string(REPLACE "@LEVELCAP_WASM_BASE64@" "${encoded}" page "${page}")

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
