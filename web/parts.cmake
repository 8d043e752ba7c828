# The page's source files, in the order the build puts them together
# (make_page.cmake): the frame, its style, the script's parts, and the
# worker's frame and parts, which go into its function worker_main.
set(LEVELCAP_PAGE_FRAME page.html)
set(LEVELCAP_PAGE_STYLE style.css)
set(LEVELCAP_PAGE_SCRIPT tool.js worker.js engine.js zip.js api.js screen.js)
set(LEVELCAP_PAGE_WORKER worker_reads.js worker_run.js worker_files.js worker_requests.js)
