# Run at every build (cmake -P): stages the saver's three files and writes
# the SHA-256 of each, and their size in KiB, as the source that setup.exe
# is linked with.
#
#   cmake -DSOURCE_1=... -DSTAGED_1=... (to 3) -DDIGESTS=...cpp -DZIP=...
#         -P stage_payload.cmake
#
# SOURCE_1 to SOURCE_3 are the payload files in install order: the
# configured folder's, and as the third the uninstaller built from this tree
# (signed, where signing is configured) when the folder holds none. Each is
# copied to STAGED_1 to STAGED_3, only when it changed, and the digests are
# taken from those copies: so the copies that the package zips are exactly
# the files whose digests setup.exe carries. The digests source is written
# only when it changed, so an unchanged payload rebuilds nothing.
# A file that is gone stops the build, and the package's zip ZIP, made from
# the payload as it was, goes too.
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)
set(SOURCES "${SOURCE_1}" "${SOURCE_2}" "${SOURCE_3}")
set(STAGED "${STAGED_1}" "${STAGED_2}" "${STAGED_3}")
foreach(source IN LISTS SOURCES)
  if(NOT EXISTS "${source}" OR IS_DIRECTORY "${source}")
    saver_remove_zip("${ZIP}")
    saver_fatal_error(
      "The saver's payload file \"${source}\" is gone since configuring.\n\
Put it back, or configure again with SAVER_PAYLOAD_DIR naming the folder \
that holds it.\nsetup.exe was not built.")
  endif()
endforeach()

set(rows "")
set(bytes_in_all 0)
foreach(source staged IN ZIP_LISTS SOURCES STAGED)
  get_filename_component(name "${staged}" NAME)
  get_filename_component(stage_dir "${staged}" DIRECTORY)
  file(MAKE_DIRECTORY "${stage_dir}")
  file(COPY_FILE "${source}" "${staged}" ONLY_IF_DIFFERENT)
  file(SHA256 "${staged}" digest)
  file(SIZE "${staged}" size)
  math(EXPR bytes_in_all "${bytes_in_all} + ${size}")
  string(REGEX REPLACE "(..)" "0x\\1, " bytes "${digest}")
  string(STRIP "${bytes}" bytes)
  string(APPEND rows "    // ${digest}: ${name}\n    {${bytes}},\n")
endforeach()

math(EXPR kib "(${bytes_in_all} + 1023) / 1024")
string(CONFIGURE [=[
// Made by the build (cmake/stage_payload.cmake) from the saver's payload:
// the SHA-256 of each file that setup.exe installs, in install order (its
// section is the declaration's).
#include "setup.h"

extern const BYTE PAYLOAD_DIGESTS[3][SHA256_DIGEST_SIZE] = {
@rows@};
// The three files together, @bytes_in_all@ bytes, in KiB rounded up.
extern const DWORD PAYLOAD_SIZE_KIB = @kib@;
]=] text @ONLY)
file(WRITE "${DIGESTS}.new" "${text}")
file(COPY_FILE "${DIGESTS}.new" "${DIGESTS}" ONLY_IF_DIFFERENT)
file(REMOVE "${DIGESTS}.new")
