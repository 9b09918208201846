// The copy stage: the saver's three files into the Windows folder, always all
// three and in this order, each failure reported as it happens.
#include "setup.h"

// The text names both paths; two long ones are shown cut at the buffer.
static void ReportCopyFailure(SetupRun &run) {
  FormatText(run.CopyFailureText, TEXT_BUFFER_SIZE, "%s to %s", run.SourcePath,
             run.DestinationPath);
  MessageBoxA(NULL, run.CopyFailureText, "Error Copying File:", MB_ICONERROR);
}

// A pair of paths that could not be composed whole is never copied: it
// counts as a failed copy.
bool InstallFile(SetupRun &run, const char *fileSuffix) {
  bool copied = ComposeInstallPaths(run, fileSuffix) &&
                CopyFileA(run.SourcePath, run.DestinationPath, FALSE) != 0;
  if (!copied) {
    ReportCopyFailure(run);
  }
  return copied;
}

bool InstallSaverFiles(SetupRun &run) {
  if (!InstallFile(run, ".scr")) {
    run.InstallOk = 0;
  }
  if (!InstallFile(run, ".dat")) {
    run.InstallOk = 0;
  }
  if (!InstallFile(run, "uninstall.exe")) {
    MessageBoxA(NULL, "This screen saver will not have an uninstall.",
                run.SaverName, MB_ICONINFORMATION);
    return false;
  }
  RegisterUninstall(run.SaverName, run.DestinationPath);
  return run.InstallOk != 0;
}
