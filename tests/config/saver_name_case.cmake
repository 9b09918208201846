# One case of the configure-time check of SAVER_NAME, run with cmake -P.
#
#   -DNAME_HEX=...   the name, as the hexadecimal form of its bytes (so that
#                    control characters and stray bytes pass the command line)
#   -DEXPECT=...     "accepted", or a text that a line of the refusal must
#                    contain
#   -DWIDE=ON|OFF    with "accepted": whether the name must need the wide
#                    build (SAVER_NAME_WIDE)
#   -DMODULE=...     cmake/CheckSaverName.cmake, checked on its own
#   -DSOURCE_DIR=... instead of MODULE: configure the whole project with the
#                    name in BINARY_DIR (proves that the check guards it)
#   -DBINARY_DIR=...
#
# The check runs in a child cmake, since a refusal ends the process it runs
# in; this script then looks at how that child ended.
cmake_minimum_required(VERSION 3.25)

# The name from NAME_HEX, byte by byte.
set(name "")
string(LENGTH "${NAME_HEX}" hex_length)
set(offset 0)
while(offset LESS hex_length)
  string(SUBSTRING "${NAME_HEX}" ${offset} 2 byte_hex)
  math(EXPR byte "0x${byte_hex}")
  string(ASCII ${byte} char)
  string(APPEND name "${char}")
  math(EXPR offset "${offset} + 2")
endwhile()

if(DEFINED CHECK_ONE)
  # The child.
  include("${MODULE}")
  check_saver_name("${name}")
  saver_name_wide(wide "${name}")
  message(STATUS "SAVER_NAME_WIDE ${wide}")
  return()
endif()

if(DEFINED SOURCE_DIR)
  file(REMOVE_RECURSE "${BINARY_DIR}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G Ninja
            -DBUILD_TESTING=OFF "-DSAVER_NAME=${name}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
else()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DCHECK_ONE=1 "-DNAME_HEX=${NAME_HEX}"
            "-DMODULE=${MODULE}" -P "${CMAKE_CURRENT_LIST_FILE}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
endif()

if(EXPECT STREQUAL "accepted")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The name was refused:\n${output}")
  endif()
  if(DEFINED WIDE AND NOT output MATCHES "SAVER_NAME_WIDE ${WIDE}\n")
    message(FATAL_ERROR "Expected SAVER_NAME_WIDE ${WIDE}:\n${output}")
  endif()
else()
  if(result EQUAL 0)
    message(FATAL_ERROR "The name was accepted; expected a refusal with: "
                        "${EXPECT}\n${output}")
  endif()
  # Within one line: the message's lines are printed unwrapped.
  string(FIND "${output}" "${EXPECT}" found)
  if(found LESS 0)
    message(FATAL_ERROR "The refusal does not say: ${EXPECT}\n${output}")
  endif()
endif()
message(STATUS "As expected: ${EXPECT}")
