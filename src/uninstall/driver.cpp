// The uninstaller's driver: one removal from the platform check to the
// closing message.
#include "uninstall.h"

// Asks whether to remove; false only when the user answered No. A name too
// long for the texts is shown cut short.
static bool ConfirmRemoval(const char *saverName) {
  char question[TEXT_BUFFER_SIZE];
  char caption[TEXT_BUFFER_SIZE];
  CopyText(question, sizeof question, "Do you want to remove ");
  AppendText(question, sizeof question, saverName);
  AppendText(question, sizeof question, "?");
  CopyText(caption, sizeof caption, saverName);
  AppendText(caption, sizeof caption, " Uninstall");
  return MessageBoxA(NULL, question, caption, MB_YESNO) != IDNO;
}

// Without the Windows folder nothing tells whether the files are there: the
// saver counts as installed, and the removal as failed.
static bool SaverInstalled(const RemovalRun &run) {
  if (!run.FolderUsable) {
    return true;
  }
  for (int file = 0; file < SAVER_FILES; ++file) {
    if (SaverFilePresent(run, file)) {
      return true;
    }
  }
  return UninstallKeyPresent(run);
}

static void ReportNotInstalled(const char *saverName) {
  char text[TEXT_BUFFER_SIZE];
  CopyText(text, sizeof text, saverName);
  AppendText(text, sizeof text, " is not installed.");
  MessageBoxA(NULL, text, saverName, MB_ICONINFORMATION);
}

static void ReportRemoval(const RemovalRun &run) {
  if (run.Failed) {
    MessageBoxA(NULL,
                "There were errors in this removal.  Parts of your screen "
                "saver may remain.",
                run.SaverName, MB_ICONWARNING);
  } else if (run.RestartNeeded) {
    MessageBoxA(NULL,
                "Successfully Removed!\n"
                "Restart Windows to complete the removal.",
                run.SaverName, MB_ICONINFORMATION);
  } else {
    MessageBoxA(NULL, "Successfully Removed!", run.SaverName,
                MB_ICONINFORMATION);
  }
}

// The selection goes first, while the screen saver's file is still there to
// tell its short form; the key goes last, so that a removal that fails on a
// file can still be started again from the list.
void RemoveSaver(RemovalRun &run) {
  if (!SaverInstalled(run)) {
    ReportNotInstalled(run.SaverName);
    return;
  }
  ClearSelection(run);
  for (int file = 0; file < SAVER_FILES; ++file) {
    RemoveSaverFile(run, file);
  }
  if (!run.FolderUsable) {
    run.Failed = true;
  }
  RemoveUninstallKey(run);
  ReportRemoval(run);
}

// The uninstaller in the Windows folder cannot delete its own file, so it
// hands the whole removal, question included, to its copy in a folder of
// its own; that copy, once done, leaves itself to the next restart.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int) {
  RemovalRun run;
  run.Platform = CheckPlatform();
  if (run.Platform == 0) {
    return 0;
  }
  run.SaverName[0] = '\0';  // a missing string 1 leaves an empty name
  LoadStringA(instance, IDS_SAVER_NAME, run.SaverName, TEXT_BUFFER_SIZE);
  run.RestartNeeded = false;
  run.Failed = false;
  FindSaverFiles(run);
  bool copy = OutliveOriginal(commandTail);
  if (!copy && IsInstalledUninstaller(run)) {
    StartRemovalCopy(run);
    return 0;
  }
  if (ConfirmRemoval(run.SaverName)) {
    RemoveSaver(run);
  }
  if (copy) {
    ScheduleOwnRemoval(run.Platform);
  }
  return 0;
}
