// What the scenarios touch on the machine: the saver's three files in the
// Windows folder and its Uninstall key, and what the removal touches
// besides: the user's screen saver selection and what it leaves for the
// next restart (pending.cpp). Saved before the first scenario, the files
// and the key cleared before each, all put back after the last and
// checked.
#include <cstring>

#include "kit.h"

const char *const PAYLOAD_SUFFIXES[PAYLOAD_FILES] = {".scr", ".dat",
                                                     "uninstall.exe"};

void InstalledPath(const Kit &kit, int index, char *out, size_t size) {
  // setup.exe adds the backslash whatever the folder ends with.
  Format(out, size, "%s\\%s%s", kit.windowsFolder, kit.saverName,
         PAYLOAD_SUFFIXES[index]);
}

namespace {

const char DESKTOP[] = "Control Panel\\Desktop";
const char SELECTION[] = "SCRNSAVE.EXE";

bool OnNtFamily() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  GetVersionExA(&version);
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// The selection as it is now: the value's type and bytes, or SYSTEM.INI's
// text (an empty one counts as none, as it does for the system).
void ReadSelection(SavedSelection &selection) {
  std::memset(&selection, 0, sizeof selection);
  SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &selection.active, 0);
  if (!OnNtFamily()) {
    char text[PATH_SIZE] = "";
    GetPrivateProfileStringA("boot", SELECTION, "", text, sizeof text,
                             "system.ini");
    selection.existed = text[0] != '\0';
    selection.type = REG_SZ;
    selection.size = static_cast<DWORD>(std::strlen(text) + 1);
    std::memcpy(selection.data, text, selection.size);
    return;
  }
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP, 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  selection.size = sizeof selection.data;
  selection.existed =
      RegQueryValueExA(key, SELECTION, nullptr, &selection.type,
                       selection.data, &selection.size) == ERROR_SUCCESS;
  if (!selection.existed) {
    selection.size = 0;
  }
  RegCloseKey(key);
}

bool SameSelection(const SavedSelection &a, const SavedSelection &b) {
  return a.existed == b.existed && a.active == b.active &&
         (!a.existed || (a.type == b.type && a.size == b.size &&
                         std::memcmp(a.data, b.data, a.size) == 0));
}

void SystemIniPath(const Kit &kit, char *path, size_t size) {
  Format(path, size, "%s\\system.ini", kit.windowsFolder);
}

// Writes the selection back only where it differs: a removal clears it
// only where it named the saver. On the 95 family SYSTEM.INI is put back
// whole from its copy.
void WriteSelection(const Kit &kit, const SavedSelection &saved,
                    const SavedSelection &now) {
  bool nameDiffers = saved.existed != now.existed ||
                     (saved.existed && (saved.type != now.type ||
                                        saved.size != now.size ||
                                        std::memcmp(saved.data, now.data,
                                                    saved.size) != 0));
  if (nameDiffers && saved.systemIni[0] != '\0') {
    char systemIni[PATH_SIZE];
    SystemIniPath(kit, systemIni, sizeof systemIni);
    CopyFileA(saved.systemIni, systemIni, FALSE);
  } else if (nameDiffers) {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, DESKTOP, 0, KEY_SET_VALUE, &key) ==
        ERROR_SUCCESS) {
      if (saved.existed) {
        RegSetValueExA(key, SELECTION, 0, saved.type, saved.data, saved.size);
      } else {
        RegDeleteValueA(key, SELECTION);
      }
      RegCloseKey(key);
    }
  }
  if (saved.active != now.active) {
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, saved.active, nullptr,
                          SPIF_UPDATEINIFILE | SPIF_SENDCHANGE);
  }
}

// Reads the selection and, on the 95 family, keeps a copy of SYSTEM.INI
// in `folder`.
bool SaveSelection(const Kit &kit, const char *folder,
                   SavedSelection &selection) {
  ReadSelection(selection);
  if (OnNtFamily()) {
    return true;
  }
  char systemIni[PATH_SIZE];
  SystemIniPath(kit, systemIni, sizeof systemIni);
  Format(selection.systemIni, sizeof selection.systemIni, "%s\\system.ini",
         folder);
  return !FileExists(systemIni) ||
         (CopyFileA(systemIni, selection.systemIni, FALSE) &&
          SameFileBytes(systemIni, selection.systemIni));
}

}  // namespace

bool SaveState(const Kit &kit, SavedState &state, char *problem,
               size_t size) {
  std::memset(&state, 0, sizeof state);
  char folder[PATH_SIZE];
  Format(folder, sizeof folder, "%ssaved", kit.scratchRoot);
  CreateDirectoryA(folder, nullptr);
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    char path[PATH_SIZE];
    InstalledPath(kit, i, path, sizeof path);
    Format(state.backup[i], sizeof state.backup[i], "%s\\%s%s", folder,
           kit.saverName, PAYLOAD_SUFFIXES[i]);
    state.fileAttributes[i] = GetFileAttributesA(path);
    state.fileExisted[i] = state.fileAttributes[i] != INVALID_FILE_ATTRIBUTES;
    if (state.fileExisted[i] &&
        (!CopyFileA(path, state.backup[i], FALSE) ||
         !SameFileBytes(path, state.backup[i]))) {
      Format(problem, size, "could not save a copy of %s in %s", path, folder);
      return false;
    }
    SetFileAttributesA(state.backup[i], FILE_ATTRIBUTE_NORMAL);
  }
  if (!ReadKey(HKEY_LOCAL_MACHINE, kit.uninstallKey, state.key)) {
    Format(problem, size, "could not read the key HKEY_LOCAL_MACHINE\\%s",
           kit.uninstallKey);
    return false;
  }
  if (!SaveSelection(kit, folder, state.selection)) {
    Format(problem, size, "could not save a copy of SYSTEM.INI in %s",
           folder);
    return false;
  }
  return SaveRestartState(kit, state.restart, problem, size);
}

namespace {

void AddProblem(char *problems, size_t size, const char *problem) {
  if (problems[0] != '\0') {
    Append(problems, size, "; ");
  }
  Append(problems, size, problem);
}

// One file back as it was: its bytes and attributes, or absent.
bool RestoreFile(const SavedState &state, int index, const char *path,
                 char *problems, size_t size) {
  char problem[LINE_SIZE];
  if (!state.fileExisted[index]) {
    if (RemoveFile(path)) {
      return true;
    }
    Format(problem, sizeof problem, "%s could not be removed", path);
  } else {
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    CopyFileA(state.backup[index], path, FALSE);
    SetFileAttributesA(path, state.fileAttributes[index]);
    bool same = SameFileBytes(state.backup[index], path);
    if (same && GetFileAttributesA(path) == state.fileAttributes[index]) {
      RemoveFile(state.backup[index]);
      return true;
    }
    if (same) {
      Format(problem, sizeof problem,
             "%s is back, but not its attributes (0x%lX)", path,
             state.fileAttributes[index]);
    } else {
      Format(problem, sizeof problem,
             "%s could not be put back: its saved copy is %s", path,
             state.backup[index]);
    }
  }
  AddProblem(problems, size, problem);
  return false;
}

}  // namespace

bool RestoreState(const Kit &kit, SavedState &state, char *problems,
                  size_t size) {
  problems[0] = '\0';
  bool ok = RestoreRestartState(kit, state.restart, problems, size);
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    char path[PATH_SIZE];
    InstalledPath(kit, i, path, sizeof path);
    ok = RestoreFile(state, i, path, problems, size) && ok;
  }
  bool keyPut = DeleteKeyTree(HKEY_LOCAL_MACHINE, kit.uninstallKey) &&
                (!state.key.exists ||
                 WriteKey(HKEY_LOCAL_MACHINE, kit.uninstallKey, state.key));
  SavedKey now = {};
  char difference[LINE_SIZE] = "it could not be read back";
  bool same = keyPut && ReadKey(HKEY_LOCAL_MACHINE, kit.uninstallKey, now) &&
              SameKey(state.key, now, difference, sizeof difference);
  FreeKey(now);
  if (!same) {
    char problem[LINE_SIZE];
    Format(problem, sizeof problem,
           "the key HKEY_LOCAL_MACHINE\\%s could not be put back (%s)",
           kit.uninstallKey, keyPut ? difference : "it could not be written");
    AddProblem(problems, size, problem);
    ok = false;
  }
  SavedSelection selection;
  ReadSelection(selection);
  WriteSelection(kit, state.selection, selection);
  ReadSelection(selection);
  if (!SameSelection(state.selection, selection)) {
    char problem[LINE_SIZE];
    Format(problem, sizeof problem,
           "the screen saver selection could not be put back%s%s",
           state.selection.systemIni[0] != '\0'
               ? " (SYSTEM.INI's saved copy is "
               : "",
           state.selection.systemIni);
    if (state.selection.systemIni[0] != '\0') {
      Append(problem, sizeof problem, ")");
    }
    AddProblem(problems, size, problem);
    ok = false;
  } else if (state.selection.systemIni[0] != '\0') {
    RemoveFile(state.selection.systemIni);
  }
  return ok;
}

bool ClearInstall(const Kit &kit, char *problem, size_t size) {
  for (int i = 0; i < PAYLOAD_FILES; ++i) {
    char path[PATH_SIZE];
    InstalledPath(kit, i, path, sizeof path);
    if (!RemoveFile(path)) {
      Format(problem, size, "could not remove %s before the scenario", path);
      return false;
    }
  }
  if (!DeleteKeyTree(HKEY_LOCAL_MACHINE, kit.uninstallKey)) {
    Format(problem, size,
           "could not remove HKEY_LOCAL_MACHINE\\%s before the scenario",
           kit.uninstallKey);
    return false;
  }
  return true;
}
