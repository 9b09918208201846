// The saver's files in the Windows folder: where they are, whether they are
// there, and their removal, now or at the next restart.
#include "uninstall.h"

static const char *const FILE_SUFFIXES[SAVER_FILES] = {".scr", ".dat",
                                                       "uninstall.exe"};

// The lines of WININIT.INI's [rename] section, each "TARGET=SOURCE" and
// NUL-terminated, the last followed by a second NUL: room for the lines
// other programs left there and one more.
enum { RENAME_SECTION_SIZE = 4 * TEXT_BUFFER_SIZE };

// How often, and how many milliseconds apart, the installed uninstaller's
// deletion is tried again: two seconds in all.
enum { DELETE_RETRIES = 20, DELETE_RETRY_MS = 100 };

typedef BOOL(WINAPI *MoveFileExCall)(LPCSTR existingName, LPCSTR newName,
                                     DWORD flags);

void FindSaverFiles(RemovalRun &run) {
  run.FolderUsable = GetWindowsFolder(run.WindowsFolder);
  for (int file = 0; file < SAVER_FILES; ++file) {
    bool fits = ComposePath(run.Paths[file], run.WindowsFolder, "\\",
                            run.SaverName, FILE_SUFFIXES[file]);
    run.PathUsable[file] =
        run.FolderUsable && fits && run.SaverName[0] != '\0';
  }
}

bool SaverFilePresent(const RemovalRun &run, int file) {
  return run.PathUsable[file] &&
         GetFileAttributesA(run.Paths[file]) != INVALID_FILE_ATTRIBUTES;
}

bool ShortPathOf(const char *path, char *shortPath) {
  DWORD length = GetShortPathNameA(path, shortPath, TEXT_BUFFER_SIZE);
  return length != 0 && length < TEXT_BUFFER_SIZE;
}

// MoveFileExA is looked up by name: the 95 family's KERNEL32 need not have
// it, and a program that imports it might not start there.
static bool ScheduleOnNt(const char *path) {
  FARPROC found = FindKernelCall("MoveFileExA");
  return found != NULL &&
         reinterpret_cast<MoveFileExCall>(reinterpret_cast<void (*)()>(
             found))(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

// WININIT.INI may hold a "NUL=" line already, of this program or another,
// and WritePrivateProfileStringA would replace it: the whole section is read
// and written back with the new line after the others. A section too long
// for the buffer is left as it is.
static bool ScheduleOn95(const char *path) {
  char shortPath[TEXT_BUFFER_SIZE];
  char section[RENAME_SECTION_SIZE];
  if (!ShortPathOf(path, shortPath)) {
    return false;
  }
  DWORD length = GetPrivateProfileSectionA("rename", section, sizeof section,
                                           "wininit.ini");
  // A full buffer would leave no room for the line anyway; the check keeps
  // `room` from ever reaching 0, whatever the system answered.
  if (length >= sizeof section - 2) {
    return false;
  }
  // The new line goes where the section's closing NUL is; the buffer is
  // then ended with a new closing NUL after the line's own.
  size_t room = sizeof section - 1 - length;
  char *line = section + length;
  line[0] = '\0';
  bool fits = AppendText(line, room, "NUL=") && AppendText(line, room, shortPath);
  if (!fits) {
    return false;
  }
  line[TextLength(line) + 1] = '\0';
  return WritePrivateProfileSectionA("rename", section, "wininit.ini") != 0;
}

bool ScheduleDeletion(DWORD platform, const char *path) {
  return platform == VER_PLATFORM_WIN32_NT ? ScheduleOnNt(path)
                                           : ScheduleOn95(path);
}

// The installed uninstaller may be the program that started this one, just
// ended: the system may let go of its file a moment after its end. It is
// tried again for a while before it counts as held.
void RemoveSaverFile(RemovalRun &run, int file) {
  const char *path = run.Paths[file];
  if (!run.PathUsable[file]) {
    return;
  }
  SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
  int retries = file == SAVER_UNINSTALLER ? DELETE_RETRIES : 0;
  DWORD error;
  for (;;) {
    if (DeleteFileA(path)) {
      return;
    }
    error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return;
    }
    if (retries-- == 0) {
      break;
    }
    Sleep(DELETE_RETRY_MS);
  }
  if (ScheduleDeletion(run.Platform, path)) {
    run.RestartNeeded = true;
    return;
  }
  run.Failed = true;
  MessageBoxA(NULL, path, "Error Removing File:", MB_ICONERROR);
}
