// The saver's uninstaller: the state of one removal and the routines of its
// stages. Texts and paths follow the core's rules (core.h).
//
// A removal takes out exactly what setup.exe put in: the saver's three files
// in the Windows folder and its key in the system's list of removable
// programs, and the saver's selection where it is the user's screen saver.
// A running program cannot delete its own file, so the uninstaller that the
// list starts from the Windows folder first copies itself into a folder of
// its own beneath the system's temporary folder, starts that copy, and
// ends; the copy
// waits for it to end and does the removal (relaunch.cpp).
#ifndef UNINSTALL_H
#define UNINSTALL_H

#include "core.h"

// The saver's files in the Windows folder, in the order setup.exe installs
// them.
enum { SAVER_SCREEN_SAVER, SAVER_DATA_FILE, SAVER_UNINSTALLER, SAVER_FILES };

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
};

// The uninstaller's own key beneath HKEY_LOCAL_MACHINE, without the saver's
// name.
enum { UNINSTALL_KEY_SIZE = 52 };
extern const char UNINSTALL_KEY[UNINSTALL_KEY_SIZE];

// Files (files.cpp). FindSaverFiles fills the Windows folder and the paths;
// with an empty saver name, or no Windows folder, no path is usable. SaverFilePresent tells
// whether that file is in the Windows folder. RemoveSaverFile deletes one
// (a read-only one made writable first); one already gone is no error; one
// the system will not delete is scheduled for deletion at the next restart;
// one that cannot be scheduled either is reported and fails the run.
void FindSaverFiles(RemovalRun &run);
bool SaverFilePresent(const RemovalRun &run, int file);
void RemoveSaverFile(RemovalRun &run, int file);
// Schedules `path` (a file, or on the NT family an empty folder) for
// deletion at the next restart, the documented way of the platform: on the
// NT family MoveFileExA with MOVEFILE_DELAY_UNTIL_REBOOT, which needs an
// administrator; on the 95 family a "NUL=" line, with the short path, in the
// [rename] section of WININIT.INI, the lines already there kept. Returns
// false when it could not.
bool ScheduleDeletion(DWORD platform, const char *path);
// The short (8.3) form of `path` into `shortPath` (TEXT_BUFFER_SIZE bytes);
// false when the file is not there or the form does not fit.
bool ShortPathOf(const char *path, char *shortPath);

// Key (key.cpp). UninstallKeyPresent tells whether the saver's key is in
// the list; RemoveUninstallKey deletes it (one already gone is no error) and
// reports a key it could not delete.
bool UninstallKeyPresent(const RemovalRun &run);
void RemoveUninstallKey(RemovalRun &run);

// Selection (selection.cpp): where the user's screen saver is this saver's
// file, in its long or its short form, the selection is cleared and the
// screen saver switched off. On the NT family the selection is the value
// SCRNSAVE.EXE of HKEY_CURRENT_USER\Control Panel\Desktop, on the 95 family
// SCRNSAVE.EXE in the [boot] section of SYSTEM.INI. Must run while the
// saver's file is still there, which the short form needs.
void ClearSelection(RemovalRun &run);

// Relaunch (relaunch.cpp). IsInstalledUninstaller tells whether this
// program is the saver's uninstaller in the Windows folder. StartRemovalCopy
// makes a folder of its own in the system's temporary folder (the Windows
// folder's Temp), which only administrators and the system may use on the
// NT family, copies the
// program there and starts the copy, handing it a handle to this process;
// returns false, having shown what could not be made or started and
// removed what it made, when it could not. OutliveOriginal is the copy's
// side: when `commandTail` is such a handle, it waits for that process to
// end and returns true. ScheduleOwnRemoval schedules the copy's file and
// its folder for deletion at the next restart.
bool IsInstalledUninstaller(const RemovalRun &run);
// The removal folder's security descriptor: full control for the
// administrators and the system, inherited by the copy, and nobody else,
// whatever the temporary folder above it grants. The 95 family, which has
// no access lists, ignores it.
enum { REMOVAL_FOLDER_SECURITY_SIZE = 72 };
extern const BYTE REMOVAL_FOLDER_SECURITY[REMOVAL_FOLDER_SECURITY_SIZE];
bool StartRemovalCopy(const RemovalRun &run);
bool OutliveOriginal(const char *commandTail);
void ScheduleOwnRemoval(DWORD platform);

// Driver (driver.cpp): the removal after the user's Yes, with its closing
// message, or the message that nothing of the saver is installed.
void RemoveSaver(RemovalRun &run);

#endif
