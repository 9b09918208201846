# The configure's refusals. A check that finds a mistake records it
# (saver_mistake) and the configure goes on to the other checks; where the
# build cannot go further without the settings checked so far, it stops
# with every mistake recorded (saver_stop_at_mistakes), so that one
# configure names them all. saver_fatal_error records one and stops at
# once, for a mistake after which nothing more can be checked.
#
# CMake wraps the text of an error at about 80 columns, also in the middle
# of a quoted name or path, but prints a line that starts with a space
# unwrapped: so every line gets one. A mistake's first line names it; the
# lines after it, where there are any, say why, or what is expected. In a
# build that packages a zip, the last line says that none was written
# (SAVER_NO_ZIP_WRITTEN, set by saver_remove_zip).
include_guard(GLOBAL)

# saver_remove_zip(ZIP): removes the package's zip ZIP, if there is one, and
# sets SAVER_NO_ZIP_WRITTEN to the line that a refusal ends with: that no zip
# was written, and that the earlier one was removed; and SAVER_ZIP_REMOVED
# to whether there was one.
function(saver_remove_zip zip)
  set(line "No zip was written.")
  set(removed FALSE)
  if(EXISTS "${zip}")
    file(REMOVE "${zip}")
    set(line "No zip was written, and the earlier \"${zip}\" was removed.")
    set(removed TRUE)
  endif()
  set(SAVER_NO_ZIP_WRITTEN "${line}" PARENT_SCOPE)
  set(SAVER_ZIP_REMOVED ${removed} PARENT_SCOPE)
endfunction()

# saver_mistake(TEXT): records the mistake TEXT (its lines as they are)
# for the refusal that ends the configure. Each is kept in a global
# property of its own, so that no character of it (a ";" of a path or a
# URI) is read as a list separator.
function(saver_mistake text)
  get_property(count GLOBAL PROPERTY SAVER_MISTAKES)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY SAVER_MISTAKE_${count} "${text}")
  set_property(GLOBAL PROPERTY SAVER_MISTAKES ${count})
endfunction()

# saver_mistake_count(OUT): the number of mistakes recorded so far.
function(saver_mistake_count out)
  get_property(count GLOBAL PROPERTY SAVER_MISTAKES)
  if(NOT count)
    set(count 0)
  endif()
  set(${out} ${count} PARENT_SCOPE)
endfunction()

# saver_stop_at_mistakes(): stops the configure when any mistake is
# recorded, with every one in the order found and the no-zip line last;
# does nothing when there is none.
function(saver_stop_at_mistakes)
  saver_mistake_count(count)
  if(count EQUAL 0)
    return()
  endif()
  set(text "")
  foreach(index RANGE 1 ${count})
    get_property(mistake GLOBAL PROPERTY SAVER_MISTAKE_${index})
    string(APPEND text "${mistake}\n")
  endforeach()
  if(DEFINED SAVER_NO_ZIP_WRITTEN)
    string(APPEND text "${SAVER_NO_ZIP_WRITTEN}\n")
  endif()
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(REPLACE "\n" "\n " text "${text}")
  message(FATAL_ERROR " ${text}")
endfunction()

# saver_fatal_error(TEXT): records the mistake TEXT and stops the configure
# with it and every one recorded before.
function(saver_fatal_error text)
  saver_mistake("${text}")
  saver_stop_at_mistakes()
endfunction()
