// The saver's key in the system's list of removable programs.
#include "uninstall.h"

const char UNINSTALL_KEY[UNINSTALL_KEY_SIZE] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The key as the failure box names it: in full, from the root's own name,
// with room for the longest saver name.
static const char LOCAL_MACHINE_SHOWN[] = "HKEY_LOCAL_MACHINE\\";
enum {
  KEY_TEXT_SIZE =
      sizeof LOCAL_MACHINE_SHOWN + sizeof UNINSTALL_KEY + TEXT_BUFFER_SIZE
};

// An empty name would name the list itself, which is never touched.
bool UninstallKeyPresent(const RemovalRun &run) {
  HKEY list;
  HKEY saver;
  if (run.SaverName[0] == '\0' ||
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_READ, &list) !=
          ERROR_SUCCESS) {
    return false;
  }
  LONG status = RegOpenKeyExA(list, run.SaverName, 0, KEY_READ, &saver);
  if (status == ERROR_SUCCESS) {
    RegCloseKey(saver);
  }
  RegCloseKey(list);
  return status == ERROR_SUCCESS;
}

// A list or key that is not there leaves nothing to remove.
void RemoveUninstallKey(RemovalRun &run) {
  HKEY list;
  if (run.SaverName[0] == '\0') {
    return;
  }
  LONG status =
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, UNINSTALL_KEY, 0, KEY_READ, &list);
  if (status == ERROR_SUCCESS) {
    status = RegDeleteKeyA(list, run.SaverName);
    RegCloseKey(list);
  }
  if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
    char shown[KEY_TEXT_SIZE];
    CopyText(shown, sizeof shown, LOCAL_MACHINE_SHOWN);
    AppendText(shown, sizeof shown, UNINSTALL_KEY);
    AppendText(shown, sizeof shown, "\\");
    AppendText(shown, sizeof shown, run.SaverName);
    run.Failed = true;
    MessageBoxA(NULL, shown, "Error Removing Registry Key:", MB_ICONERROR);
  }
}
