// The uninstaller's driver: one removal from the platform check to the
// closing message.
#include "uninstall.h"

// Asks whether to remove; true only when the user answered Yes. A box that
// could not be shown (0; -1 where there is no desktop to show it on) asks
// nothing: nothing is removed, and `code` says that the removal could not
// start. A name too long for the texts is shown cut short.
static bool ConfirmRemoval(const char *saverName, int *code) {
  char question[TEXT_BUFFER_SIZE];
  char caption[TEXT_BUFFER_SIZE];
  FormatText(question, sizeof question,
             OwnText(TEXT_REMOVAL_QUESTION, "Do you want to remove %s?"),
             saverName);
  FormatText(caption, sizeof caption,
             OwnText(TEXT_UNINSTALL_CAPTION, "%s Uninstall"), saverName);
  int answer = MessageBoxA(NULL, question, caption, MB_YESNO);
  if (answer != IDYES && answer != IDNO) {
    *code = EXIT_NOT_STARTED;
  }
  return answer == IDYES;
}

// The closing message's line for what has the saver's name but is not its
// own, which the removal left where it was.
static const char KEPT_LINE[] =
    "\nFiles or entries of the same name that are not this screen saver's "
    "were left in place.";

// Without the Windows folder nothing tells whether the files are there: the
// saver counts as installed, and the removal as failed. What could not be
// read counts as the saver's, so that it is reported, and so does a file of
// the saver's that changed since its install.
static bool SaverInstalled(const RemovalRun &run) {
  if (!run.FolderUsable) {
    return true;
  }
  for (int file = 0; file < SAVER_FILES; ++file) {
    if (run.Found[file] == FOUND_SAVERS ||
        run.Found[file] >= FOUND_UNREADABLE) {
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

void ShowBox(const RemovalRun &run, const char *text, const char *caption,
             UINT style) {
  if (!run.Silent) {
    MessageBoxA(NULL, text, caption, style);
  }
}

// Shows `text`, with the line for what was left where the run kept
// something, under the saver's name.
static void Close(const RemovalRun &run, char *text, UINT style) {
  if (run.Kept) {
    AppendText(text, TEXT_BUFFER_SIZE, OwnText(TEXT_KEPT_LINE, KEPT_LINE));
  }
  ShowBox(run, text, run.SaverName, style);
}

// The silent run's exit code for what the removal did. Out of line: both
// of its callers need it.
static __attribute__((noinline)) int ExitCodeOf(const RemovalRun &run) {
  return run.Failed          ? EXIT_PARTS_REMAIN
         : run.KeptChanged   ? EXIT_KEPT_CHANGED
         : run.Kept          ? EXIT_KEPT_OTHERS
         : run.RestartNeeded ? EXIT_RESTART
                             : EXIT_REMOVED;
}

static void ReportNotInstalled(const RemovalRun &run) {
  char text[TEXT_BUFFER_SIZE];
  FormatText(text, sizeof text,
             OwnText(TEXT_NOT_INSTALLED, "%s is not installed."),
             run.SaverName);
  Close(run, text, MB_ICONINFORMATION);
}

static void ReportRemoval(const RemovalRun &run) {
  char text[TEXT_BUFFER_SIZE];
  if (run.Failed) {
    CopyText(text, sizeof text,
             OwnText(TEXT_REMOVAL_FAILED,
                     "There were errors in this removal.  Parts of your "
                     "screen saver may remain."));
    Close(run, text, MB_ICONWARNING);
    return;
  }
  FormatText(text, sizeof text,
             OwnText(TEXT_REMOVED, "Successfully Removed!%s"),
             run.RestartNeeded
                 ? OwnText(TEXT_RESTART_LINE,
                           "\nRestart Windows to complete the removal.")
                 : "");
  Close(run, text, MB_ICONINFORMATION);
}

// What is there is looked at before anything is touched, the key first
// for the install record that the files are judged by. The selection
// goes first, while the screen saver's file is still there to tell its
// short form; the key goes last, so that a removal that fails on a file can
// still be started again from the list. What has the saver's name but is
// not its own is named in a box and left, also where nothing of the saver
// is installed. The installed uninstaller's way out is made ready before
// anything is removed, and its own file goes after the key.
int RemoveSaver(RemovalRun &run) {
  SurveyUninstallKey(run);
  SurveySaverFiles(run);
  bool installed = SaverInstalled(run);
  if (!installed && !AnythingFound(run)) {
    ReportNotInstalled(run);
    return EXIT_REMOVED;
  }
  bool self = run.Self && run.Found[SAVER_UNINSTALLER] == FOUND_SAVERS;
  if (self && !PrepareWayOut(run)) {
    return EXIT_NOT_STARTED;
  }
  if (installed) {
    ClearSelection(run);
  }
  for (int file = 0; file < SAVER_FILES; ++file) {
    if (!(self && file == SAVER_UNINSTALLER)) {
      RemoveSaverFile(run, file);
    }
  }
  if (!run.FolderUsable) {
    run.Failed = true;
  }
  RemoveUninstallKey(run);
  if (self) {
    LeaveWindowsFolder(run);
  }
  if (installed) {
    ReportRemoval(run);
  } else {
    ReportNotInstalled(run);
  }
  return ExitCodeOf(run);
}

// The uninstaller in the Windows folder cannot delete its own file while
// it runs: it removes the saver itself, question and boxes included, and
// takes its own file out of the Windows folder last (relaunch.cpp), so that
// the program that was started ends only when the removal is done, with its
// result. Started with /S it asks nothing and shows no box, and its exit
// code is the removal's. The 95 family's copy, which deletes that file once
// the uninstaller has ended, does only that.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int) {
  RemovalRun run;
  run.Silent = IsSilentRun(commandTail);
  run.Platform = CheckPlatform(run.Silent);
  if (run.Platform == 0) {
    return run.Silent ? EXIT_PLATFORM : 0;
  }
  run.SaverName[0] = '\0';  // a missing string 1 leaves an empty name
  LoadStringA(instance, IDS_SAVER_NAME, run.SaverName, TEXT_BUFFER_SIZE);
  run.RestartNeeded = false;
  run.Failed = false;
  run.Kept = false;
  FindSaverFiles(run);
  int finished = FinishOriginalsRemoval(run, commandTail);
  if (finished != NOT_A_HAND_OVER) {
    return finished;
  }
  run.Self = IsInstalledUninstaller(run);
  // An interactive run exits 0 but where its question could not be asked.
  int code = EXIT_REMOVED;
  if (!run.Silent && !ConfirmRemoval(run.SaverName, &code)) {
    return code;
  }
  code = RemoveSaver(run);
  return run.Silent ? code : 0;
}
