// The program's own start-up. All the setup program needs of a runtime
// start-up is a call of WinMain with its module handle and an end of the
// process with the result: it has no static constructors, no atexit handlers
// and no argv, so the C runtime's start-up code would only add size. Before
// WinMain it narrows where the system may load DLLs from.
#include "core.h"

// The entry point. Windows guarantees only a 4-byte aligned stack here.
extern "C" __attribute__((force_align_arg_pointer)) void SetupStartup() {
  RestrictDllSearch();
  int exitCode = WinMain(GetModuleHandleA(NULL), NULL,
                         CommandTail(GetCommandLineA()), SW_SHOWDEFAULT);
  ExitProcess(static_cast<UINT>(exitCode));
}
