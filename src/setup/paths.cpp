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

void FindInstallFolders(SetupRun &run) {
  bool sourceUsable = GetSourceFolder(run.SourceFolder);
  bool windowsUsable = GetWindowsFolder(run.WindowsFolder);
  run.FoldersUsable = sourceUsable && windowsUsable;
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
