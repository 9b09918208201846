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
# have; or, when the files are all there, that the screen saver or the
# folder's uninstaller is not a Windows GUI program (saver_check_program),
# naming what it is. A 64-bit one is taken, with one line that says which
# Windows it needs.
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
  # The programs must be what their names say; the data file may be
  # anything.
  list(GET files 0 screen_saver)
  saver_check_program(note "${screen_saver}" "screen saver")
  if(NOT note STREQUAL "")
    message(STATUS "${note}")
  endif()
  if(NOT uninstaller STREQUAL "")
    saver_check_program(note "${uninstaller}" uninstaller)
    if(NOT note STREQUAL "")
      message(STATUS "${note}")
    endif()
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

# saver_program_kind(OUT_KIND OUT_MACHINE FILE): what FILE is, for the
# check of a payload program: OUT_KIND is "gui" for a Windows GUI program
# (PE, the GUI subsystem, not a DLL), with OUT_MACHINE its processor (i386,
# x64, ARM64, or "the processor 0xNNNN"); anything else sets OUT_KIND to
# the words that name what it is ("an empty file", "a text file", "an ELF
# program", "a console program", ...).
function(saver_program_kind out_kind out_machine file)
  set(${out_machine} "" PARENT_SCOPE)
  file(SIZE "${file}" size)
  if(size EQUAL 0)
    set(${out_kind} "an empty file" PARENT_SCOPE)
    return()
  endif()
  file(READ "${file}" head LIMIT 512 HEX)
  string(LENGTH "${head}" head_length)
  if(head MATCHES "^7f454c46")
    set(${out_kind} "an ELF program (for Linux or another Unix), not a \
Windows one" PARENT_SCOPE)
    return()
  endif()
  if(head MATCHES "^(feedface|feedfacf|cefaedfe|cffaedfe|cafebabe)")
    set(${out_kind} "a Mach-O program (for macOS), not a Windows one"
        PARENT_SCOPE)
    return()
  endif()
  if(head MATCHES "^2321")
    set(${out_kind} "a script (it starts with \"#!\"), not a Windows \
program" PARENT_SCOPE)
    return()
  endif()
  if(NOT head MATCHES "^4d5a")
    # Text: tabs, line ends and printable characters only (UTF-8's bytes
    # above 0x7F included), as far as the first 512 bytes show.
    string(REGEX MATCHALL ".." bytes "${head}")
    set(text TRUE)
    foreach(byte IN LISTS bytes)
      math(EXPR value "0x${byte}")
      if(value LESS 32 AND NOT value EQUAL 9 AND NOT value EQUAL 10 AND
         NOT value EQUAL 13)
        set(text FALSE)
        break()
      endif()
    endforeach()
    if(text)
      set(${out_kind} "a text file, not a program" PARENT_SCOPE)
    else()
      string(SUBSTRING "${head}" 0 8 start)
      set(${out_kind} "not a Windows program (it starts with the bytes \
0x${start}, not with \"MZ\")" PARENT_SCOPE)
    endif()
    return()
  endif()
  set(dos "an MS-DOS program (or a 16-bit Windows one), not a 32- or \
64-bit Windows program")
  if(size LESS 64)
    set(${out_kind} "${dos}" PARENT_SCOPE)
    return()
  endif()
  saver_payload_number(pe_offset "${file}" 60 4)
  math(EXPR needed "${pe_offset} + 24 + 70")
  if(needed GREATER size)
    set(${out_kind} "${dos}" PARENT_SCOPE)
    return()
  endif()
  file(READ "${file}" signature OFFSET ${pe_offset} LIMIT 4 HEX)
  if(NOT signature STREQUAL "50450000")
    set(${out_kind} "${dos}" PARENT_SCOPE)
    return()
  endif()
  math(EXPR at "${pe_offset} + 4")
  saver_payload_number(machine "${file}" ${at} 2)
  math(EXPR at "${pe_offset} + 22")
  saver_payload_number(characteristics "${file}" ${at} 2)
  math(EXPR at "${pe_offset} + 24 + 68")
  saver_payload_number(subsystem "${file}" ${at} 2)
  math(EXPR dll "${characteristics} & 0x2000")
  if(NOT dll EQUAL 0)
    set(${out_kind} "a DLL, not a program" PARENT_SCOPE)
    return()
  endif()
  if(subsystem EQUAL 3)
    set(${out_kind} "a console program, not a Windows GUI program"
        PARENT_SCOPE)
    return()
  endif()
  if(NOT subsystem EQUAL 2)
    set(${out_kind} "a Windows program for the subsystem ${subsystem}, not \
for the GUI subsystem (2)" PARENT_SCOPE)
    return()
  endif()
  if(machine EQUAL 0x14c)
    set(${out_machine} i386 PARENT_SCOPE)
  elseif(machine EQUAL 0x8664)
    set(${out_machine} x64 PARENT_SCOPE)
  elseif(machine EQUAL 0xaa64)
    set(${out_machine} ARM64 PARENT_SCOPE)
  else()
    set(named "")
    if(machine EQUAL 0x1c0 OR machine EQUAL 0x1c2 OR machine EQUAL 0x1c4)
      set(named "32-bit ARM, ")
    elseif(machine EQUAL 0x200)
      set(named "Itanium, ")
    endif()
    math(EXPR machine "${machine}" OUTPUT_FORMAT HEXADECIMAL)
    string(REPLACE "0x" "" machine "${machine}")
    string(TOUPPER "${machine}" machine)
    set(${out_machine} "the processor ${named}0x${machine}" PARENT_SCOPE)
  endif()
  set(${out_kind} gui PARENT_SCOPE)
endfunction()

# saver_payload_number(OUT FILE OFFSET SIZE): the little-endian number of
# SIZE bytes at byte OFFSET of FILE.
function(saver_payload_number out file offset size)
  file(READ "${file}" hex OFFSET ${offset} LIMIT ${size} HEX)
  string(REGEX MATCHALL ".." bytes "${hex}")
  list(REVERSE bytes)
  list(JOIN bytes "" number)
  math(EXPR number "0x${number}")
  set(${out} ${number} PARENT_SCOPE)
endfunction()

# saver_check_program(OUT_NOTE FILE WHAT): stops the configure unless FILE,
# the payload's WHAT ("screen saver", "uninstaller"), is a Windows GUI
# program for a processor that Windows runs it on. OUT_NOTE is "" for a
# 32-bit (i386) one, which runs on every Windows, else the one line that
# says which Windows a 64-bit one needs.
function(saver_check_program out_note file what)
  get_filename_component(name "${file}" NAME)
  saver_program_kind(kind machine "${file}")
  if(what STREQUAL "screen saver")
    # The package manager's manifests offer the saver to its processor.
    set_property(GLOBAL PROPERTY SAVER_SCREEN_SAVER_MACHINE "${machine}")
  endif()
  set(must "The saver's ${what} must be a Windows GUI program (a PE program \
for the GUI subsystem), best a 32-bit (i386) one, which runs on every \
Windows.")
  if(NOT kind STREQUAL "gui")
    saver_fatal_error("SAVER_PAYLOAD_DIR's \"${name}\" is ${kind}.\n${must}")
  endif()
  if(machine STREQUAL "i386")
    set(${out_note} "" PARENT_SCOPE)
  elseif(machine STREQUAL "x64")
    set(${out_note} "The saver's ${what} \"${name}\" is a 64-bit (x64) \
Windows program: it runs on 64-bit Windows (x64, or Windows 11 on ARM) \
only, not on 32-bit Windows." PARENT_SCOPE)
  elseif(machine STREQUAL "ARM64")
    set(${out_note} "The saver's ${what} \"${name}\" is an ARM64 Windows \
program: it runs on Windows on ARM (64-bit) only." PARENT_SCOPE)
  else()
    saver_fatal_error("SAVER_PAYLOAD_DIR's \"${name}\" is a Windows GUI \
program for ${machine}, which no Windows that setup.exe runs on runs.\n\
${must}")
  endif()
endfunction()
