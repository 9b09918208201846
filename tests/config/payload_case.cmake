# One case of the configure-time check of the saver's payload folder, run
# with cmake -P.
#
#   -DNAME=...      the saver's name
#   -DPRESENT=...   the files to lay out in a fresh folder, separated by "|";
#                   a name ending in "/" is made a folder; NAME=KIND makes
#                   the file NAME of that kind (tests/config/make_program.py);
#                   a .scr or .exe without one is the sample screen saver, a
#                   32-bit Windows GUI program, any other file a line of text
#   -DSAMPLE=...    the sample screen saver (samples/sample.scr)
#   -DMAKER=...     tests/config/make_program.py, and -DPYTHON=... its python
#   -DNOTE=...      for an accepted folder, a line that the check must print
#   -DFOLDER=...    the folder to lay them out in (created afresh)
#   -DCHECKED=...   the folder to check, if not FOLDER itself
#   -DEXPECT=...    "accepted" (the folder's own uninstaller is used),
#                   "accepted, uninstaller built" (the build makes it), or
#                   the lines that the refusal must hold, each whole,
#                   separated by "|"
#   -DMODULE=...    cmake/SaverPayload.cmake
cmake_minimum_required(VERSION 3.25)

if(DEFINED CHECK_ONE)
  include("${MODULE}")
  saver_payload_files(files uninstaller "${NAME}" "${CHECKED}")
  list(JOIN files "|" files)
  message(STATUS "files: ${files}")
  message(STATUS "uninstaller: \"${uninstaller}\"")
  return()
endif()

file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
string(REPLACE "|" ";" present "${PRESENT}")
foreach(file IN LISTS present)
  if(file MATCHES "/$")
    file(MAKE_DIRECTORY "${FOLDER}/${file}")
  elseif(file MATCHES "^(.*)=(.*)$")
    execute_process(COMMAND "${PYTHON}" "${MAKER}" "${SAMPLE}"
                            "${CMAKE_MATCH_2}" "${FOLDER}/${CMAKE_MATCH_1}"
                    COMMAND_ERROR_IS_FATAL ANY)
  elseif(file MATCHES "\\.([sS][cC][rR]|[eE][xX][eE])$")
    configure_file("${SAMPLE}" "${FOLDER}/${file}" COPYONLY)
  else()
    file(WRITE "${FOLDER}/${file}" "payload")
  endif()
endforeach()
if(NOT DEFINED CHECKED)
  set(CHECKED "${FOLDER}")
endif()

execute_process(
  COMMAND ${CMAKE_COMMAND} -DCHECK_ONE=1 "-DNAME=${NAME}" "-DCHECKED=${CHECKED}"
          "-DMODULE=${MODULE}" -P "${CMAKE_CURRENT_LIST_FILE}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

if(EXPECT MATCHES "^accepted")
  # Accepted, with the screen saver and the data file in the order
  # setup.exe copies them, and the folder's own uninstaller or none.
  set(order "${CHECKED}/${NAME}.scr|${CHECKED}/${NAME}.dat")
  set(uninstaller "${CHECKED}/${NAME}uninstall.exe")
  if(EXPECT STREQUAL "accepted, uninstaller built")
    set(uninstaller "")
  endif()
  string(FIND "${output}" "files: ${order}\n" found)
  string(FIND "${output}" "uninstaller: \"${uninstaller}\"\n" found_own)
  set(found_note 0)
  if(DEFINED NOTE)
    string(FIND "${output}" "-- ${NOTE}\n" found_note)
  endif()
  if(NOT result EQUAL 0 OR found LESS 0 OR found_own LESS 0 OR
     found_note LESS 0)
    message(FATAL_ERROR "Expected the files ${order}, the uninstaller "
                        "\"${uninstaller}\" and the note \"${NOTE}\":\n"
                        "${output}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "Expected a refusal with: ${EXPECT}\n${output}")
  endif()
  # Each expected line stands whole on a line of its own, as printed
  # (CMake indents it).
  string(REPLACE "|" ";" lines "${EXPECT}")
  foreach(line IN LISTS lines)
    string(FIND "${output}" "\n   ${line}\n" found)
    if(found LESS 0)
      message(FATAL_ERROR "The refusal lacks the line: ${line}\n${output}")
    endif()
  endforeach()
endif()
message(STATUS "As expected: ${EXPECT}")
