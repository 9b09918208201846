# Run at every build (cmake -P): writes the SHA-256 of the saver's screen
# saver and data file as the source that the uninstaller is linked with, so
# that it deletes a file of the saver's name only when it is the build's.
#
#   cmake -DSOURCE_1=NAME.scr -DSOURCE_2=NAME.dat -DDIGESTS=...cpp
#         -P removal_digests.cmake
#
# The files are the payload's, which the staging copies byte for byte
# (stage_payload.cmake): the digests are those that setup.exe carries for
# the same two files. The uninstaller's own digest cannot be carried in it
# (it would change the file it is the digest of); the uninstaller compares
# an installed uninstaller with its own running file instead. The source is
# written only when it changed, so an unchanged payload rebuilds nothing.
include(${CMAKE_CURRENT_LIST_DIR}/SaverMessage.cmake)
set(rows "")
foreach(source IN ITEMS "${SOURCE_1}" "${SOURCE_2}")
  if(NOT EXISTS "${source}" OR IS_DIRECTORY "${source}")
    saver_fatal_error(
      "The saver's payload file \"${source}\" is gone since configuring.\n\
Put it back, or configure again with SAVER_PAYLOAD_DIR naming the folder \
that holds it.\nThe uninstaller was not built.")
  endif()
  get_filename_component(name "${source}" NAME)
  file(SHA256 "${source}" digest)
  string(REGEX REPLACE "(..)" "0x\\1, " bytes "${digest}")
  string(STRIP "${bytes}" bytes)
  string(APPEND rows "    // ${digest}: ${name}\n    {${bytes}},\n")
endforeach()

string(CONFIGURE [=[
// Made by the build (cmake/removal_digests.cmake) from the saver's payload:
// the SHA-256 of the screen saver and the data file, in install order. Kept
// beside the names of the calls looked up at run time, in the import
// tables' block, which has room to spare where the code's has none.
#include "uninstall.h"

extern const BYTE REMOVAL_DIGESTS[2][SHA256_DIGEST_SIZE]
    __attribute__((section(".lookup"))) = {
@rows@};
]=] text @ONLY)
file(WRITE "${DIGESTS}.new" "${text}")
file(COPY_FILE "${DIGESTS}.new" "${DIGESTS}" ONLY_IF_DIFFERENT)
file(REMOVE "${DIGESTS}.new")
