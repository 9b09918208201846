// The start-up's guard against planted DLLs. A setup program is started from
// wherever it was unpacked, often a downloads folder that anything may have
// written to, and it runs elevated. On the NT family the system loads DLLs on
// the program's behalf while it runs (for the message boxes: visual styles,
// text shaping, input methods) and looks for them in the program's own folder
// first. SetDefaultDllDirectories narrows that search to the system folder.
// Windows 8 and later export it, and Vista and 7 once updated; on older
// systems the look-up finds nothing and the search stays as the system has
// it.
#include "core.h"

typedef BOOL(WINAPI *SetDefaultDllDirectoriesCall)(DWORD directoryFlags);

// The names of the calls looked up at run time lie in the image's writable
// section, with the import tables' own names of the calls imported (section
// .lookup, which the linker script places there): out of .text, which they
// would take past 4096 bytes.
static const char KERNEL32[] __attribute__((section(".lookup"))) =
    "kernel32.dll";
static const char SET_DEFAULT_DLL_DIRECTORIES[]
    __attribute__((section(".lookup"))) = "SetDefaultDllDirectories";

FARPROC FindKernelCall(const char *name) {
  return GetProcAddress(GetModuleHandleA(KERNEL32), name);
}

// Looked up by name, so that setup.exe still starts where KERNEL32 lacks it.
// What the call returns changes nothing: the run goes on either way.
void RestrictDllSearch() {
  FARPROC found = FindKernelCall(SET_DEFAULT_DLL_DIRECTORIES);
  if (found != NULL) {
    // Through the generic function type, which any call type converts to.
    reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void (*)()>(found))(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}
