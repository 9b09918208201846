// The program's own start-up. All the setup program needs of a runtime
// start-up is a call of WinMain with its module handle and an end of the
// process with the result: it has no static constructors, no atexit handlers
// and no argv, so the C runtime's start-up code would only add size. Before
// WinMain it narrows where the system may load DLLs from.
#include "core.h"

// The command line behind the program's path, as a runtime start-up hands
// it to WinMain.
static LPSTR CommandTail(LPSTR commandLine) {
  char pathEnd = ' ';
  if (*commandLine == '"') {
    ++commandLine;
    pathEnd = '"';
  }
  while (*commandLine != '\0' && *commandLine != pathEnd) {
    ++commandLine;
  }
  if (*commandLine == '"') {
    ++commandLine;
  }
  while (*commandLine == ' ' || *commandLine == '\t') {
    ++commandLine;
  }
  return commandLine;
}

// The entry point. Windows guarantees only a 4-byte aligned stack here.
extern "C" __attribute__((force_align_arg_pointer)) void SetupStartup() {
  RestrictDllSearch();
  int exitCode = WinMain(GetModuleHandleA(NULL), NULL,
                         CommandTail(GetCommandLineA()), SW_SHOWDEFAULT);
  ExitProcess(static_cast<UINT>(exitCode));
}
