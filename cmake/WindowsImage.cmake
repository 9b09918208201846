# How the programs without a C runtime (setup.exe, and the test program of
# their freestanding routines) are compiled and linked, with either
# toolchain: GNU ld with the linker script, or lld with its own options to
# the same layout.
#
#   setup_windows_image(TARGET ENTRY)
#
# gives TARGET the program's code options (SETUP_CODE_OPTIONS), the
# freestanding routines (src/platform/win32/memory.cpp), the entry point
# ENTRY (its C name) and the image's layout:
#
#   .text   the code and its read-only data (texts and tables): both are only
#           read, so they share one read-only page protection
#   .data   the import tables, which the loader writes, and the names of the
#           calls looked up at run time: writable
#   .bss    the copy stage's read buffer: memory only, no byte of the file
#   .rsrc   the resources alone, and last (lld puts .bss before .data):
#           Windows' resource updater (UpdateResource, which resource
#           editors use) rewrites this section whole and grows it at the
#           end of the image, so nothing else lives in it or after it
#
# The headers fit the first 512 bytes (cmake/pe_headers.py, after the link:
# the MS-DOS header is its own stub), and the header checksum is written.
# file alignment 512, section alignment 4096, subsystem and OS version 4.0
# (which Windows 95 loads), no time stamp, DEP (NX_COMPAT), Terminal Server
# aware (TSAWARE: on a Remote Desktop session host the system hands the
# program the real Windows folder, not a per-user copy), a fixed base with
# no relocation section and no ASLR, and the link map TARGET.map in the
# build folder, which the tests read. The import libraries are the target's
# own to name.
# The preset of this toolchain, by which the tests that build the tree again
# (reproducibility, the faults the tests must catch, verify-release) build
# it with the same tools, and the most bytes its setup.exe may have: GCC's
# is 10240 (the resources' section of their own took one file block of
# 512 bytes; the copy stage's link check, read-only handling and zone mark,
# the Uninstall entry's description and the unattended mode one more, the
# payload's digests moving into the import tables' block to keep it there),
# lld 14's 512 bytes more (docs/toolchains.md says where they go).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(SETUP_WINDOWS_PRESET windows-llvm)
  set(SETUP_LARGEST_IMAGE 10752)
else()
  set(SETUP_WINDOWS_PRESET windows)
  set(SETUP_LARGEST_IMAGE 10240)
endif()

# The uninstaller's largest size: it should be smaller than setup.exe, and
# for now is NOT: removing only what is the saver's (the SHA-256 of its files,
# the key's UninstallString checked, WININIT.INI written in place, the
# hand-over recognised) and the silent run (/S) took it from 8704 to 14336
# bytes; its texts composed in one formatted text each, the digests of the
# payload in the import tables' block and three helpers kept out of line
# brought it back to 13824 with GCC, against setup.exe's 10240, and to
# 14336 with lld 14, against its setup.exe's 10752 (docs/uninstaller.md,
# Size).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(UNINSTALL_LARGEST_IMAGE 14336)
else()
  set(UNINSTALL_LARGEST_IMAGE 13824)
endif()

# A saver named beyond ASCII builds both programs through the wide layer
# (src/platform/wide), which takes room of its own: the most bytes each
# wide image may have (docs/size.md says where they go).
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(SETUP_WIDE_LARGEST_IMAGE 15360)
  set(UNINSTALL_WIDE_LARGEST_IMAGE 20992)
else()
  set(SETUP_WIDE_LARGEST_IMAGE 14848)
  set(UNINSTALL_WIDE_LARGEST_IMAGE 19968)
endif()

set(SETUP_WINDOWS_LINKER_SCRIPT
    ${CMAKE_CURRENT_LIST_DIR}/../src/platform/win32/setup.ld)
set(SETUP_PE_HEADERS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/pe_headers.py)
set(SETUP_FREESTANDING_SOURCE
    ${CMAKE_CURRENT_LIST_DIR}/../src/platform/win32/memory.cpp)

function(setup_windows_image target entry)
  target_sources(${target} PRIVATE ${SETUP_FREESTANDING_SOURCE})
  # No compiler may turn a loop of these routines into a call of the
  # routine itself.
  set_source_files_properties(${SETUP_FREESTANDING_SOURCE}
    TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "-fno-builtin;-fno-lto")
  target_include_directories(${target} PRIVATE
                             ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../src/platform/win32)
  target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti
                         ${SETUP_CODE_OPTIONS})
  # The map is named relative to the build folder, where the link runs,
  # since a comma in a folder's name would split a -Wl option.
  target_link_options(${target} PRIVATE
    ${SETUP_CODE_OPTIONS}
    -nostdlib
    -Wl,-e,_${entry}
    -Wl,--major-subsystem-version,4,--minor-subsystem-version,0
    -Wl,--major-os-version,4,--minor-os-version,0
    -Wl,--no-insert-timestamp
    -Wl,--nxcompat
    -Wl,--tsaware
    -Wl,--disable-dynamicbase
    -Wl,--file-alignment,512
    -Wl,-Map=${target}.map)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # lld reads no GNU linker script in its MinGW mode: the layout from its
    # own options, passed to its COFF linker (--Xlink). Its section
    # alignment is 4096 already (it warns when told so). /fixed drops the
    # relocation section and sets the "relocations stripped" flag; the
    # read-only data joins the code in .text; the read buffer keeps its
    # .bss, which lld would merge into .data. lld 14 merges nothing into
    # .rsrc ("cannot merge '.rsrc' with any section"), and the resources
    # stay alone there: the import tables and the names of the calls looked
    # up at run time (.lookup) go into a writable section of their own
    # (the few texts of .spare, which GNU ld puts there too, into .text, where
    # lld's image has the room),
    # .data, where lld would put the tables with the read-only data. The rules for .idata and .bss override lld's
    # own (.idata=.rdata, .bss=.data), for which lld 14 warns "already
    # merged". --tsaware above serves lld's MinGW mode as it serves GNU ld.
    target_link_options(${target} PRIVATE
      LINKER:--Xlink=-fixed
      LINKER:--Xlink=-merge:.rdata=.text
      LINKER:--Xlink=-merge:.idata=.data
      LINKER:--Xlink=-merge:.lookup=.data
      LINKER:--Xlink=-merge:.spare=.text
      # The code that the link-time optimiser made, kept as TARGET.exe.lto.obj
      # (with its inputs, the .bc files) for the static checks, as clang's
      # compiled objects hold only the optimiser's input.
      LINKER:--Xlink=-lldsavetemps
      LINKER:--Xlink=-merge:.bss=.bss)
  else()
    # The linker script places every section, and fails the link on any it
    # does not place (--orphan-handling=error), so that a new kind of section
    # cannot slip in unnoticed.
    target_link_options(${target} PRIVATE
      -Wl,--section-alignment,4096
      -Wl,--disable-reloc-section
      -Wl,--orphan-handling=error
      -Wl,-T,${SETUP_WINDOWS_LINKER_SCRIPT})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS
                 ${SETUP_WINDOWS_LINKER_SCRIPT})
  endif()
  # Both linkers put a 64-byte MS-DOS stub before the PE headers, which with
  # four sections then take a second 512-byte block: pe_headers.py fits
  # them into the first. Then the header checksum, which GNU ld writes and
  # lld 14 does not, and which osslsigncode writes when it removes a
  # signature: so that the signed image without its signature is the
  # linked one.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND Python3::Interpreter ${SETUP_PE_HEADERS_SCRIPT}
            $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
