# Puts the tool's WebAssembly into the page, base64-encoded, so that the page
# is one file that needs nothing else; then names the page's one script in
# its Content-Security-Policy by the SHA-256 of its text, as browsers hash
# it: every byte between <script> and </script>, the WebAssembly included.
#   cmake -DWASM=levelcap.wasm -DTEMPLATE=web/levelcap.html -DPAGE=levelcap.html -P web/make_page.cmake
execute_process(COMMAND base64 -w 0 ${WASM} OUTPUT_VARIABLE encoded RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "base64 ${WASM}: ${status}")
endif()
file(READ ${TEMPLATE} page)
foreach(place @LEVELCAP_WASM_BASE64@ @LEVELCAP_SCRIPT_SHA256@)
  string(FIND "${page}" "${place}" at)
  if(at LESS 0)
    message(FATAL_ERROR "${TEMPLATE} has no place for ${place}")
  endif()
endforeach()
string(REPLACE "@LEVELCAP_WASM_BASE64@" "${encoded}" page "${page}")

# A second script would run without a hash of its own only if the policy
# let it, and would then go unnoticed here: there must be exactly one.
string(FIND "${page}" "<script>" open)
string(FIND "${page}" "<script" open_last REVERSE)
string(FIND "${page}" "</script>" close)
string(FIND "${page}" "</script" close_last REVERSE)
if(open LESS 0 OR NOT open EQUAL open_last OR NOT close EQUAL close_last OR close LESS open)
  message(FATAL_ERROR "${TEMPLATE} must have exactly one <script>, with nothing in its tag")
endif()
math(EXPR begin "${open} + 8")
math(EXPR length "${close} - ${begin}")
string(SUBSTRING "${page}" ${begin} ${length} script)
# HTML parsers turn carriage returns into line feeds before a script is
# hashed, so a file with them would get a hash that matches nothing.
string(FIND "${script}" "\r" cr)
if(NOT cr LESS 0)
  message(FATAL_ERROR "${TEMPLATE}'s script has carriage returns")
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
