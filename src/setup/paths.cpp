// Install paths: the folder the program was started from, the Windows folder,
// and the source and destination path of each installed file.
#include "setup.h"

// The program's path heads the command line, in double quotes or up to the
// first space (a tab does not end it). Its folder is everything up to and
// including the last separator, a backslash or a forward slash (as some
// launchers write paths), searched byte by byte; a path without one
// gives an empty folder, so the files are looked for in the current folder.
// A quoted path missing its closing quote ends with the command line.
bool GetSourceFolder(char *sourceFolder) {
  const char *path = GetCommandLineA();
  char pathEnd = ' ';
  if (*path == '"') {
    ++path;
    pathEnd = '"';
  }
  const char *folderEnd = path;
  for (const char *c = path; *c != '\0' && *c != pathEnd; ++c) {
    if (*c == '\\' || *c == '/') {
      folderEnd = c + 1;
    }
  }
  sourceFolder[0] = '\0';
  return AppendChars(sourceFolder, TEXT_BUFFER_SIZE, path,
                     static_cast<size_t>(folderEnd - path));
}

// A folder whose name the system's code page cannot hold. On the NT family
// the command line is UTF-16, and GetCommandLineA a conversion of it to the
// ANSI code page, in which each character the code page has no letter for
// becomes a question mark: from C:\Users\<a name in another script>\... every
// copy would fail. Windows allows no question mark in a name (only the
// prefix \\?\ holds one), so an ANSI folder that holds one has lost
// characters (or names the folder by that prefix): there, and only there,
// the program's own folder is made the current folder through the wide
// calls, from the program's path as the system gives it in UTF-16
// (GetModuleFileNameW), and the saver's files are then taken by their bare
// names, which every ANSI call resolves through the system's own UTF-16
// current folder; the copy stage's checks and read-backs are the same calls
// on those names. A folder the code page holds is never looked at again, so
// its run makes exactly the calls it always made. A character the code page
// shows as a look-alike letter instead (its best fit) leaves no mark to see
// without a call in every run: that folder stays as the ANSI command line
// names it, and its copies fail as before, each with its box. Where the
// program's path does not fit the buffer, or a call is missing or fails,
// the ANSI folder stays too. The program's path is the system's record of
// the running program, which names the command line's folder unless its
// starter wrote a command line that does not. As the current folder it
// adds no place to the search for DLLs: the program's own folder comes
// before the current one in every search there is.

// The two wide calls, looked up by name: the 95 family's KERNEL32, whose
// command line is ANSI and never loses a character, has at most stubs that
// fail, and this road is not taken there but for a command line that names
// no folder at all.
typedef DWORD(WINAPI *GetModuleFileNameWCall)(HMODULE module, WCHAR *path,
                                              DWORD size);
typedef BOOL(WINAPI *SetCurrentDirectoryWCall)(const WCHAR *folder);
static const char GET_MODULE_FILE_NAME_W[] = "GetModuleFileNameW";
static const char SET_CURRENT_DIRECTORY_W[] = "SetCurrentDirectoryW";

static bool HoldsQuestionMark(const char *text) {
  for (; *text != '\0'; ++text) {
    if (*text == '?') {
      return true;
    }
  }
  return false;
}

// The program's path is whole only when it is shorter than the buffer (the
// system gives the buffer's size for one cut short, 0 for a failure); its
// folder runs to its last backslash, which a full path always has, and
// keeps it.
static void TakeWideSourceFolder(SetupRun &run) {
  GetModuleFileNameWCall getPath = reinterpret_cast<GetModuleFileNameWCall>(
      reinterpret_cast<void (*)()>(FindKernelCall(GET_MODULE_FILE_NAME_W)));
  SetCurrentDirectoryWCall setFolder =
      reinterpret_cast<SetCurrentDirectoryWCall>(reinterpret_cast<void (*)()>(
          FindKernelCall(SET_CURRENT_DIRECTORY_W)));
  WCHAR folder[TEXT_BUFFER_SIZE];
  DWORD length;
  if (getPath == NULL || setFolder == NULL ||
      (length = getPath(NULL, folder, TEXT_BUFFER_SIZE)) - 1 >=
          TEXT_BUFFER_SIZE - 1) {
    return;
  }
  while (length != 0 && folder[length - 1] != '\\') {
    --length;
  }
  folder[length] = 0;
  if (setFolder(folder)) {
    run.SourceFolder[0] = '\0';
  }
}

void FindInstallFolders(SetupRun &run) {
  bool sourceUsable = GetSourceFolder(run.SourceFolder);
  bool windowsUsable = GetWindowsFolder(run.WindowsFolder);
  run.FoldersUsable = sourceUsable && windowsUsable;
  if (sourceUsable && HoldsQuestionMark(run.SourceFolder)) {
    TakeWideSourceFolder(run);
  }
}

// The source folder ends in its backslash already; the destination gets one
// whatever the Windows folder ends with (in its format, rather than passed
// as a text of its own). Both paths are filled even when they
// must not be used, so that a failure can still show where the file was to
// come from and go to.
bool ComposeInstallPaths(SetupRun &run, const char *fileSuffix) {
  bool sourceFits = FormatText(run.SourcePath, TEXT_BUFFER_SIZE, "%s%s%s",
                               run.SourceFolder, run.SaverName, fileSuffix);
  bool destinationFits =
      FormatText(run.DestinationPath, TEXT_BUFFER_SIZE, "%s\\%s%s",
                 run.WindowsFolder, run.SaverName, fileSuffix);
  return run.FoldersUsable && sourceFits && destinationFits;
}
