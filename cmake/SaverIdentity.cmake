# The author's identity on both programs, setup.exe and the uninstaller:
#
#   SAVER_VERSION    A.B.C.D, each 0 to 65535: the fixed file and product
#                    versions, and the FileVersion and ProductVersion texts
#   SAVER_PUBLISHER  CompanyName
#   SAVER_COPYRIGHT  LegalCopyright
#   SAVER_ICON       a Windows icon file (.ico) with at least a 16x16 and a
#                    32x32 image: both programs' icon, its images as given
#
# Left at their defaults (1.0.0.5, and empty), the programs carry the
# series' own version blocks and icons, byte for byte. Each setting is
# checked when configuring, and a wrong one is named in one line of the
# refusal that names every mistake of the configure.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)

set(SAVER_DEFAULT_VERSION 1.0.0.5)
# The longest text a version block entry may have: the setup program keeps
# the publisher in a 256-byte buffer with its end.
set(SAVER_LONGEST_IDENTITY_TEXT 255)

# saver_check_version(VERSION): records a mistake unless VERSION is A.B.C.D with each
# part a number from 0 to 65535.
function(saver_check_version version)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    saver_mistake("SAVER_VERSION \"${version}\" is not four numbers \
A.B.C.D separated by full stops (such as 1.2.0.0).")
    return()
  endif()
  foreach(part IN ITEMS ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}
                        ${CMAKE_MATCH_4})
    string(LENGTH "${part}" digits)
    if(digits GREATER 5 OR part GREATER 65535)
      saver_mistake("SAVER_VERSION \"${version}\" has the part ${part}, \
above 65535, the most a part of a Windows version may be.")
      return()
    endif()
  endforeach()
endfunction()

# saver_check_text(SETTING): records a mistake unless the setting's text is at most
# SAVER_LONGEST_IDENTITY_TEXT bytes of printable ASCII, which the version
# block holds as it is on every Windows.
function(saver_check_text setting)
  set(text "${${setting}}")
  string(LENGTH "${text}" length)
  if(length GREATER SAVER_LONGEST_IDENTITY_TEXT)
    saver_mistake("${setting} is ${length} bytes long, more than the \
${SAVER_LONGEST_IDENTITY_TEXT} it may have.")
    return()
  endif()
  string(HEX "${text}" hex)
  string(LENGTH "${hex}" hex_length)
  set(at 0)
  while(at LESS hex_length)
    string(SUBSTRING "${hex}" ${at} 2 byte)
    math(EXPR value "0x${byte}")
    math(EXPR position "${at} / 2 + 1")
    if(value LESS 32 OR value GREATER 126)
      string(TOUPPER "${byte}" byte)
      saver_mistake("${setting} \"${text}\" holds the byte 0x${byte} at \
byte ${position}, which is not printable ASCII (write (C) for the copyright \
sign).")
      return()
    endif()
    math(EXPR at "${at} + 2")
  endwhile()
endfunction()

# saver_hex_number(OUT HEX OFFSET SIZE): the little-endian number of SIZE
# bytes at byte OFFSET of the hexadecimal text HEX.
function(saver_hex_number out hex offset size)
  set(number "")
  math(EXPR last "${size} - 1")
  foreach(i RANGE ${last} 0 -1)
    math(EXPR at "(${offset} + ${i}) * 2")
    string(SUBSTRING "${hex}" ${at} 2 byte)
    string(APPEND number "${byte}")
  endforeach()
  math(EXPR number "0x${number}")
  set(${out} ${number} PARENT_SCOPE)
endfunction()

# saver_check_icon(SETTING): records a mistake unless the setting names a Windows icon
# file whose directory and images are whole, with a 16x16 and a 32x32
# image among them.
function(saver_check_icon setting)
  set(icon "${${setting}}")
  if(NOT IS_ABSOLUTE "${icon}")
    saver_mistake("${setting} \"${icon}\" is not an absolute path: give \
the icon file's full path.")
    return()
  endif()
  if(NOT EXISTS "${icon}" OR IS_DIRECTORY "${icon}")
    saver_mistake("${setting} \"${icon}\" is not a file that this \
account can read.")
    return()
  endif()
  if(icon MATCHES "[\"\\\\]")
    saver_mistake("${setting} \"${icon}\" holds a double quote or a \
backslash, which the resource compiler cannot take in a file name.")
    return()
  endif()
  file(SIZE "${icon}" size)
  set(not_icon "${setting} \"${icon}\" is not a Windows icon file (.ico)")
  if(size LESS 22)
    saver_mistake("${not_icon}: it is ${size} bytes long, shorter than \
an icon with one image.")
    return()
  endif()
  file(READ "${icon}" head LIMIT 6 HEX)
  saver_hex_number(reserved "${head}" 0 2)
  saver_hex_number(type "${head}" 2 2)
  saver_hex_number(count "${head}" 4 2)
  if(NOT reserved EQUAL 0 OR NOT type EQUAL 1 OR count EQUAL 0)
    string(SUBSTRING "${head}" 0 8 start)
    saver_mistake("${not_icon}: it starts with the bytes 0x${start}, \
not with an icon directory (0x00000100).")
    return()
  endif()
  math(EXPR directory_size "6 + 16 * ${count}")
  if(directory_size GREATER size)
    saver_mistake("${not_icon}: its directory of ${count} images runs \
past its end.")
    return()
  endif()
  file(READ "${icon}" directory LIMIT ${directory_size} HEX)
  set(images "")
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last})
    math(EXPR entry "6 + 16 * ${index}")
    saver_hex_number(width "${directory}" ${entry} 1)
    math(EXPR at "${entry} + 1")
    saver_hex_number(height "${directory}" ${at} 1)
    math(EXPR at "${entry} + 8")
    saver_hex_number(bytes "${directory}" ${at} 4)
    math(EXPR at "${entry} + 12")
    saver_hex_number(offset "${directory}" ${at} 4)
    if(width EQUAL 0)
      set(width 256)
    endif()
    if(height EQUAL 0)
      set(height 256)
    endif()
    math(EXPR end "${offset} + ${bytes}")
    if(bytes EQUAL 0 OR offset LESS directory_size OR end GREATER size)
      saver_mistake("${not_icon}: its ${width}x${height} image (number \
${index}) lies outside the file.")
      return()
    endif()
    list(APPEND images "${width}x${height}")
  endforeach()
  foreach(wanted IN ITEMS 16x16 32x32)
    if(NOT wanted IN_LIST images)
      list(JOIN images ", " listed)
      saver_mistake("${setting} \"${icon}\" has no ${wanted} image, which \
Windows shows (its images: ${listed}); give an icon with at least a 16x16 \
and a 32x32 image.")
      return()
    endif()
  endforeach()
endfunction()

# saver_rc_text(OUT TEXT): TEXT as a resource script's quoted string holds
# it: double quotes doubled, backslashes escaped.
function(saver_rc_text out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\"\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# saver_identity_settings(): declares and checks the four settings.
macro(saver_identity_settings)
  set(SAVER_VERSION "${SAVER_DEFAULT_VERSION}" CACHE STRING
      "The saver's version, A.B.C.D: both programs' file and product \
versions")
  set(SAVER_PUBLISHER "" CACHE STRING
      "The saver's publisher: both programs' CompanyName; empty: none")
  set(SAVER_COPYRIGHT "" CACHE STRING
      "The saver's copyright notice: both programs' LegalCopyright; empty: \
the series' own")
  set(SAVER_ICON "" CACHE FILEPATH
      "The saver's icon file (.ico, with a 16x16 and a 32x32 image): both \
programs' icon; empty: the series' own")
  saver_check_version("${SAVER_VERSION}")
  saver_check_text(SAVER_PUBLISHER)
  saver_check_text(SAVER_COPYRIGHT)
  if(NOT SAVER_ICON STREQUAL "")
    saver_check_icon(SAVER_ICON)
  endif()
endmacro()
