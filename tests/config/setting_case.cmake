# One case of the configure-time checks of the SAVER_ settings, run with
# cmake -P: configures tests/config/settings in a fresh folder with the
# case's -D settings.
#
#   -DSETTINGS=...  the -D arguments, separated by "|"; @MADE@ in them is
#                   the path of the file made for the case
#   -DMADE=...      KIND:FROM: the file to make first, by
#                   tests/config/make_program.py FROM KIND (optional)
#   -DMAKER=...     tests/config/make_program.py, -DPYTHON=... its python
#   -DFOLDER=...    the case's folder (created afresh)
#   -DPROJECT=...   tests/config/settings
#   -DEXPECT=...    "accepted", or the line that the refusal must hold,
#                   whole, on one line
#   -DEXACT=1       EXPECT is every line of the refusal, the lines separated
#                   by "|", in order, and "No zip was written." follows them
#                   as the refusal's last line
#   -DEPOCH=...     the configure's SOURCE_DATE_EPOCH (without it, none)
#   -DAGAIN=1       after the refusal, a configure without the settings in
#                   the same folder must be accepted (the wrong entry did not
#                   stay in the cache)
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
set(made "${FOLDER}/made")
if(DEFINED MADE)
  string(REPLACE ":" ";" made_parts "${MADE}")
  list(GET made_parts 0 kind)
  list(GET made_parts 1 from)
  execute_process(COMMAND "${PYTHON}" "${MAKER}" "${from}" "${kind}"
                          "${made}" COMMAND_ERROR_IS_FATAL ANY)
endif()
string(REPLACE "@MADE@" "${made}" settings "${SETTINGS}")
string(REPLACE "|" ";" settings "${settings}")

set(environment --unset=SOURCE_DATE_EPOCH)
if(DEFINED EPOCH)
  set(environment "SOURCE_DATE_EPOCH=${EPOCH}")
endif()
function(configure out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env ${environment}
                          ${CMAKE_COMMAND} -S "${PROJECT}" -B "${FOLDER}/build"
                          ${ARGN}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  set(${out_result} ${result} PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

configure(result output ${settings})
if(EXPECT STREQUAL "accepted")
  if(NOT result EQUAL 0 OR NOT output MATCHES "-- Settings accepted\n")
    message(FATAL_ERROR "Expected the settings accepted:\n${output}")
  endif()
else()
  string(FIND "${output}" "\n   ${EXPECT}\n" found)
  if(EXACT)
    # The refusal's lines: those after "(message):", each indented by
    # three spaces, up to the first that is not.
    string(FIND "${output}" "(message):\n" start)
    set(lines "")
    if(start GREATER_EQUAL 0)
      math(EXPR start "${start} + 11")
      string(SUBSTRING "${output}" ${start} -1 rest)
      string(REPLACE ";" "\\;" rest "${rest}")
      string(REPLACE "\n" ";" rest "${rest}")
      foreach(line IN LISTS rest)
        if(NOT line MATCHES "^   ")
          break()
        endif()
        string(SUBSTRING "${line}" 3 -1 line)
        string(APPEND lines "${line}|")
      endforeach()
    endif()
    set(found -1)
    if(lines STREQUAL "${EXPECT}|No zip was written.|")
      set(found 0)
    endif()
  endif()
  if(result EQUAL 0 OR found LESS 0)
    message(FATAL_ERROR "Expected a refusal with the line: ${EXPECT}\n"
                        "${output}")
  endif()
  if(AGAIN)
    configure(result output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "The next configure, without the wrong setting, "
                          "was refused too:\n${output}")
    endif()
  endif()
endif()
message(STATUS "As expected: ${EXPECT}")
