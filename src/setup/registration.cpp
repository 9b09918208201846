// Uninstall registration: the saver's key in the system's list of removable
// programs, with its display name and the command that removes it, then
// what the list shows of it and the unattended removal's command.
#include "setup.h"

// Room for the longest uninstaller path with the quotes around it and the
// unattended removal's " /S".
enum { UNINSTALL_COMMAND_SIZE = TEXT_BUFFER_SIZE + 2 + 3 };

// Shows the failure of a call; true when the call succeeded.
static bool ReportRegistryFailure(const SetupRun &run, LONG status,
                                  const char *text) {
  if (status != ERROR_SUCCESS) {
    ShowBox(run, text, "Fatal Error", MB_OK);
    return false;
  }
  return true;
}

// Each call takes the run's key as its parent and leaves the new key there.
// A failed call leaves a null key, whatever the system wrote, so that every
// later call fails cleanly with its own message instead of acting beneath
// some other key. Each returns true when its call succeeded.
static bool OpenKeyLevel(SetupRun &run, const char *subkey) {
  LONG status = RegOpenKeyExA(run.Key, subkey, 0, KEY_READ, &run.Key);
  if (status != ERROR_SUCCESS) {
    run.Key = NULL;
  }
  return ReportRegistryFailure(run, status, "Unable to open registry key.");
}

static bool CreateSaverKey(SetupRun &run) {
  char keyClass[] = "String";
  DWORD disposition;
  LONG status = RegCreateKeyExA(run.Key, run.SaverName, 0, keyClass,
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                                &run.Key, &disposition);
  if (status != ERROR_SUCCESS) {
    run.Key = NULL;
  }
  return ReportRegistryFailure(run, status, "Unable to create registry key.");
}

static bool SetValue(const SetupRun &run, const char *name, DWORD type,
                     const void *data, DWORD size) {
  LONG status = RegSetValueExA(run.Key, name, 0, type,
                               static_cast<const BYTE *>(data), size);
  return ReportRegistryFailure(run, status,
                               "Unable to set val of registry key.");
}

// The value is stored with its terminating NUL.
static bool SetTextValue(const SetupRun &run, const char *name,
                         const char *text) {
  return SetValue(run, name, REG_SZ, text,
                  static_cast<DWORD>(TextLength(text) + 1));
}

static bool SetNumberValue(const SetupRun &run, const char *name,
                           DWORD number) {
  return SetValue(run, name, REG_DWORD, &number, sizeof number);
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

// What the list shows of the saver, after the two values that make the
// entry: its icon (the installed uninstaller's, the icon group the build
// gives it), its version and publisher (none when the build has none), the
// size of its three files, and that it offers neither a change nor a
// repair; and the command that removes it unattended. An update sets them
// again.
static bool DescribeEntry(const SetupRun &run, char *command) {
  AppendText(command, UNINSTALL_COMMAND_SIZE, " /S");
  bool described = SetTextValue(run, "QuietUninstallString", command);
  described =
      SetTextValue(run, "DisplayIcon", run.DestinationPath) && described;
  described = SetTextValue(run, "DisplayVersion", SAVER_VERSION_TEXT) &&
              described;
  if (SAVER_PUBLISHER_TEXT[0] != '\0') {
    described = SetTextValue(run, "Publisher", SAVER_PUBLISHER_TEXT) &&
                described;
  }
  described = SetNumberValue(run, "EstimatedSize", PAYLOAD_SIZE_KIB) &&
              described;
  described = SetNumberValue(run, "NoModify", 1) && described;
  return SetNumberValue(run, "NoRepair", 1) && described;
}

// The eight calls of the entry, always all eight and in this order,
// whatever fails, then the description's. The keys stay open: the run ends
// right after and nothing reads them again.
bool RegisterUninstall(SetupRun &run) {
  static const char *const UNINSTALL_KEY_LEVELS[] = {
      "SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall"};
  run.Key = HKEY_LOCAL_MACHINE;
  bool registered = true;
  for (const char *level : UNINSTALL_KEY_LEVELS) {
    registered = OpenKeyLevel(run, level) && registered;
  }
  registered = CreateSaverKey(run) && registered;
  char command[UNINSTALL_COMMAND_SIZE];
  ComposeUninstallCommand(command, run.DestinationPath);
  registered = SetTextValue(run, "DisplayName", run.SaverName) && registered;
  registered = SetTextValue(run, "UninstallString", command) && registered;
  return DescribeEntry(run, command) && registered;
}
