# The page's source files (make_page.cmake puts them together): the frame,
# its style, and the ES modules that the bundler makes the page's one
# script of (its entry page_main.js) and the worker's (its entry
# worker.js), with package.json, which says they are modules.
set(LEVELCAP_PAGE_FRAME page.html)
set(LEVELCAP_PAGE_STYLE style.css)
set(LEVELCAP_PAGE_MODULES package.json page_main.js engine.js screen.js frame.js speak.js i18n.js catalogs.js readers.js causes.js
  names.js zip.js crc32.js
  worker.js worker_base.js worker_page.js worker_requests.js worker_files.js worker_run.js worker_reads.js)
# The page's languages besides English, each a catalog po/CODE.po, and
# what makes one text of them.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/po/LINGUAS LEVELCAP_PAGE_LANGUAGES REGEX "^[^#]")
string(REPLACE " " ";" LEVELCAP_PAGE_LANGUAGES "${LEVELCAP_PAGE_LANGUAGES}")
set(LEVELCAP_PAGE_WORDS po/LINGUAS po/levelcap.pot po/catalogs.sh)
foreach(code ${LEVELCAP_PAGE_LANGUAGES})
  list(APPEND LEVELCAP_PAGE_WORDS po/${code}.po)
endforeach()
