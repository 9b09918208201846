// The acceptance kit: a Windows program that runs setup.exe's scenarios on
// the machine it is started on, drives setup.exe as a user would, checks
// each outcome, and puts back what the runs touched. Shared declarations of
// its parts: text, the program runs, the machine's state, the scenarios.
#pragma once

#include <windows.h>

#include <cstddef>

// --- text: every text of the kit lives in a fixed buffer -------------------

const size_t PATH_SIZE = MAX_PATH + 32;
const size_t LINE_SIZE = 2048;

// Copies or appends `from` into `to` of `size` bytes, cutting it there; the
// result is always NUL-terminated.
void Copy(char *to, size_t size, const char *from);
void Append(char *to, size_t size, const char *from);
// printf-style text into `to`, cut at `size` and always NUL-terminated.
void Format(char *to, size_t size, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
bool Same(const char *a, const char *b);

// --- running a program and answering its boxes (drive.cpp) ----------------

const int MAX_BOXES = 12;

// A message box as the user sees it.
struct Box {
  char caption[256];
  char text[1024];
  char buttons[64];  // the visible buttons in order, such as "yes,no"
  bool icon;
};

// What one run of a program showed, and how it ended.
struct ProgramRun {
  Box boxes[MAX_BOXES];
  int boxCount;
  bool started;
  DWORD startError;  // GetLastError of CreateProcessA when not started
  bool hung;         // still running at the time limit, and ended by the kit
  bool boxStuck;     // hung with an answered box that did not close
  DWORD exitCode;
};

// Starts `commandLine` with the current folder `folder`, answers each
// message box that the program's process, or a process it started (and so
// on), shows (No to the first when `answerNo`, else Yes to a Yes/No box and
// OK to any other) until all of them have ended. Processes still running
// at `deadline` (a GetTickCount value) are terminated and the run marked
// hung. The exit code is the started process's.
void RunProgram(const char *commandLine, const char *folder, bool answerNo,
                DWORD deadline, ProgramRun &run);
// Whether the system lets RunProgram find the processes a program starts
// (the Toolhelp calls: Windows 95, 98, Me, 2000 and later, not NT 4.0).
bool CanFollowStartedProcesses();

// "hung before its first box", "hung after box 2 ("Caption")"...
void DescribeHang(const ProgramRun &run, char *out, size_t size);

// --- files and the registry (machine.cpp) ---------------------------------

bool FileExists(const char *path);
// Whole contents, allocated with malloc (size 0 gives a 1-byte block);
// nullptr when the file cannot be read.
unsigned char *ReadWholeFile(const char *path, DWORD &size);
bool WriteWholeFile(const char *path, const unsigned char *data, DWORD size);
bool SameFileBytes(const char *a, const char *b);
// Removes a file even when it is read-only; true when it is gone.
bool RemoveFile(const char *path);
// Removes a folder and all it holds; true when it is gone.
bool RemoveTree(const char *path);

// One registry key as the registry API returns it: class, every value
// with type and bytes, and its subkeys, recursively.
struct SavedValue {
  char *name;
  DWORD type;
  unsigned char *data;
  DWORD size;
};
struct SavedKey {
  bool exists;
  char keyClass[256];
  SavedValue *values;
  DWORD valueCount;
  char **subkeyNames;
  SavedKey *subkeys;
  DWORD subkeyCount;
};

// Reads the key `path` beneath `parent`; false when it exists but cannot be
// read whole. FreeKey releases what ReadKey allocated.
bool ReadKey(HKEY parent, const char *path, SavedKey &key);
void FreeKey(SavedKey &key);
// Deletes the key with all its subkeys; true when it is gone.
bool DeleteKeyTree(HKEY parent, const char *path);
// Creates the key afresh as saved (class, values, subkeys).
bool WriteKey(HKEY parent, const char *path, const SavedKey &key);
// Whether two keys hold the same; the first difference goes to `difference`.
bool SameKey(const SavedKey &a, const SavedKey &b, char *difference,
             size_t size);

// --- the machine's state that the runs touch (state.cpp) ------------------

const int PAYLOAD_FILES = 3;
extern const char *const PAYLOAD_SUFFIXES[PAYLOAD_FILES];

// Where everything is, filled once at the start.
struct Kit {
  // The saver's name in the system's ANSI code page, as every ANSI call of
  // the kit takes it; and in UTF-16, as the name is. A name beyond ASCII
  // that the system's code page cannot hold (nameInCodePage false) leaves
  // saverName in UTF-8, and the kit runs no scenario (CheckStart).
  char saverName[256];
  WCHAR saverNameWide[128];
  bool nameBeyondAscii;
  bool nameInCodePage;
  UINT codePage;  // GetACP
  char kitFolder[PATH_SIZE];      // the kit's own folder, with a backslash
  char releaseFolder[PATH_SIZE];  // kitFolder "release\"
  char toolsFolder[PATH_SIZE];    // kitFolder "kit\": canary and control
  char windowsFolder[PATH_SIZE];  // as GetWindowsDirectoryA gives it
  char scratchRoot[PATH_SIZE];    // TEMP "NAME-acceptance\", with backslash
  char uninstallKey[PATH_SIZE];   // beneath HKLM
  DWORD scenarioSeconds;          // the time limit of one scenario
};

// The destination of payload file `index` in the Windows folder.
void InstalledPath(const Kit &kit, int index, char *out, size_t size);

// What a removal leaves for the next restart (pending.cpp): the removal
// folders ("uninstall-" and a number) in the system's temporary folder, the
// Windows folder's Temp, before the first scenario, and whether the NT
// family's PendingFileRenameOperations value and the 95 family's
// WININIT.INI were there.
const int MAX_REMOVAL_FOLDERS = 64;
struct SavedRestartState {
  char tempFolder[PATH_SIZE];  // the Windows folder's Temp, with a backslash
  char folders[MAX_REMOVAL_FOLDERS][MAX_PATH];
  int folderCount;
  bool pendingExisted;
  bool wininitExisted;
};

// False (naming why) when that folder holds more removal folders
// than the kit keeps names of.
bool SaveRestartState(const Kit &kit, SavedRestartState &state,
                      char *problem, size_t size);
// Removes the removal folders made since the state was saved, and the
// entries for the next restart that name them (every other entry stays);
// a value or file that the removal made and that is empty then goes too.
// A folder that cannot be removed keeps its entries. Appends what could
// not be done to `problems`.
bool RestoreRestartState(const Kit &kit, const SavedRestartState &state,
                         char *problems, size_t size);
// Whether an entry for the next restart names a file directly in `folder`
// (in its long or short form); the first such entry goes to `found`.
bool DeletionPendingIn(const Kit &kit, const char *folder, char *found,
                       size_t size);

// The user's choice of screen saver, which a removal clears where it is
// the saver's: on the NT family the value SCRNSAVE.EXE of
// HKEY_CURRENT_USER\Control Panel\Desktop, on the 95 family SCRNSAVE.EXE in
// SYSTEM.INI's [boot] section; and whether the screen saver is active. The
// system rewrites the whole of SYSTEM.INI when one line changes, so on the
// 95 family a copy of the file is kept (`systemIni`), and put back when
// the selection changed.
struct SavedSelection {
  bool existed;
  DWORD type;
  unsigned char data[PATH_SIZE];
  DWORD size;
  BOOL active;
  char systemIni[PATH_SIZE];  // the copy, or "" on the NT family
};

// The three files in the Windows folder, the saver's Uninstall key, the
// screen saver selection and what removals leave for the next restart,
// saved before the first scenario and put back after the last.
struct SavedState {
  bool fileExisted[PAYLOAD_FILES];
  DWORD fileAttributes[PAYLOAD_FILES];
  char backup[PAYLOAD_FILES][PATH_SIZE];
  SavedKey key;
  SavedSelection selection;
  SavedRestartState restart;
};

bool SaveState(const Kit &kit, SavedState &state, char *problem, size_t size);
// Puts everything back and checks it; lists what could not be put back.
bool RestoreState(const Kit &kit, SavedState &state, char *problems,
                  size_t size);
// The state every scenario starts from: none of the three files, no key.
bool ClearInstall(const Kit &kit, char *problem, size_t size);

// --- the scenarios (scenarios.cpp, planted.cpp) ---------------------------

enum Verdict { PASS, FAIL, NOT_APPLICABLE, REFUSED, NOT_SHOWN };

struct Scenario {
  const char *title;
  Verdict (*run)(const Kit &kit, char *detail, size_t size);
};

extern const Scenario SCENARIOS[];
extern const int SCENARIO_COUNT;

Verdict PlantedDll(const Kit &kit, char *detail, size_t size);

// Shared by the scenarios: a scratch folder holding setup.exe and those of
// the three payload files whose bit (1 << index) is set in `files`.
const unsigned ALL_PAYLOAD = 7;
bool MakeReleaseCopy(const Kit &kit, const char *folder, unsigned files,
                     char *problem, size_t size);
// The scenario's deadline, from now.
DWORD ScenarioDeadline(const Kit &kit);
