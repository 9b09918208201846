# saver_fatal_error(TEXT): stops the configure with TEXT, its lines as they
# are. CMake wraps the text of an error at about 80 columns, also in the
# middle of a quoted name or path, but prints a line that starts with a
# space unwrapped: so every line gets one. The first line names the mistake;
# the lines after it say why, or what is expected. In a build that packages
# a zip, the last line says that none was written (SAVER_NO_ZIP_WRITTEN, set
# by saver_remove_zip).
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

function(saver_fatal_error text)
  if(DEFINED SAVER_NO_ZIP_WRITTEN)
    string(APPEND text "\n${SAVER_NO_ZIP_WRITTEN}")
  endif()
  string(REPLACE "\n" "\n " text "${text}")
  message(FATAL_ERROR " ${text}")
endfunction()
