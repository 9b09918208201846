# The saver's three files, which setup.exe copies and the package carries:
# NAME.scr (the screen saver), NAME.dat (its data file) and NAMEuninstall.exe
# (its uninstaller).
set(SAVER_PAYLOAD_SUFFIXES .scr .dat uninstall.exe)

include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)

# saver_payload_folded(OUT FILE_NAME): the name as it is compared when
# looking for a payload file named almost right: in lower case, without the
# spaces before its extension (and before "uninstall.exe").
function(saver_payload_folded out file_name)
  string(TOLOWER "${file_name}" folded)
  string(REGEX REPLACE " +(\\.[^.]*)$" "\\1" folded "${folded}")
  string(REGEX REPLACE " +(uninstall\\.[^.]*)$" "\\1" folded "${folded}")
  set(${out} "${folded}" PARENT_SCOPE)
endfunction()

# saver_payload_entries(OUT DIR): the names of the files and folders in DIR.
function(saver_payload_entries out dir)
  # The folder's own name is part of the pattern: its wildcard characters
  # are taken literally, each as a set of one.
  string(REGEX REPLACE "([][*?])" "[\\1]" pattern "${dir}")
  file(GLOB entries LIST_DIRECTORIES true RELATIVE "${dir}" "${pattern}/*")
  set(${out} "${entries}" PARENT_SCOPE)
endfunction()

# saver_payload_problems(OUT OUT_SPACED DIR EXPECTED ENTRIES): OUT, the
# lines for the file EXPECTED that DIR lacks: that a folder has its name;
# or each file of ENTRIES named like it but for case or the spaces before
# its extension; or that it is missing. OUT_SPACED is true when such a file
# differs in its spaces.
function(saver_payload_problems out out_spaced dir expected entries)
  set(${out_spaced} FALSE PARENT_SCOPE)
  if(IS_DIRECTORY "${dir}/${expected}")
    set(${out} "SAVER_PAYLOAD_DIR holds \"${expected}\" as a folder, not a \
file." PARENT_SCOPE)
    return()
  endif()
  saver_payload_folded(wanted "${expected}")
  string(TOLOWER "${expected}" expected_lower)
  set(lines "")
  foreach(entry IN LISTS entries)
    saver_payload_folded(folded "${entry}")
    if(folded STREQUAL wanted AND NOT IS_DIRECTORY "${dir}/${entry}" AND
       EXISTS "${dir}/${entry}")
      string(APPEND lines "SAVER_PAYLOAD_DIR holds \"${entry}\", which \
must be named \"${expected}\".\n")
      string(TOLOWER "${entry}" entry_lower)
      if(NOT entry_lower STREQUAL expected_lower)
        set(${out_spaced} TRUE PARENT_SCOPE)
      endif()
    endif()
  endforeach()
  if(lines STREQUAL "")
    set(lines "SAVER_PAYLOAD_DIR lacks \"${expected}\".\n")
  endif()
  string(REGEX REPLACE "\n$" "" lines "${lines}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# saver_payload_files(OUT OUT_UNINSTALLER NAME DIR): OUT, the saver's
# screen saver and data file in DIR, in the order setup.exe copies them;
# OUT_UNINSTALLER, DIR's uninstaller when it holds one, the author's own,
# else "" (the build then makes it). Stops the configure with an error that
# names every file of the two that is missing, one to a line, and a file
# named like one of the three but for case or spaces with the name it must
# have.
function(saver_payload_files out out_uninstaller name dir)
  list(GET SAVER_PAYLOAD_SUFFIXES 2 uninstaller_suffix)
  set(explanation "It must hold the saver's screen saver and data file, \
named exactly after SAVER_NAME \"${name}\", case included:\n \
\"${name}.scr\"\n \"${name}.dat\"\nand may hold the saver's own uninstaller, \
\"${name}${uninstaller_suffix}\" (without one, the build makes it).")
  if(NOT IS_DIRECTORY "${dir}")
    saver_fatal_error("SAVER_PAYLOAD_DIR \"${dir}\" is not a folder.\n\
${explanation}")
  endif()
  set(files "")
  set(uninstaller "")
  set(problems "")
  set(spaced FALSE)
  saver_payload_entries(entries "${dir}")
  foreach(suffix IN LISTS SAVER_PAYLOAD_SUFFIXES)
    set(file "${dir}/${name}${suffix}")
    if(suffix STREQUAL uninstaller_suffix)
      if(EXISTS "${file}" AND NOT IS_DIRECTORY "${file}")
        set(uninstaller "${file}")
      endif()
    else()
      list(APPEND files "${file}")
    endif()
    if(NOT EXISTS "${file}" OR IS_DIRECTORY "${file}")
      saver_payload_problems(lines file_spaced "${dir}" "${name}${suffix}"
                             "${entries}")
      # Only the uninstaller may be absent: the build makes one. One named
      # almost right is still a mistake, as the author meant it to be used.
      if(suffix STREQUAL uninstaller_suffix AND
         lines MATCHES "^SAVER_PAYLOAD_DIR lacks ")
        continue()
      endif()
      string(APPEND problems "${lines}\n")
      if(file_spaced)
        set(spaced TRUE)
      endif()
    endif()
  endforeach()
  if(NOT problems STREQUAL "")
    if(spaced)
      # The likely cause: CMake drops the spaces at the end of a -D value.
      string(APPEND explanation "\nA space at the end of SAVER_NAME (or of \
any -D value) is dropped when configuring: SAVER_NAME is \"${name}\".")
    endif()
    saver_fatal_error("${problems}The folder: \"${dir}\".\n${explanation}")
  endif()
  set(${out} "${files}" PARENT_SCOPE)
  set(${out_uninstaller} "${uninstaller}" PARENT_SCOPE)
endfunction()

# saver_uninstaller_note(OUT NAME OWN_UNINSTALLER SIGNED WHY): the one line
# that the configure prints to say which uninstaller the payload carries:
# OWN_UNINSTALLER, the author's own, or (when it is "") the one built from
# this tree, signed like setup.exe when SIGNED is true, for the reason WHY.
function(saver_uninstaller_note out name own_uninstaller signed why)
  if(NOT own_uninstaller STREQUAL "")
    set(${out} "The saver's uninstaller: the author's own, \
\"${own_uninstaller}\"." PARENT_SCOPE)
    return()
  endif()
  set(how "")
  if(signed)
    set(how ", signed like setup.exe")
  endif()
  set(${out} "The saver's uninstaller: built from this tree as \
\"${name}uninstall.exe\"${how} (${why})." PARENT_SCOPE)
endfunction()

# saver_sample_payload(OUT_DIR NAME SAMPLES_DIR DIR): lays out the sample
# files of SAMPLES_DIR (sample.scr, sample.dat) in DIR under the saver's
# names, for a build without a payload of its own; its uninstaller is the
# one the build makes.
function(saver_sample_payload out_dir name samples_dir dir)
  file(REMOVE_RECURSE "${dir}")
  foreach(suffix IN ITEMS .scr .dat)
    configure_file("${samples_dir}/sample${suffix}" "${dir}/${name}${suffix}"
                   COPYONLY)
  endforeach()
  set(${out_dir} "${dir}" PARENT_SCOPE)
endfunction()
