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

// Looked up by name, so that setup.exe still starts where KERNEL32 lacks it.
// What the call returns changes nothing: the run goes on either way.
void RestrictDllSearch() {
  FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"),
                                 "SetDefaultDllDirectories");
  if (found != NULL) {
    // Through the generic function type, which any call type converts to.
    reinterpret_cast<SetDefaultDllDirectoriesCall>(
        reinterpret_cast<void (*)()>(found))(LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
}
