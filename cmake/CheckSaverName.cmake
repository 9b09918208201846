# check_saver_name(NAME): stops the configure with an error that names the
# rule a saver's name breaks and the offending character.
#
# The name becomes string 1 of setup.exe, three file names (NAME.scr,
# NAME.dat, NAMEuninstall.exe) and a registry key name, so it must be valid
# as all of them:
#   - not empty;
#   - at most 231 bytes: the confirmation text "Do you want to install NAME?"
#     must fit its 256-byte buffer with the NUL;
#   - printable ASCII only (0x20 to 0x7E): setup.exe reads its string 1 as
#     single-byte text in the system's ANSI code page, which differs between
#     installations, so any other byte could show and install as another
#     character on the user's machine;
#   - none of \ / : * ? " < > |, which no Windows file name may hold (and the
#     backslash would split the registry key);
#   - no semicolon: CMake's list separator, which the build cannot carry
#     through its lists of files;
#   - no space or full stop at the end, which Windows strips from file names;
#   - not a reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
#     LPT9): NUL.scr names the device, not a file.
set(SAVER_NAME_MAX_BYTES 231)

function(check_saver_name name)
  set(rules "A saver's name is printable ASCII, 1 to ${SAVER_NAME_MAX_BYTES} \
bytes, without any of \\ / : * ? \" < > | ;, not ending in a space or full \
stop, and not a device name.")
  set(subject "SAVER_NAME \"${name}\"")

  string(LENGTH "${name}" length)
  if(length EQUAL 0)
    message(FATAL_ERROR "SAVER_NAME is empty: the saver needs a name.\n"
                        "${rules}")
  endif()
  if(length GREATER SAVER_NAME_MAX_BYTES)
    message(FATAL_ERROR
      "SAVER_NAME is ${length} bytes long, longer than the "
      "${SAVER_NAME_MAX_BYTES} bytes that the confirmation text "
      "\"Do you want to install NAME?\" holds.\n${rules}")
  endif()

  # Byte by byte, through its hexadecimal form: CMake has no other way to
  # look at a control character or at one byte of a multi-byte character.
  string(HEX "${name}" hex)
  math(EXPR last "${length} - 1")
  foreach(index RANGE ${last})
    math(EXPR offset "${index} * 2")
    string(SUBSTRING "${hex}" ${offset} 2 byte_hex)
    math(EXPR byte "0x${byte_hex}")
    math(EXPR position "${index} + 1")
    string(TOUPPER "${byte_hex}" byte_hex)
    set(where "at byte ${position}")
    if(byte LESS 32 OR byte EQUAL 127)
      # The name itself is left out: printed, it would break the line.
      message(FATAL_ERROR
        "SAVER_NAME holds the control character 0x${byte_hex} ${where}: "
        "no Windows file name or registry key may hold one.\n${rules}")
    endif()
    if(byte GREATER 127)
      message(FATAL_ERROR
        "${subject} holds the non-ASCII byte 0x${byte_hex} ${where}: "
        "setup.exe shows and installs its name in the ANSI code page of "
        "each user's system, which differs from one system to the next, so "
        "names are limited to printable ASCII.\n${rules}")
    endif()
    string(ASCII ${byte} char)
    string(FIND "\\/:*?\"<>|" "${char}" forbidden)
    if(forbidden GREATER_EQUAL 0)
      message(FATAL_ERROR
        "${subject} holds the character '${char}' ${where}, which no "
        "Windows file name may hold.\n${rules}")
    endif()
    if(byte EQUAL 59)
      message(FATAL_ERROR
        "${subject} holds the character ';' ${where}: CMake's list "
        "separator, which the build cannot carry through its lists of "
        "files.\n${rules}")
    endif()
  endforeach()

  if(name MATCHES " $")
    message(FATAL_ERROR
      "${subject} ends in a space, which Windows strips from file "
      "names.\n${rules}")
  endif()
  if(name MATCHES "\\.$")
    message(FATAL_ERROR
      "${subject} ends in a full stop, which Windows strips from file "
      "names.\n${rules}")
  endif()
  string(TOUPPER "${name}" upper)
  if(upper MATCHES "^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$")
    message(FATAL_ERROR
      "${subject} is a reserved device name: ${name}.scr would name the "
      "device ${upper}, not a file.\n${rules}")
  endif()
endfunction()
