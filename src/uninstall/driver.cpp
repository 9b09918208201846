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

// The closing message's line for what has the saver's name but is not its
// own, which the removal left where it was.
static const char KEPT_LINE[] =
    "\nFiles or entries of the same name that are not this screen saver's "
    "were left in place.";

// Without the Windows folder nothing tells whether the files are there: the
// saver counts as installed, and the removal as failed. What could not be
// read counts as the saver's, so that it is reported.
static bool SaverInstalled(const RemovalRun &run) {
  if (!run.FolderUsable) {
    return true;
  }
  for (int file = 0; file < SAVER_FILES; ++file) {
    if (run.Found[file] == FOUND_SAVERS ||
        run.Found[file] == FOUND_UNREADABLE) {
      return true;
    }
  }
  return run.KeyFound == FOUND_SAVERS || run.KeyFound == FOUND_UNREADABLE;
}

// Whether anything at all is there under the saver's name.
static bool AnythingFound(const RemovalRun &run) {
  for (int file = 0; file < SAVER_FILES; ++file) {
    if (run.Found[file] != FOUND_NONE) {
      return true;
    }
  }
  return run.KeyFound != FOUND_NONE;
}

// Shows `text`, with the line for what was left where the run kept
// something, under the saver's name.
static void Close(const RemovalRun &run, char *text, UINT style) {
  if (run.Kept) {
    AppendText(text, TEXT_BUFFER_SIZE, KEPT_LINE);
  }
  MessageBoxA(NULL, text, run.SaverName, style);
}

static void ReportNotInstalled(const RemovalRun &run) {
  char text[TEXT_BUFFER_SIZE];
  CopyText(text, sizeof text, run.SaverName);
  AppendText(text, sizeof text, " is not installed.");
  Close(run, text, MB_ICONINFORMATION);
}

static void ReportRemoval(const RemovalRun &run) {
  char text[TEXT_BUFFER_SIZE];
  if (run.Failed) {
    CopyText(text, sizeof text,
             "There were errors in this removal.  Parts of your screen "
             "saver may remain.");
    Close(run, text, MB_ICONWARNING);
    return;
  }
  CopyText(text, sizeof text, "Successfully Removed!");
  if (run.RestartNeeded) {
    AppendText(text, sizeof text,
               "\nRestart Windows to complete the removal.");
  }
  Close(run, text, MB_ICONINFORMATION);
}

// What is there is looked at before anything is touched. The selection
// goes first, while the screen saver's file is still there to tell its
// short form; the key goes last, so that a removal that fails on a file can
// still be started again from the list. What has the saver's name but is
// not its own is named in a box and left, also where nothing of the saver
// is installed.
void RemoveSaver(RemovalRun &run) {
  SurveySaverFiles(run);
  SurveyUninstallKey(run);
  bool installed = SaverInstalled(run);
  if (!installed && !AnythingFound(run)) {
    ReportNotInstalled(run);
    return;
  }
  if (installed) {
    ClearSelection(run);
  }
  for (int file = 0; file < SAVER_FILES; ++file) {
    RemoveSaverFile(run, file);
  }
  if (!run.FolderUsable) {
    run.Failed = true;
  }
  RemoveUninstallKey(run);
  if (installed) {
    ReportRemoval(run);
  } else {
    ReportNotInstalled(run);
  }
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
  run.Kept = false;
  FindSaverFiles(run);
  char own[TEXT_BUFFER_SIZE];
  char folder[TEXT_BUFFER_SIZE];
  bool copy = OutliveOriginal(run, commandTail, own, folder);
  if (!copy && IsInstalledUninstaller(run)) {
    StartRemovalCopy(run);
    return 0;
  }
  if (ConfirmRemoval(run.SaverName)) {
    RemoveSaver(run);
  }
  if (copy) {
    ScheduleOwnRemoval(run.Platform, own, folder);
  }
  return 0;
}
