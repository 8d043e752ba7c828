# The page's source files (make_page.cmake puts them together): the frame,
# its style, and the ES modules that the bundler makes the page's one
# script of (its entry page_main.js) and the worker's (its entry
# worker.js), with package.json, which says they are modules.
set(LEVELCAP_PAGE_FRAME page.html)
set(LEVELCAP_PAGE_STYLE style.css)
set(LEVELCAP_PAGE_MODULES package.json page_main.js engine.js screen.js readers.js names.js zip.js crc32.js
  worker.js worker_base.js worker_page.js worker_requests.js worker_files.js worker_run.js worker_reads.js)
