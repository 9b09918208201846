// The user's choice of screen saver: cleared where it is this saver, so that
// Windows does not try to start a file that is gone.
#include "uninstall.h"

static const char DESKTOP_KEY[] = "Control Panel\\Desktop";
static const char SELECTION[] = "SCRNSAVE.EXE";

// Whether `selected` names the saver's screen saver, in the long form that
// setup.exe installed it under, or in its short form.
static bool NamesSaver(const RemovalRun &run, const char *selected) {
  const char *path = run.Paths[SAVER_SCREEN_SAVER];
  char shortPath[TEXT_BUFFER_SIZE];
  return run.PathUsable[SAVER_SCREEN_SAVER] &&
         (lstrcmpiA(selected, path) == 0 ||
          (ShortPathOf(path, shortPath) &&
           lstrcmpiA(selected, shortPath) == 0));
}

// The NT family keeps the selection in the user's registry. Returns false
// when the selection names the saver and could not be cleared; `named`
// tells whether it named the saver.
static bool ClearOnNt(const RemovalRun &run, bool *named) {
  HKEY desktop;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP_KEY, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &desktop) != ERROR_SUCCESS) {
    return true;
  }
  // One byte is kept back for a NUL that the stored text may lack.
  char selected[TEXT_BUFFER_SIZE];
  DWORD type;
  DWORD size = sizeof selected - 1;
  bool cleared = true;
  if (RegQueryValueExA(desktop, SELECTION, NULL, &type,
                       reinterpret_cast<BYTE *>(selected),
                       &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ)) {
    selected[size] = '\0';
    *named = NamesSaver(run, selected);
    cleared = !*named || RegDeleteValueA(desktop, SELECTION) == ERROR_SUCCESS;
  }
  RegCloseKey(desktop);
  return cleared;
}

// The 95 family keeps it in SYSTEM.INI; writing no value removes the line.
static bool ClearOn95(const RemovalRun &run, bool *named) {
  char selected[TEXT_BUFFER_SIZE];
  selected[0] = '\0';  // a read that fails leaves no selection
  GetPrivateProfileStringA("boot", SELECTION, "", selected, sizeof selected,
                           "system.ini");
  *named = NamesSaver(run, selected);
  return !*named ||
         WritePrivateProfileStringA("boot", SELECTION, NULL, "system.ini") !=
             0;
}

void ClearSelection(RemovalRun &run) {
  bool named = false;
  bool cleared = run.Platform == VER_PLATFORM_WIN32_NT ? ClearOnNt(run, &named)
                                                       : ClearOn95(run, &named);
  if (named) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, NULL,
                          SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
  }
  if (!cleared) {
    run.Failed = true;
    MessageBoxA(NULL,
                run.Platform == VER_PLATFORM_WIN32_NT
                    ? "HKEY_CURRENT_USER\\Control Panel\\Desktop\\SCRNSAVE.EXE"
                    : "SYSTEM.INI [boot] SCRNSAVE.EXE",
                "Error Clearing Screen Saver Selection:", MB_ICONERROR);
  }
}
