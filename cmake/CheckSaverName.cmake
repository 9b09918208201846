# check_saver_name(NAME): stops the configure with an error that names the
# rule a saver's name breaks and the offending character, after every
# mistake recorded before it (cmake/SaverMessage.cmake): every file, path
# and key derives from the name, so nothing after it can be checked.
#
# The name becomes string 1 of setup.exe, three file names (NAME.scr,
# NAME.dat, NAMEuninstall.exe) and a registry key name, so it must be valid
# as all of them:
#   - not empty;
#   - at most 97 bytes, counted in UTF-8 bytes: the longest that both
#     programs can compose every path of whole in their 256-byte buffers
#     (255 bytes and the NUL), on these assumptions:
#       * the zip NAME-setup.zip unpacked by Explorer's "Extract All" into
#         its proposed folder C:\Users\USER\Downloads\NAME-setup\, with a
#         user name of 20 characters (the most Windows allows): the folder is
#         47 bytes and the name, and the longest source path, that folder
#         with NAMEuninstall.exe, 60 bytes and the name twice: 60 + 2 * 97 =
#         254;
#       * a Windows folder of at most 64 bytes (every release installs to
#         C:\WINDOWS or C:\WINNT, 10 or 8 bytes, by default; a per-user
#         Terminal Services folder C:\Users\USER\WINDOWS is 37): the
#         installed uninstaller is then at most 64 + 1 + 97 + 13 = 175 bytes;
#       * the removal's copy of the uninstaller in a folder of at most 32
#         bytes ("uninstall-" and hexadecimal digits) in the Windows folder's
#         Temp folder: WINDOWS\Temp\FOLDER\NAMEuninstall.exe is at most
#         64 + 6 + 32 + 1 + 97 + 13 = 213 bytes; with a name of 97 bytes a
#         Windows folder of up to 106 bytes still fits;
#     a name beyond ASCII is held inside both programs in UTF-8, in the
#     same buffers, so the same sums hold. No other form of it is longer:
#     where the 95 family takes it in its ANSI code page, a character of
#     two to four bytes in UTF-8 is one byte in a single-byte page and one
#     or two in a double-byte page (932, 936, 949, 950); in UTF-16, on the
#     NT family, it is one 16-bit unit for one to three bytes and two for
#     four;
#   - well-formed UTF-8 (the form the configure's command line and cache
#     hold): a byte that begins no character, a character cut short, an
#     overlong form or an encoded surrogate would reach string 1 as
#     another text, or none;
#   - no control character: U+0000 to U+001F (which no Windows file name
#     may hold), U+007F and U+0080 to U+009F (which no system shows as a
#     character, and which would break the line of a box or a list);
#   - no character that makes the name show as another text: the
#     bidirectional embeddings, overrides and isolates (U+202A to U+202E,
#     U+2066 to U+2069), which reorder the characters after them, so that
#     a name can show as another file's; the line and paragraph separators
#     (U+2028, U+2029), which break it across lines; and the noncharacters
#     (U+FDD0 to U+FDEF and the last two code points of every plane, such
#     as U+FFFE and U+FFFF), which Unicode keeps for a program's own use,
#     never in text passed on: U+FFFE is a byte-order mark read the wrong
#     way round;
#   - none of \ / : * ? " < > |, which no Windows file name may hold (and the
#     backslash would split the registry key);
#   - no semicolon: CMake's list separator, which the build cannot carry
#     through its lists of files; for the same reason as many "[" as "]":
#     CMake splits a list only where its square brackets are even, so with
#     more of one kind the name's three files would reach the build as one;
#   - no space or full stop at the end, which Windows strips from file names;
#   - no device name as the part before the first full stop (spaces before
#     that full stop dropped, as Windows drops them): CON, PRN, AUX, NUL,
#     COM0 to COM9, LPT0 to LPT9 (the digit 0 as a precaution: later naming
#     rules list it), COM and LPT with the superscript digits 1, 2 and 3
#     (U+00B9, U+00B2, U+00B3), which Windows reads as digits there,
#     CONIN$, CONOUT$ and CLOCK$, in any case: NUL.scr and Nul.Stars.scr
#     name the device, not a file;
#   - no name whose files a Windows release keeps in its Windows folder
#     (SAVER_WINDOWS_FILES below, each with its reason): setup.exe would
#     replace such a file and the uninstaller delete it;
#   - no short-name alias (at most 8 bytes, no full stop, ending in "~" and
#     digits, such as SYSTEM~1): NAME.dat would then name whatever file of
#     the Windows folder has that alias.
set(SAVER_NAME_MAX_BYTES 97)

# The files of the Windows folder that a saver's files would be, by the name
# that would make them: NAME|FILE|the release and why it is there.
set(SAVER_WINDOWS_FILES
  "system|system.dat|the Windows 95 family (95, 98, Me) keeps the registry's \
machine part there"
  "user|user.dat|the Windows 95 family (95, 98, Me) keeps the registry's \
user part there"
  "classes|classes.dat|Windows Me keeps the registry's classes part there"
  "bootstat|bootstat.dat|the NT family (XP to 11) keeps its boot status there"
  "scrnsave|scrnsave.scr|Windows 3.1's blank screen saver, which an upgrade \
to Windows 95 keeps there"
  "ssflywin|ssflywin.scr|Windows 3.1's flying windows saver, which an upgrade \
to Windows 95 keeps there"
  "ssmarque|ssmarque.scr|Windows 3.1's marquee saver, which an upgrade to \
Windows 95 keeps there"
  "ssmyst|ssmyst.scr|Windows 3.1's mystify saver, which an upgrade to \
Windows 95 keeps there"
  "ssstars|ssstars.scr|Windows 3.1's starfield saver, which an upgrade to \
Windows 95 keeps there")
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)

# saver_name_character(HEX INDEX LENGTH OUT_CHAR OUT_CODE OUT_BYTES): the
# UTF-8 character that starts at byte INDEX (from 0) of a name of LENGTH
# bytes whose hexadecimal form is HEX: OUT_CHAR its bytes as typed, OUT_CODE
# its code point as U+XXXX, OUT_BYTES its bytes as "0xC3 0xA9". All three are
# "" when no well-formed UTF-8 character starts there (such as a byte of
# Windows-1252, or a character cut short).
function(saver_name_character hex index length out_char out_code out_bytes)
  foreach(out IN ITEMS ${out_char} ${out_code} ${out_bytes})
    set(${out} "" PARENT_SCOPE)
  endforeach()
  # The lead byte says how many continuation bytes follow, and the least
  # code point of that length (a smaller one would be an overlong form).
  math(EXPR offset "${index} * 2")
  string(SUBSTRING "${hex}" ${offset} 2 lead_hex)
  math(EXPR lead "0x${lead_hex}")
  if(lead GREATER_EQUAL 0xC2 AND lead LESS_EQUAL 0xDF)
    set(follow 1)
    set(least 0x80)
  elseif(lead GREATER_EQUAL 0xE0 AND lead LESS_EQUAL 0xEF)
    set(follow 2)
    set(least 0x800)
  elseif(lead GREATER_EQUAL 0xF0 AND lead LESS_EQUAL 0xF4)
    set(follow 3)
    set(least 0x10000)
  else()
    return()
  endif()
  math(EXPR end "${index} + ${follow}")
  if(end GREATER_EQUAL length)
    return()
  endif()
  math(EXPR code "${lead} & (0x3F >> ${follow})")
  string(TOUPPER "${lead_hex}" bytes)
  set(bytes "0x${bytes}")
  string(ASCII ${lead} char)
  math(EXPR first "${index} + 1")
  foreach(at RANGE ${first} ${end})
    math(EXPR offset "${at} * 2")
    string(SUBSTRING "${hex}" ${offset} 2 byte_hex)
    math(EXPR byte "0x${byte_hex}")
    if(byte LESS 0x80 OR byte GREATER 0xBF)
      return()
    endif()
    math(EXPR code "(${code} << 6) | (${byte} & 0x3F)")
    string(TOUPPER "${byte_hex}" byte_hex)
    string(APPEND bytes " 0x${byte_hex}")
    string(ASCII ${byte} byte_char)
    string(APPEND char "${byte_char}")
  endforeach()
  if(code LESS least OR code GREATER 0x10FFFF OR
     (code GREATER_EQUAL 0xD800 AND code LESS_EQUAL 0xDFFF))
    return()
  endif()
  math(EXPR code_hex "${code}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${code_hex}" 2 -1 code_hex)
  string(TOUPPER "${code_hex}" code_hex)
  string(LENGTH "${code_hex}" digits)
  while(digits LESS 4)
    string(PREPEND code_hex "0")
    math(EXPR digits "${digits} + 1")
  endwhile()
  set(${out_char} "${char}" PARENT_SCOPE)
  set(${out_code} "U+${code_hex}" PARENT_SCOPE)
  set(${out_bytes} "${bytes}" PARENT_SCOPE)
endfunction()

# saver_name_refused_character(CODE OUT): OUT is why a name may not hold
# the character whose code point is CODE (a number), or "" if it may.
function(saver_name_refused_character code out)
  set(why "")
  if(code LESS_EQUAL 0x9F)
    set(why "a control character, which no system shows as a character \
and which would break the line of a box or a list")
  elseif((code GREATER_EQUAL 0x202A AND code LESS_EQUAL 0x202E) OR
         (code GREATER_EQUAL 0x2066 AND code LESS_EQUAL 0x2069))
    set(why "a bidirectional embedding, override or isolate, which \
reorders the characters after it: the name would show as another text")
  elseif(code EQUAL 0x2028 OR code EQUAL 0x2029)
    set(why "a line or paragraph separator, which would show the name \
across lines")
  else()
    math(EXPR in_plane "${code} & 0xFFFF")
    if((code GREATER_EQUAL 0xFDD0 AND code LESS_EQUAL 0xFDEF) OR
       in_plane GREATER_EQUAL 0xFFFE)
      set(why "a noncharacter, which Unicode keeps for a program's own \
use and no text passed on may hold")
    endif()
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

function(check_saver_name name)
  set(rules "A saver's name is well-formed UTF-8, 1 to \
${SAVER_NAME_MAX_BYTES} bytes, without control characters (U+0000 to \
U+001F, U+007F to U+009F), bidirectional controls (U+202A to U+202E, \
U+2066 to U+2069), line or paragraph separators or noncharacters, without \
any of \\ / : * ? \" < > | ;, as many [ as ], not ending in a space or full \
stop, not a device name before its first full stop, not a file of the \
Windows folder and not a short-name alias.")
  set(subject "SAVER_NAME \"${name}\"")

  string(LENGTH "${name}" length)
  if(length EQUAL 0)
    saver_fatal_error("SAVER_NAME is empty: the saver needs a name.\n${rules}")
  endif()
  if(length GREATER SAVER_NAME_MAX_BYTES)
    saver_fatal_error(
      "SAVER_NAME is ${length} bytes long, longer than the \
${SAVER_NAME_MAX_BYTES} bytes whose paths both programs compose whole \
(counted in UTF-8, the form both programs hold it in): \
from the folder that \"Extract All\" makes for the zip \
(C:\\Users\\ and a user name of 20 characters, \\Downloads\\NAME-setup\\NAMEuninstall.exe: \
60 bytes and the name twice, at most 255), into a Windows folder of up to \
64 bytes and the removal's copy in its Temp folder.\n${rules}")
  endif()

  # Byte by byte, through its hexadecimal form: CMake has no other way to
  # look at a control character or at one byte of a multi-byte character.
  # A character beyond ASCII is read whole and its continuation bytes
  # skipped.
  string(HEX "${name}" hex)
  math(EXPR last "${length} - 1")
  set(next 0)
  foreach(index RANGE ${last})
    if(index LESS next)
      continue()
    endif()
    math(EXPR next "${index} + 1")
    math(EXPR offset "${index} * 2")
    string(SUBSTRING "${hex}" ${offset} 2 byte_hex)
    math(EXPR byte "0x${byte_hex}")
    math(EXPR position "${index} + 1")
    string(TOUPPER "${byte_hex}" byte_hex)
    set(where "at byte ${position}")
    if(byte LESS 32 OR byte EQUAL 127)
      # The name itself is left out: printed, it would break the line.
      saver_fatal_error(
        "SAVER_NAME holds the control character 0x${byte_hex} ${where}: \
no Windows file name or registry key may hold one.\n${rules}")
    endif()
    if(byte GREATER 127)
      saver_name_character("${hex}" ${index} ${length} char code bytes)
      if(code STREQUAL "")
        # The name itself is left out: a terminal would show its stray
        # bytes as it pleases.
        saver_fatal_error(
          "SAVER_NAME holds the byte 0x${byte_hex} ${where}, which begins \
no UTF-8 character (a byte of another code page, a character cut short or \
an overlong form): the name must reach the build in UTF-8.\n${rules}")
      endif()
      string(SUBSTRING "${code}" 2 -1 code_digits)
      math(EXPR code_value "0x${code_digits}")
      saver_name_refused_character(${code_value} why)
      if(NOT why STREQUAL "")
        # Neither the name nor the character is printed: either would
        # break or reorder the line.
        saver_fatal_error(
          "SAVER_NAME holds the character ${code} ${where}, as the bytes \
${bytes}: ${why}.\n${rules}")
      endif()
      string(LENGTH "${char}" char_length)
      math(EXPR next "${index} + ${char_length}")
      continue()
    endif()
    string(ASCII ${byte} char)
    string(FIND "\\/:*?\"<>|" "${char}" forbidden)
    if(forbidden GREATER_EQUAL 0)
      saver_fatal_error(
        "${subject} holds the character '${char}' ${where}, which no \
Windows file name may hold.\n${rules}")
    endif()
    if(byte EQUAL 59)
      saver_fatal_error(
        "${subject} holds the character ';' ${where}: CMake's list \
separator, which the build cannot carry through its lists of files.\n\
${rules}")
    endif()
  endforeach()
  string(REGEX REPLACE "[^[]" "" opening "${name}")
  string(REGEX REPLACE "[^]]" "" closing "${name}")
  string(LENGTH "${opening}" opening)
  string(LENGTH "${closing}" closing)
  if(NOT opening EQUAL closing)
    saver_fatal_error(
      "${subject} holds ${opening} '[' and ${closing} ']': CMake splits a \
list only where its square brackets are even, so the build could not carry \
the saver's three files through its lists of files.\n${rules}")
  endif()

  if(name MATCHES " $")
    saver_fatal_error(
      "${subject} ends in a space, which Windows strips from file names.\n\
${rules}")
  endif()
  if(name MATCHES "\\.$")
    saver_fatal_error(
      "${subject} ends in a full stop, which Windows strips from file \
names.\n${rules}")
  endif()
  string(TOUPPER "${name}" upper)
  string(REGEX REPLACE "\\..*$" "" base "${upper}")
  string(REGEX REPLACE " +$" "" base "${base}")
  # The superscript digits in UTF-8: Windows reads them as digits there.
  if(base MATCHES "^(CON|PRN|AUX|NUL|(COM|LPT)([0-9]|¹|²|³)|CONIN\\$|CONOUT\\$|CLOCK\\$)$")
    saver_fatal_error(
      "${subject} is a reserved device name before its first full stop: \
${name}.scr would name the device ${base}, not a file.\n${rules}")
  endif()
  string(TOLOWER "${name}" lower)
  foreach(entry IN LISTS SAVER_WINDOWS_FILES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 taken)
    list(GET fields 1 file)
    list(GET fields 2 reason)
    if(lower STREQUAL taken)
      saver_fatal_error(
        "${subject} would install ${file} into the Windows folder, where \
${reason}: the saver's files must never be files of Windows.\n${rules}")
    endif()
  endforeach()
  if(length LESS_EQUAL 8 AND name MATCHES "^[^.~]*~[0-9]+$")
    saver_fatal_error(
      "${subject} has the form of a short-name alias (8.3): ${name}.dat \
could name another file of the Windows folder by its alias.\n${rules}")
  endif()
endfunction()

# saver_name_wide(OUT NAME): OUT is ON when the name holds a byte at or
# above 0x80 (a character beyond ASCII in UTF-8), OFF when it is ASCII.
function(saver_name_wide out name)
  # A byte's first hexadecimal digit, at an even place, is 8 to f.
  string(HEX "${name}" hex)
  if(hex MATCHES "^(..)*[89a-f]")
    set(${out} ON PARENT_SCOPE)
  else()
    set(${out} OFF PARENT_SCOPE)
  endif()
endfunction()

# saver_name_rc_wide(OUT TEXT): TEXT (UTF-8, checked as a name is) as a
# resource script's wide string, L"...", in UTF-16: every character beyond
# ASCII as \x and four hexadecimal digits (one beyond U+FFFF as its two
# surrogates), the rest as it is, double quotes doubled. Both resource
# compilers (GNU windres and llvm-windres) take at most four hexadecimal
# digits after \x in a wide string, so a digit or a letter A to F after an
# escaped character stays a character of its own; and both read a wide
# string as UTF-16 whatever their code page, which the plain string of a
# name beyond ASCII would be converted through.
function(saver_name_rc_wide out text)
  string(LENGTH "${text}" length)
  string(HEX "${text}" hex)
  set(wide "")
  set(index 0)
  while(index LESS length)
    math(EXPR offset "${index} * 2")
    string(SUBSTRING "${hex}" ${offset} 2 byte_hex)
    math(EXPR byte "0x${byte_hex}")
    if(byte LESS 0x80)
      string(ASCII ${byte} char)
      if(char STREQUAL "\"")
        set(char "\"\"")
      endif()
      string(APPEND wide "${char}")
      math(EXPR index "${index} + 1")
      continue()
    endif()
    saver_name_character("${hex}" ${index} ${length} char code bytes)
    if(code STREQUAL "")
      message(FATAL_ERROR "saver_name_rc_wide: no UTF-8 character at byte \
${index} of \"${text}\"")
    endif()
    string(SUBSTRING "${code}" 2 -1 digits)
    math(EXPR value "0x${digits}")
    if(value GREATER_EQUAL 0x10000)
      math(EXPR high "0xD800 + ((${value} - 0x10000) >> 10)"
           OUTPUT_FORMAT HEXADECIMAL)
      math(EXPR low "0xDC00 + ((${value} - 0x10000) & 0x3FF)"
           OUTPUT_FORMAT HEXADECIMAL)
      set(units ${high} ${low})
    else()
      math(EXPR unit "${value}" OUTPUT_FORMAT HEXADECIMAL)
      set(units ${unit})
    endif()
    foreach(unit IN LISTS units)
      # 0x... with one to four digits: padded to four.
      string(SUBSTRING "${unit}" 2 -1 unit)
      string(TOUPPER "${unit}" unit)
      string(LENGTH "${unit}" count)
      while(count LESS 4)
        string(PREPEND unit "0")
        math(EXPR count "${count} + 1")
      endwhile()
      string(APPEND wide "\\x${unit}")
    endforeach()
    string(LENGTH "${char}" char_length)
    math(EXPR index "${index} + ${char_length}")
  endwhile()
  set(${out} "L\"${wide}\"" PARENT_SCOPE)
endfunction()

# saver_name_code_pages(NAME HEADER): writes HEADER (saver_code_pages.h,
# #define SAVER_NAME_CODE_PAGES ...: the ANSI code pages of the Windows 95
# family that hold the name exactly, ending in 0) and sets
# SAVER_NAME_CODE_PAGES to that list without the 0; for a name beyond
# ASCII, the configure says in one line where it installs
# (cmake/name_code_pages.py, with the Python interpreter PYTHON).
set(SAVER_NAME_CODE_PAGES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/name_code_pages.py)
function(saver_name_code_pages name header python)
  foreach(mode IN ITEMS --header --line "")
    execute_process(
      COMMAND "${python}" "${SAVER_NAME_CODE_PAGES_SCRIPT}" ${mode} "${name}"
      RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE error)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "name_code_pages.py ${mode} failed: ${error}")
    endif()
    if(mode STREQUAL "--header")
      # Written only when it changes, so that nothing rebuilds for nothing.
      set(old "")
      if(EXISTS "${header}")
        file(READ "${header}" old)
      endif()
      if(NOT old STREQUAL output)
        file(WRITE "${header}" "${output}")
      endif()
    elseif(mode STREQUAL "--line")
      string(STRIP "${output}" line)
      if(NOT line STREQUAL "")
        message(STATUS "${line}")
      endif()
    else()
      string(STRIP "${output}" pages)
      string(REPLACE "\n" ";" pages "${pages}")
      set(SAVER_NAME_CODE_PAGES "${pages}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

# saver_name_c_text(OUT TEXT): TEXT as a C or C++ string literal of its
# UTF-8 bytes: every byte beyond ASCII as a three-digit octal escape (which
# takes no more digits, so a digit after it stays one), double quotes and
# backslashes escaped, the rest as it is.
function(saver_name_c_text out text)
  string(LENGTH "${text}" length)
  string(HEX "${text}" hex)
  set(literal "")
  set(index 0)
  while(index LESS length)
    math(EXPR offset "${index} * 2")
    string(SUBSTRING "${hex}" ${offset} 2 byte_hex)
    math(EXPR byte "0x${byte_hex}")
    if(byte LESS 0x80)
      string(ASCII ${byte} char)
      if(char STREQUAL "\"" OR char STREQUAL "\\")
        string(PREPEND char "\\")
      endif()
    else()
      math(EXPR high "${byte} >> 6")
      math(EXPR middle "(${byte} >> 3) & 7")
      math(EXPR low "${byte} & 7")
      set(char "\\${high}${middle}${low}")
    endif()
    string(APPEND literal "${char}")
    math(EXPR index "${index} + 1")
  endwhile()
  set(${out} "\"${literal}\"" PARENT_SCOPE)
endfunction()
