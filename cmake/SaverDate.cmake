# The release's date: the time of the zip's entries, so that the files that
# setup.exe installs carry the release's date, and the signing time.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)

# The earliest time a zip holds, 1980-01-01 00:00:00 UTC: the date of a
# tree without history; and the latest, 2107-12-31 23:59:59 UTC (a zip's
# entry counts its year from 1980 in 7 bits).
set(SAVER_EARLIEST_ZIP_TIME 315532800)
set(SAVER_LATEST_ZIP_TIME 4354819199)

# saver_release_epoch(OUT OUT_NOTE SOURCE_DIR): OUT, the release's time in
# seconds since 1970 (UTC): SOURCE_DATE_EPOCH when it is set (the
# reproducible-builds convention), else the time of the last commit of the
# tree SOURCE_DIR (git log -1 --format=%ct), else, for a tree without git
# history, 1980-01-01. OUT_NOTE, the one line that says which and why
# ("" when SOURCE_DATE_EPOCH is refused). A SOURCE_DATE_EPOCH that is not a
# whole number, or one outside the dates a zip can hold (1980 to 2107), is
# a mistake of the configure (OUT is then 1980-01-01, for the checks that
# follow). With git, a new commit or checkout configures the build again.
# Sets SAVER_RELEASE_DAY to the day of OUT, YYYY-MM-DD (UTC).
function(saver_release_epoch out out_note source_dir)
  set(refused FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    saver_mistake_count(mistakes_before)
    if(NOT epoch MATCHES "^[0-9]+$")
      saver_mistake("SOURCE_DATE_EPOCH \"${epoch}\" is not a whole \
number of seconds since 1970 (UTC): it dates the zip's entries and the \
signature.")
      set(epoch ${SAVER_EARLIEST_ZIP_TIME})
    elseif(epoch LESS SAVER_EARLIEST_ZIP_TIME)
      saver_mistake("SOURCE_DATE_EPOCH ${epoch} is before 1980-01-01 \
00:00:00 UTC (${SAVER_EARLIEST_ZIP_TIME}), the earliest date a zip's \
entries can hold: give a time from ${SAVER_EARLIEST_ZIP_TIME} to \
${SAVER_LATEST_ZIP_TIME}.")
      set(epoch ${SAVER_EARLIEST_ZIP_TIME})
    elseif(epoch GREATER SAVER_LATEST_ZIP_TIME)
      saver_mistake("SOURCE_DATE_EPOCH ${epoch} is after 2107-12-31 \
23:59:59 UTC (${SAVER_LATEST_ZIP_TIME}), the latest date a zip's entries \
can hold: give a time from ${SAVER_EARLIEST_ZIP_TIME} to \
${SAVER_LATEST_ZIP_TIME}.")
      set(epoch ${SAVER_EARLIEST_ZIP_TIME})
    endif()
    set(why "SOURCE_DATE_EPOCH")
    saver_mistake_count(mistakes_after)
    if(NOT mistakes_after EQUAL mistakes_before)
      set(refused TRUE)
    endif()
  else()
    set(epoch "")
    find_package(Git QUIET)
    if(GIT_FOUND)
      # Only the tree's own history: a copy of the tree inside another
      # repository's folder is not that repository's last commit.
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --show-toplevel
                      WORKING_DIRECTORY "${source_dir}"
                      RESULT_VARIABLE failed OUTPUT_VARIABLE top
                      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      file(REAL_PATH "${source_dir}" source_real)
      if(NOT failed)
        file(REAL_PATH "${top}" top)
      endif()
      if(failed OR NOT top STREQUAL source_real)
        set(GIT_FOUND FALSE)
      endif()
    endif()
    if(GIT_FOUND)
      execute_process(COMMAND "${GIT_EXECUTABLE}" log -1 --format=%ct
                      WORKING_DIRECTORY "${source_dir}"
                      RESULT_VARIABLE failed OUTPUT_VARIABLE epoch
                      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(failed OR NOT epoch MATCHES "^[0-9]+$")
        set(epoch "")
      endif()
      execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse
                              --absolute-git-dir
                      WORKING_DIRECTORY "${source_dir}"
                      RESULT_VARIABLE failed OUTPUT_VARIABLE git_dir
                      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(NOT failed AND EXISTS "${git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     "${git_dir}/logs/HEAD")
      endif()
    endif()
    if(epoch STREQUAL "")
      set(epoch ${SAVER_EARLIEST_ZIP_TIME})
      set(why "a fixed date, as the tree has no git history (set \
SOURCE_DATE_EPOCH to give one)")
    else()
      set(why "the time of the tree's last commit")
      # A commit dated before 1980 (a clock gone wrong) dates the zip at
      # the earliest it can hold.
      if(epoch LESS SAVER_EARLIEST_ZIP_TIME)
        set(epoch ${SAVER_EARLIEST_ZIP_TIME})
      endif()
    endif()
  endif()
  # string(TIMESTAMP) writes the time that SOURCE_DATE_EPOCH says.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(had_saved FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_saved TRUE)
  endif()
  set(shown_epoch ${epoch})
  if(shown_epoch LESS SAVER_EARLIEST_ZIP_TIME)
    set(shown_epoch ${SAVER_EARLIEST_ZIP_TIME})
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${shown_epoch})
  string(TIMESTAMP date "%Y-%m-%d %H:%M:%S" UTC)
  string(TIMESTAMP day "%Y-%m-%d" UTC)
  if(had_saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} ${epoch} PARENT_SCOPE)
  set(SAVER_RELEASE_DAY "${day}" PARENT_SCOPE)
  set(${out_note} "The release's date, on the zip's entries: ${date} UTC, \
${why}." PARENT_SCOPE)
  if(refused)
    # The refusal names the date; no line says that it was taken.
    set(${out_note} "" PARENT_SCOPE)
  endif()
endfunction()
