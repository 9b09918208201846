// The user's choice of screen saver: cleared where it is this saver, so that
// Windows does not try to start a file that is gone. The timeout and the
// lock on resume (ScreenSaveActive, ScreenSaverIsSecure, ScreenSaveTimeOut)
// are the user's and stay as they are: a user who locks the machine by the
// timeout keeps that lock.
#include "uninstall.h"

static const char DESKTOP_KEY[] = "Control Panel\\Desktop";
static const char SELECTION[] = "SCRNSAVE.EXE";

// Whether `selected` names the saver's screen saver, in the long form that
// setup.exe installed it under, or in its short form. A file of that name
// that is another's is another's choice, and stays chosen.
static bool NamesSaver(const RemovalRun &run, const char *selected) {
  const char *path = run.Paths[SAVER_SCREEN_SAVER];
  char shortPath[TEXT_BUFFER_SIZE];
  int found = run.Found[SAVER_SCREEN_SAVER];
  return run.PathUsable[SAVER_SCREEN_SAVER] &&
         (found == FOUND_SAVERS || found == FOUND_NONE) &&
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
    // An expandable text names the file that it expands to; one that does
    // not fit names nothing the saver has.
    char expanded[TEXT_BUFFER_SIZE];
    DWORD length = type == REG_EXPAND_SZ
                       ? ExpandEnvironmentStringsA(selected, expanded,
                                                   sizeof expanded)
                       : 0;
    *named = type == REG_EXPAND_SZ
                 ? length != 0 && length <= sizeof expanded &&
                       NamesSaver(run, expanded)
                 : NamesSaver(run, selected);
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
  if (!cleared) {
    run.Failed = true;
    ShowBox(run,
                run.Platform == VER_PLATFORM_WIN32_NT
                    ? "HKEY_CURRENT_USER\\Control Panel\\Desktop\\SCRNSAVE.EXE"
                    : "SYSTEM.INI [boot] SCRNSAVE.EXE",
                OwnText(TEXT_SELECTION_FAILED,
                        "Error Clearing Screen Saver Selection:"),
                MB_ICONERROR);
  }
}
