// The saver's key in the system's list of removable programs.
#include "uninstall.h"

const char UNINSTALL_KEY[UNINSTALL_KEY_SIZE] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The key as the boxes name it: in full, from the root's own name, with
// room for the longest saver name.
static const char LOCAL_MACHINE_SHOWN[] = "HKEY_LOCAL_MACHINE\\";
enum {
  KEY_TEXT_SIZE =
      sizeof LOCAL_MACHINE_SHOWN + sizeof UNINSTALL_KEY + TEXT_BUFFER_SIZE
};

// The install record in the saver's open key. A file's value is named as
// the installed file's own name: its path past the Windows folder and the
// backslash that ComposePath puts after it. Read only where the
// uninstaller's path is usable, and so each shorter path of the saver too.
static void ReadInstallRecord(RemovalRun &run, HKEY saver) {
  size_t folderLength = TextLength(run.WindowsFolder) + 1;
  for (int file = 0; file < SAVER_FILES; ++file) {
    DWORD type;
    DWORD size = SHA256_DIGEST_SIZE;
    run.OnRecord[file] =
        RegQueryValueExA(saver, run.Paths[file] + folderLength, NULL, &type,
                         run.Record[file], &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size == SHA256_DIGEST_SIZE;
  }
}

// Whether `command`, an UninstallString, names the installed uninstaller:
// its path in the long form that setup.exe writes or in the short form,
// quoted or not, with nothing after it.
static bool NamesUninstaller(const RemovalRun &run, char *command) {
  char *path = command;
  size_t length = TextLength(command);
  if (length >= 2 && command[0] == '"' && command[length - 1] == '"') {
    command[length - 1] = '\0';
    ++path;
  }
  const char *installed = run.Paths[SAVER_UNINSTALLER];
  char shortPath[TEXT_BUFFER_SIZE];
  char installedShort[TEXT_BUFFER_SIZE];
  return lstrcmpiA(path, installed) == 0 ||
         (ShortPathOf(path, shortPath) &&
          ShortPathOf(installed, installedShort) &&
          lstrcmpiA(shortPath, installedShort) == 0);
}

// A key that names the installed uninstaller is the saver's when it has no
// subkeys; a subkey of any name (or one too long to list) makes it
// another's, a listing that failed unreadable.
static int OwnKeyFound(HKEY saver) {
  char subkey[TEXT_BUFFER_SIZE];
  LONG listed = RegEnumKeyA(saver, 0, subkey, sizeof subkey);
  return listed == ERROR_NO_MORE_ITEMS ? FOUND_SAVERS
         : listed == ERROR_SUCCESS || listed == ERROR_MORE_DATA
             ? FOUND_OTHER
             : FOUND_UNREADABLE;
}

// An empty name would name the list itself, which is never touched. A list
// or key that could not be opened, other than one that is not there, is
// unreadable: it is reported, never taken as absent.
void SurveyUninstallKey(RemovalRun &run) {
  HKEY list;
  HKEY saver;
  run.KeyFound = FOUND_NONE;
  if (run.SaverName[0] == '\0') {
    return;
  }
  LONG status =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_READ, &list);
  if (status == ERROR_SUCCESS) {
    status = RegOpenKeyExA(list, run.SaverName, 0, KEY_READ, &saver);
    if (status == ERROR_SUCCESS) {
      // Room for the longest path in quotes; one byte is kept back for a
      // NUL that the stored text may lack.
      char command[TEXT_BUFFER_SIZE + 3];
      DWORD type;
      DWORD size = sizeof command - 1;
      LONG queried = RegQueryValueExA(saver, "UninstallString", NULL, &type,
                                      reinterpret_cast<BYTE *>(command),
                                      &size);
      bool read = queried == ERROR_SUCCESS && type == REG_SZ;
      command[read ? size : 0] = '\0';
      // A value that is not there, or of another type, or too long to name
      // the uninstaller, is another program's; one that could not be read
      // tells nothing.
      bool other = queried == ERROR_SUCCESS ||
                   queried == ERROR_FILE_NOT_FOUND ||
                   queried == ERROR_MORE_DATA;
      // Only the saver's own key holds its install record.
      bool names = run.PathUsable[SAVER_UNINSTALLER] && read &&
                   NamesUninstaller(run, command);
      if (names) {
        ReadInstallRecord(run, saver);
      }
      run.KeyFound = !run.PathUsable[SAVER_UNINSTALLER] ? FOUND_UNREADABLE
                     : names                            ? OwnKeyFound(saver)
                     : other                            ? FOUND_OTHER
                                                        : FOUND_UNREADABLE;
      RegCloseKey(saver);
    }
    RegCloseKey(list);
  }
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    run.KeyFound = FOUND_UNREADABLE;
  }
}

// The key in full, for a box.
static void ShowKey(const RemovalRun &run, const char *caption, UINT style) {
  char shown[KEY_TEXT_SIZE];
  FormatText(shown, sizeof shown, "%s%s\\%s", LOCAL_MACHINE_SHOWN,
             UNINSTALL_KEY, run.SaverName);
  ShowBox(run, shown, caption, style);
}

// A list or key that is not there leaves nothing to remove.
void RemoveUninstallKey(RemovalRun &run) {
  if (run.KeyFound == FOUND_NONE) {
    return;
  }
  if (run.KeyFound == FOUND_OTHER) {
    run.Kept = true;
    ShowKey(run,
            OwnText(TEXT_KEY_KEPT_OTHER,
                    "Registry Key Left in Place, Another Program's:"),
            MB_ICONWARNING);
    return;
  }
  int uninstaller = run.Found[SAVER_UNINSTALLER];
  if (run.KeyFound == FOUND_SAVERS && uninstaller != FOUND_SAVERS &&
      uninstaller != FOUND_NONE) {
    run.Failed = true;
    ShowBox(run, run.Paths[SAVER_UNINSTALLER],
            OwnText(TEXT_KEY_KEPT_REMOVE_WITH,
                    "Registry Key Left in Place, Remove With:"),
            MB_ICONWARNING);
    return;
  }
  HKEY list;
  LONG status = ERROR_ACCESS_DENIED;
  if (run.KeyFound == FOUND_SAVERS) {
    status =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_READ, &list);
    if (status == ERROR_SUCCESS) {
      status = RegDeleteKeyA(list, run.SaverName);
      RegCloseKey(list);
    }
  }
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    run.Failed = true;
    ShowKey(run,
            OwnText(TEXT_REMOVE_KEY_FAILED, "Error Removing Registry Key:"),
            MB_ICONERROR);
  }
}
