// Uninstall registration: the saver's key in the system's list of removable
// programs, with its display name and the command that removes it, then
// what the list shows of it, the unattended removal's command and the
// record of what this run installed.
#include "setup.h"

// Room for the longest uninstaller path with the quotes around it and the
// unattended removal's " /S".
enum { UNINSTALL_COMMAND_SIZE = TEXT_BUFFER_SIZE + 2 + 3 };

// The failure's caption and the sets' failure text, where .text has no
// room in either toolchain's image: in .spare, which each link puts in
// whichever block has it (GNU ld's beside the import tables, lld's in
// .text).
static const char FAILURE_CAPTION[] __attribute__((section(".spare"))) =
    "Fatal Error";

// Shows the failure of one of the entry's calls, which fails the
// registration. The text comes in the user's language already (OwnText at
// the call: a key passed in here instead changes how the calls are laid
// out in a build without languages).
static void ReportRegistryFailure(SetupRun &run, LONG status,
                                  const char *text) {
  if (status != ERROR_SUCCESS) {
    run.Registered = false;
    ShowBox(run, text, OwnText(TEXT_FATAL_ERROR, FAILURE_CAPTION), MB_OK);
  }
}

// Each call takes the run's key as its parent and leaves the new key there.
// A failed call leaves a null key, whatever the system wrote, so that every
// later call fails cleanly with its own message instead of acting beneath
// some other key.
static void OpenKeyLevel(SetupRun &run, const char *subkey) {
  LONG status = RegOpenKeyExA(run.Key, subkey, 0, KEY_READ, &run.Key);
  if (status != ERROR_SUCCESS) {
    run.Key = NULL;
  }
  ReportRegistryFailure(
      run, status,
      OwnText(TEXT_KEY_OPEN_FAILED, "Unable to open registry key."));
}

// The class is only read (the ANSI call's parameter is not const): the
// literal itself is passed, not a copy made on the stack each run.
static void CreateSaverKey(SetupRun &run) {
  DWORD disposition;
  LONG status = RegCreateKeyExA(run.Key, run.SaverName, 0,
                                const_cast<char *>("String"),
                                REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, NULL,
                                &run.Key, &disposition);
  if (status != ERROR_SUCCESS) {
    run.Key = NULL;
  }
  ReportRegistryFailure(
      run, status,
      OwnText(TEXT_KEY_CREATE_FAILED, "Unable to create registry key."));
}

// The entry's two values, each stored with its terminating NUL; the name
// of the second, which tells the saver's entry, in .spare too.
static const char UNINSTALL_STRING[] __attribute__((section(".spare"))) =
    "UninstallString";
static const char SET_FAILURE_TEXT[] __attribute__((section(".spare"))) =
    "Unable to set val of registry key.";

static void SetEntryValue(SetupRun &run, const char *name, const char *text) {
  LONG status = RegSetValueExA(run.Key, name, 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(text),
                               static_cast<DWORD>(TextLength(text) + 1));
  ReportRegistryFailure(run, status,
                        OwnText(TEXT_VALUE_SET_FAILED, SET_FAILURE_TEXT));
}

// A value added to the entry after its two: its failure shows no box (the
// entry's own outcome decides the closing message), it only clears
// Described.
static void SetValue(SetupRun &run, const char *name, DWORD type,
                     const void *data, DWORD size) {
  if (RegSetValueExA(run.Key, name, 0, type, static_cast<const BYTE *>(data),
                     size) != ERROR_SUCCESS) {
    run.Described = false;
  }
}

static void SetTextValue(SetupRun &run, const char *name, const char *text) {
  SetValue(run, name, REG_SZ, text, static_cast<DWORD>(TextLength(text) + 1));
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
  FormatText(command, UNINSTALL_COMMAND_SIZE, HasSpace(path) ? "\"%s\"" : "%s",
             path);
}

// Whether `found`, `size` bytes as the registry gave them, is `text` with
// its NUL.
static bool IsText(const char *found, DWORD size, const char *text) {
  for (DWORD i = 0; i < size && found[i] == text[i]; ++i) {
    if (text[i] == '\0') {
      return i + 1 == size;
    }
  }
  return false;
}

// Whether a key of the saver's name that was there before this run is the
// saver's own entry: its UninstallString names this uninstaller in the
// Windows folder, as every build of the saver writes it (`command`, quoted
// where the path has a space). Anything else (another command, another
// type, no such value, one too long to be this one) is another program's
// entry.
static bool IsSaversEntry(HKEY key, const char *command) {
  char found[UNINSTALL_COMMAND_SIZE];
  DWORD size = sizeof found;
  DWORD type;
  return RegQueryValueExA(key, UNINSTALL_STRING, NULL, &type,
                          reinterpret_cast<BYTE *>(found),
                          &size) == ERROR_SUCCESS &&
         type == REG_SZ && IsText(found, size, command);
}

// The entry's numbers: the size of its three files, and that it offers
// neither a change nor a repair.
struct NumberValue {
  const char *Name;
  const DWORD *Number;
};
static const DWORD ONE = 1;
static const NumberValue NUMBER_VALUES[] = {
    {"EstimatedSize", &PAYLOAD_SIZE_KIB}, {"NoModify", &ONE}, {"NoRepair", &ONE}};

// What the list shows of the saver, after the two values that make the
// entry: its icon (the installed uninstaller's, the icon group the build
// gives it), its version and publisher (none when the build has none), and
// its numbers; and the command that removes it unattended. An update sets
// them again.
// The switch's three bytes are appended by their count: no count of them at
// run time.
static void DescribeEntry(SetupRun &run, char *command) {
  AppendChars(command, UNINSTALL_COMMAND_SIZE, " /S", 3);
  SetTextValue(run, "QuietUninstallString", command);
  SetTextValue(run, "DisplayIcon", run.DestinationPath);
  SetTextValue(run, "DisplayVersion", SAVER_VERSION_TEXT);
  if (SAVER_PUBLISHER_TEXT[0] != '\0') {
    SetTextValue(run, "Publisher", SAVER_PUBLISHER_TEXT);
  }
  for (const NumberValue &value : NUMBER_VALUES) {
    SetValue(run, value.Name, REG_DWORD, value.Number, sizeof *value.Number);
  }
}

// The install record: each file that this run copied and found, read back,
// to be the build's, under the installed file's own name, with the SHA-256
// that the read-back proved it has. A file whose copy failed gets no value:
// what an earlier install wrote for it stays, and still describes the
// older file that is still there. The name fits: the file's path did. (The
// name and the tail alone, in a format of their own: two empty texts fewer
// to pass.)
static void RecordInstalledFiles(SetupRun &run) {
  char name[TEXT_BUFFER_SIZE];
#pragma GCC unroll 1
  for (int i = 0; i < 3; ++i) {
    if (run.Checked[i]) {
      FormatText(name, sizeof name, "%s%s", run.SaverName, FILE_SUFFIXES[i]);
      SetValue(run, name, REG_BINARY, PAYLOAD_DIGESTS[i], SHA256_DIGEST_SIZE);
    }
  }
}

// The eight calls of the entry, always all eight and in this order,
// whatever fails, then the added values, only into a key that the create
// gave. A key of the name that another program's entry holds is left as it
// is, byte for byte: the saver is then not registered. The keys stay open:
// the run ends right after and nothing reads them again.
void RegisterUninstall(SetupRun &run) {
  static const char *const UNINSTALL_KEY_LEVELS[] = {
      "SOFTWARE", "Microsoft", "Windows", "CurrentVersion", "Uninstall"};
  run.Key = HKEY_LOCAL_MACHINE;
  run.Registered = true;
  run.Described = true;
  for (const char *level : UNINSTALL_KEY_LEVELS) {
    OpenKeyLevel(run, level);
  }
  char command[UNINSTALL_COMMAND_SIZE];
  ComposeUninstallCommand(command, run.DestinationPath);
  HKEY existing;
  if (run.Key != NULL &&
      RegOpenKeyExA(run.Key, run.SaverName, 0, KEY_QUERY_VALUE, &existing) ==
          ERROR_SUCCESS &&
      !IsSaversEntry(existing, command)) {
    run.Registered = false;
    return;
  }
  CreateSaverKey(run);
  SetEntryValue(run, "DisplayName", run.SaverName);
  SetEntryValue(run, UNINSTALL_STRING, command);
  if (run.Key != NULL) {
    DescribeEntry(run, command);
    RecordInstalledFiles(run);
  }
}
