# Cross build for 32-bit Windows with LLVM: clang++ for the i686 MinGW
# target, lld as the linker, llvm-windres for the resources, and the
# headers and import libraries of Debian's mingw-w64 packages.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SETUP_LLVM_TARGET i686-w64-mingw32)

# Debian keeps llvm-windres and the other LLVM tools in LLVM's own folder,
# not on PATH. LLVM_BIN, given when configuring or in the environment, names
# another: the bin folder of an llvm-mingw release, say.
if(NOT DEFINED LLVM_BIN)
  if(DEFINED ENV{LLVM_BIN})
    set(LLVM_BIN "$ENV{LLVM_BIN}")
  else()
    set(LLVM_BIN /usr/lib/llvm-14/bin)
  endif()
endif()
set(LLVM_BIN "${LLVM_BIN}" CACHE PATH
    "The folder of clang++, lld, llvm-windres and the other LLVM tools")
set(CMAKE_CXX_COMPILER ${LLVM_BIN}/clang++)
set(CMAKE_CXX_COMPILER_TARGET ${SETUP_LLVM_TARGET})
set(CMAKE_RC_COMPILER ${LLVM_BIN}/llvm-windres)
# llvm-windres makes x86-64 objects unless told the target.
set(CMAKE_RC_FLAGS_INIT --target=${SETUP_LLVM_TARGET})
set(CMAKE_NM ${LLVM_BIN}/llvm-nm)
set(CMAKE_OBJDUMP ${LLVM_BIN}/llvm-objdump)
set(CMAKE_AR ${LLVM_BIN}/llvm-ar)
set(CMAKE_RANLIB ${LLVM_BIN}/llvm-ranlib)

# The presets give the linker flags, lld among them (-fuse-ld=lld); these
# are for a build configured without a preset.
set(CMAKE_EXE_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -fuse-ld=lld)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -fuse-ld=lld)

# The C++ and GCC runtimes of the test programs (the end-to-end driver, the
# acceptance kit; setup.exe links none) are those of Debian's mingw-w64 GCC,
# its win32 thread model as in the mingw build. Clang 14 does not find them
# there itself: it cannot read "12-win32" as a GCC version. An llvm-mingw
# release brings runtimes of its own and needs none of this.
file(GLOB SETUP_MINGW_GCC_DIRS /usr/lib/gcc/${SETUP_LLVM_TARGET}/*-win32)
if(SETUP_MINGW_GCC_DIRS)
  list(GET SETUP_MINGW_GCC_DIRS 0 SETUP_MINGW_GCC_DIR)
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
      ${SETUP_MINGW_GCC_DIR}/include/c++
      ${SETUP_MINGW_GCC_DIR}/include/c++/${SETUP_LLVM_TARGET}
      ${SETUP_MINGW_GCC_DIR}/include/c++/backward)
  # As an option rather than a link directory: CMake leaves out of every
  # link line the folders it found the compiler's own link use.
  add_link_options(-L${SETUP_MINGW_GCC_DIR})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${SETUP_LLVM_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
