// The saver's uninstaller: the state of one removal and the routines of its
// stages. Texts and paths follow the core's rules (core.h).
//
// A removal takes out exactly what setup.exe put in: the saver's three files
// in the Windows folder and its key in the system's list of removable
// programs, and the saver's selection where it is the user's screen saver.
// A running program cannot delete its own file, so the uninstaller that the
// list starts from the Windows folder takes its own file out of that folder
// last: on the NT family it renames it into a folder of its own beneath the
// system's temporary folder; on the 95 family, which cannot rename a
// running program's file, a copy in such a folder deletes it once the
// removal has ended (relaunch.cpp).
#ifndef UNINSTALL_H
#define UNINSTALL_H

#include "core.h"

// The saver's files in the Windows folder, in the order setup.exe installs
// them.
enum { SAVER_SCREEN_SAVER, SAVER_DATA_FILE, SAVER_UNINSTALLER, SAVER_FILES };

// What a path of the saver holds, as the removal found it before touching
// anything: nothing; the build's own file (or, for the key, a key whose
// UninstallString names this uninstaller's installed file); something of
// the saver's name that is not its own, which stays; or something that
// could not be read, so that nothing tells whose it is, which stays too.
// FOUND_CHANGED: a file on the install record whose content is neither the
// recorded one nor this build's (the user's settings, say), which stays.
enum {
  FOUND_NONE,
  FOUND_SAVERS,
  FOUND_OTHER,
  FOUND_UNREADABLE,
  FOUND_CHANGED
};

// The SHA-256 of the saver's screen saver and data file as the build found
// them (made by the build), in the order of the saver's files. In the
// import tables' block (.lookup), which has room for them.
extern const BYTE REMOVAL_DIGESTS[2][SHA256_DIGEST_SIZE]
    __attribute__((section(".lookup")));

// Everything a removal knows, owned by WinMain for the whole run.
struct RemovalRun {
  DWORD Platform;  // VER_PLATFORM_WIN32_WINDOWS or VER_PLATFORM_WIN32_NT
  char SaverName[TEXT_BUFFER_SIZE];
  char WindowsFolder[TEXT_BUFFER_SIZE];
  bool FolderUsable;  // the system delivered the Windows folder whole
  // The full path of each of the saver's files in the Windows folder. A
  // path that could not be composed whole is not usable: no file of the
  // saver can be there, and none is touched.
  char Paths[SAVER_FILES][TEXT_BUFFER_SIZE];
  bool PathUsable[SAVER_FILES];
  bool RestartNeeded;  // a file waits for the next restart to go
  bool Failed;         // something could not be removed
  bool Kept;  // something of the saver's name, not its own, was left
  // A file of the saver's that changed since its install was left.
  bool KeptChanged;
  // The install record: the SHA-256 of each file as setup.exe installed
  // it, where the saver's key holds one (OnRecord).
  BYTE Record[SAVER_FILES][SHA256_DIGEST_SIZE];
  bool OnRecord[SAVER_FILES];
  int Found[SAVER_FILES];  // FOUND_..., by SurveySaverFiles
  int KeyFound;            // FOUND_..., by SurveyUninstallKey
  bool Silent;             // started with /S: no question, no box
  // This program is the installed uninstaller: its own file leaves the
  // Windows folder last, by way of the removal folder (relaunch.cpp).
  bool Self;
  char RemovalFolder[TEXT_BUFFER_SIZE];
};

// The exit codes of a silent run (/S), in the order that decides when more
// than one holds: could not start, parts remain, kept a file changed since
// its install, kept what is another's, a restart completes it, removed.
// Without /S every run exits 0, but for a question that could not be asked
// (EXIT_NOT_STARTED).
enum {
  EXIT_REMOVED = 0,
  EXIT_PARTS_REMAIN = 1,
  EXIT_KEPT_OTHERS = 2,
  EXIT_PLATFORM = 3,
  EXIT_NOT_STARTED = 4,
  EXIT_KEPT_CHANGED = 5,
  EXIT_RESTART = 3010
};

// The keys of the uninstaller's own texts (OwnText, core.h), in the order
// of res/languages/en.txt's "uninstall." keys.
enum {
  TEXT_REMOVAL_QUESTION = TEXT_PROGRAM_FIRST,
  TEXT_UNINSTALL_CAPTION,
  TEXT_KEPT_LINE,
  TEXT_NOT_INSTALLED,
  TEXT_REMOVAL_FAILED,
  TEXT_REMOVED,
  TEXT_RESTART_LINE,
  TEXT_REMOVE_FILE_FAILED,
  TEXT_FILE_KEPT_OTHER,
  TEXT_FILE_KEPT_CHANGED,
  TEXT_KEY_KEPT_OTHER,
  TEXT_KEY_KEPT_REMOVE_WITH,
  TEXT_REMOVE_KEY_FAILED,
  TEXT_START_FAILED,
  TEXT_SELECTION_FAILED
};

// Shows a box as MessageBoxA does, with no owner window; a silent run shows
// none.
void ShowBox(const RemovalRun &run, const char *text, const char *caption,
             UINT style);

// The uninstaller's own key beneath HKEY_LOCAL_MACHINE, without the saver's
// name.
enum { UNINSTALL_KEY_SIZE = 52 };
extern const char UNINSTALL_KEY[UNINSTALL_KEY_SIZE];

// Files (files.cpp). FindSaverFiles fills the Windows folder and the paths;
// with an empty saver name, or no Windows folder, no path is usable.
// RemoveSaverFile deletes one
// (a read-only one made writable first); one already gone is no error; one
// the system will not delete is scheduled for deletion at the next restart;
// one that cannot be scheduled either is reported and fails the run.
// SurveySaverFiles tells for each file what is there (Found): a file is
// the saver's when its SHA-256 is the one on record, whichever build
// installed it, or this build's own (the screen saver's and the data file's digests that the
// build made, the uninstaller's bytes this program's own, its running
// file's); a file on record with other content has changed since its
// install; one never on record with other content is another's.
// RemoveSaverFile deletes only the saver's own file; one that changed since
// its install is named in a box as such and left (KeptChanged), one that is
// not the saver's is named in a box and left (Kept), one that could not be
// read is reported as not removed.
void FindSaverFiles(RemovalRun &run);
void SurveySaverFiles(RemovalRun &run);
void RemoveSaverFile(RemovalRun &run, int file);
// Schedules `path` (a file, or on the NT family an empty folder) for
// deletion at the next restart, the documented way of the platform: on the
// NT family MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT, which needs an
// administrator; on the 95 family a "NUL=" line, with the short path, in the
// [rename] section of WININIT.INI, the lines already there kept. Returns
// false when it could not.
bool ScheduleDeletion(DWORD platform, const char *path);
// Adds `line` (ending in CR LF) to WININIT.INI in the Windows folder
// `windowsFolder`, right after the first [rename] header, the one that the
// 95 family's restart surely reads, or in a new [rename] section at the end
// where there is none; every byte already in the file is kept. Bounded:
// the file is moved through a fixed buffer. False when it could not.
bool AddWininitLine(const char *windowsFolder, const char *line);
// The short (8.3) form of `path` into `shortPath` (TEXT_BUFFER_SIZE bytes);
// false when the file is not there or the form does not fit.
bool ShortPathOf(const char *path, char *shortPath);

// Key (key.cpp). SurveyUninstallKey, before SurveySaverFiles, tells what
// the list holds under the saver's name (KeyFound): the saver's key when
// its UninstallString names the installed uninstaller's path (long or short
// form, quoted or not) and it has no subkeys (setup.exe makes none, and the
// 95 family's RegDeleteKeyA would delete them with it); a key with a subkey
// is another's. Without a usable path nothing tells, and the key is
// unreadable. From the saver's key alone it reads the install record into
// Record and OnRecord: for each file a value named as the installed file's
// own name, REG_BINARY of exactly SHA256_DIGEST_SIZE bytes; anything else is
// no record for that file, and a key without any is one written before the
// record, whose files are judged by this build's digests alone.
// RemoveUninstallKey deletes only the saver's key (one already gone is no
// error), and only while the installed uninstaller is the saver's or gone:
// while that file stays as another's, changed or unreadable, or because it
// could not be deleted or scheduled (RemoveSaverFile then marks it
// unreadable, as nothing can be told of it any more), the key stays
// with it, named with that uninstaller's path (the build to remove the
// saver with), and the run fails. It reports a key it could not delete;
// another program's key is named in a box and left (Kept).
void SurveyUninstallKey(RemovalRun &run);
void RemoveUninstallKey(RemovalRun &run);

// Selection (selection.cpp): where the user's screen saver is this saver's
// file (not another's of that name), in its long or its short form, an
// expandable value once expanded, the selection is cleared; the timeout
// and the lock stay as they are. On the NT family the selection is the value
// SCRNSAVE.EXE of HKEY_CURRENT_USER\Control Panel\Desktop, on the 95 family
// SCRNSAVE.EXE in the [boot] section of SYSTEM.INI. Must run while the
// saver's file is still there, which the short form needs.
void ClearSelection(RemovalRun &run);

// Relaunch (relaunch.cpp): the way out of the Windows folder.
// IsInstalledUninstaller tells whether this program is the saver's
// uninstaller in the Windows folder.
bool IsInstalledUninstaller(const RemovalRun &run);
// The removal folder's security descriptor: full control for the
// administrators and the system, inherited by what it holds, and nobody
// else, whatever the temporary folder above it grants. The 95 family, which
// has no access lists, ignores it.
enum { REMOVAL_FOLDER_SECURITY_SIZE = 72 };
extern const BYTE REMOVAL_FOLDER_SECURITY[REMOVAL_FOLDER_SECURITY_SIZE];
// PrepareWayOut runs before anything is removed, in the installed
// uninstaller: it makes a folder of its own beneath the system's temporary
// folder (the Windows folder's Temp) into run.RemovalFolder; on the 95
// family it also copies the program there and starts the copy with a
// handle to this process. False, with the path that could not be made or
// started in a box and what was made taken away again, when it could not:
// then nothing may be removed.
bool PrepareWayOut(RemovalRun &run);
// LeaveWindowsFolder runs last, once the key is dealt with: it takes the
// key's survey again (run.KeyFound then tells what is there now), and
// where no entry of the saver names the installed uninstaller any more,
// its file leaves the Windows folder. On the NT family it is renamed into the removal
// folder, and that file and folder alone are scheduled for deletion at the
// next restart; a rename that fails is reported as the file not removed.
// On the 95 family the copy deletes it once this process has ended
// (FinishOriginalsRemoval).
void LeaveWindowsFolder(RemovalRun &run);
// The 95 family copy's side: when `commandTail` is exactly the hand-over's
// marker and a handle to a process, and this program runs under the
// uninstaller's name from a removal folder beneath this Windows folder's
// Temp, it waits for that process to end, deletes the installed
// uninstaller where it is still this program's bytes and no entry of the
// saver names it, never scheduling it, and schedules its own file for the
// next restart; returns 0, or 1 when the wait failed (nothing is then
// deleted or scheduled). Anything else, and any tail on the NT family, is
// an ordinary run: NOT_A_HAND_OVER.
enum { NOT_A_HAND_OVER = -1 };
int FinishOriginalsRemoval(RemovalRun &run, const char *commandTail);

// Driver (driver.cpp): the removal after the user's Yes, with its closing
// message, or the message that nothing of the saver is installed; returns
// the run's exit code for /S. The installed uninstaller's own file goes
// last, after the key (LeaveWindowsFolder).
int RemoveSaver(RemovalRun &run);

#endif
