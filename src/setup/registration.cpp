// Uninstall registration: the saver's key in the system's list of removable
// programs, with its display name and the command that removes it.
#include "setup.h"

// Room for the longest uninstaller path with the quotes around it.
enum { UNINSTALL_COMMAND_SIZE = TEXT_BUFFER_SIZE + 2 };

// Shows the failure of a call; true when the call succeeded.
static bool ReportRegistryFailure(LONG status, const char *text) {
  if (status != ERROR_SUCCESS) {
    MessageBoxA(NULL, text, "Fatal Error", MB_OK);
    return false;
  }
  return true;
}

// Each call takes the key in `*key` as its parent and leaves the new key
// there. A failed call leaves a null key, whatever the system wrote, so that
// every later call fails cleanly with its own message instead of acting
// beneath some other key.
// Each returns true when its call succeeded.
static bool OpenKeyLevel(HKEY *key, const char *subkey) {
  LONG status = RegOpenKeyExA(*key, subkey, 0, KEY_READ, key);
  if (status != ERROR_SUCCESS) {
    *key = NULL;
  }
  return ReportRegistryFailure(status, "Unable to open registry key.");
}

static bool CreateSaverKey(HKEY *key, const char *saverName) {
  char keyClass[] = "String";
  DWORD disposition;
  LONG status =
      RegCreateKeyExA(*key, saverName, 0, keyClass, REG_OPTION_NON_VOLATILE,
                      KEY_ALL_ACCESS, NULL, key, &disposition);
  if (status != ERROR_SUCCESS) {
    *key = NULL;
  }
  return ReportRegistryFailure(status, "Unable to create registry key.");
}

// The value is stored with its terminating NUL.
static bool SetTextValue(HKEY key, const char *name, const char *text) {
  LONG status =
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text),
                     static_cast<DWORD>(TextLength(text) + 1));
  return ReportRegistryFailure(status, "Unable to set val of registry key.");
}

static bool HasSpace(const char *text) {
  for (; *text != '\0'; ++text) {
    if (*text == ' ') {
      return true;
    }
  }
  return false;
}

// The system runs this value as a command line. Unquoted, a path with a
// space would first be tried cut at that space, so such a path is quoted.
static void ComposeUninstallCommand(char *command, const char *path) {
  bool quoted = HasSpace(path);
  CopyText(command, UNINSTALL_COMMAND_SIZE, quoted ? "\"" : "");
  AppendText(command, UNINSTALL_COMMAND_SIZE, path);
  AppendText(command, UNINSTALL_COMMAND_SIZE, quoted ? "\"" : "");
}

// Eight calls, always all eight and in this order, whatever fails. The keys
// stay open: the run ends right after and nothing reads them again.
bool RegisterUninstall(const char *saverName, const char *uninstallerPath) {
  static const char *const UNINSTALL_KEY_LEVELS[] = {
      "SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall"};
  HKEY key = HKEY_LOCAL_MACHINE;
  bool registered = true;
  for (const char *level : UNINSTALL_KEY_LEVELS) {
    registered = OpenKeyLevel(&key, level) && registered;
  }
  registered = CreateSaverKey(&key, saverName) && registered;
  char command[UNINSTALL_COMMAND_SIZE];
  ComposeUninstallCommand(command, uninstallerPath);
  registered = SetTextValue(key, "DisplayName", saverName) && registered;
  return SetTextValue(key, "UninstallString", command) && registered;
}
