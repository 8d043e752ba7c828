# The time every archive records for its files: SOURCE_DATE_EPOCH when the
# caller sets it, as reproducible builds agree; else the time of the last
# commit of this clone; else, in a tree without its history (a source
# package, an unpacked release), the date of debian/changelog's newest entry.
# So two builds of one commit pack the same bytes, wherever and whenever
# they run. Sets LEVELCAP_SOURCE_DATE_EPOCH, which the packing reads
# (cmake/reproducible-cpack.cmake) when the caller of cpack sets none.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(LEVELCAP_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
  return()
endif()
set(LEVELCAP_SOURCE_DATE_EPOCH "")
# Only this tree's own history counts: a tree unpacked inside another clone
# would otherwise take that clone's last commit.
execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --show-toplevel
  OUTPUT_VARIABLE top RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(status EQUAL 0 AND top)
  get_filename_component(top "${top}" REALPATH)
  get_filename_component(here "${PROJECT_SOURCE_DIR}" REALPATH)
  if(top STREQUAL here)
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE LEVELCAP_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # A new commit changes the time; the next build configures again. The
    # log lies in .git, or elsewhere for a worktree.
    execute_process(COMMAND git -C ${PROJECT_SOURCE_DIR} rev-parse --git-path logs/HEAD
      OUTPUT_VARIABLE head_log OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    get_filename_component(head_log "${head_log}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    if(EXISTS "${head_log}")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${head_log}")
    endif()
  endif()
endif()
if(NOT LEVELCAP_SOURCE_DATE_EPOCH)
  # The trailer line of the newest entry: " -- name <address>  date".
  file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog trailer REGEX "^ -- .*>  " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*>  " "" date "${trailer}")
  execute_process(COMMAND date -d "${date}" +%s
    OUTPUT_VARIABLE LEVELCAP_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT LEVELCAP_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    message(FATAL_ERROR "No date for the packages' files: debian/changelog's newest entry has none (${date})")
  endif()
endif()
