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
  FormatText(question, sizeof question, "Do you want to remove %s?",
             saverName);
  FormatText(caption, sizeof caption, "%s Uninstall", saverName);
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
    AppendText(text, TEXT_BUFFER_SIZE, KEPT_LINE);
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

// The silent copy's side of the hand-over: its result to the original,
// which ends with it; then, once the original has ended, its file. A
// deletion of that file that fails after all is no longer in the code the
// caller got (it is scheduled for the restart, or reported, as always).
static void FinishHandOver(RemovalRun &run) {
  DWORD code = static_cast<DWORD>(ExitCodeOf(run));
  DWORD written;
  WriteFile(run.ResultPipe, &code, sizeof code, &written, NULL);
  CloseHandle(run.ResultPipe);
  if (WaitForSingleObject(run.Original, INFINITE) == WAIT_OBJECT_0) {
    RemoveSaverFile(run, SAVER_UNINSTALLER);
  }
  CloseHandle(run.Original);
}

static void ReportNotInstalled(const RemovalRun &run) {
  char text[TEXT_BUFFER_SIZE];
  FormatText(text, sizeof text, "%s is not installed.", run.SaverName);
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
  FormatText(text, sizeof text, "Successfully Removed!%s",
             run.RestartNeeded ? "\nRestart Windows to complete the removal."
                               : "");
  Close(run, text, MB_ICONINFORMATION);
}

// What is there is looked at before anything is touched, the key first
// for the install record that the files are judged by. The selection
// goes first, while the screen saver's file is still there to tell its
// short form; the key goes last, so that a removal that fails on a file can
// still be started again from the list. What has the saver's name but is
// not its own is named in a box and left, also where nothing of the saver
// is installed.
int RemoveSaver(RemovalRun &run) {
  SurveyUninstallKey(run);
  SurveySaverFiles(run);
  bool installed = SaverInstalled(run);
  bool handOver = run.ResultPipe != NULL;
  if (!installed && !AnythingFound(run)) {
    if (handOver) {
      FinishHandOver(run);
    }
    ReportNotInstalled(run);
    return EXIT_REMOVED;
  }
  if (installed) {
    ClearSelection(run);
  }
  for (int file = 0; file < SAVER_FILES; ++file) {
    if (!(handOver && file == SAVER_UNINSTALLER)) {
      RemoveSaverFile(run, file);
    }
  }
  if (!run.FolderUsable) {
    run.Failed = true;
  }
  RemoveUninstallKey(run);
  if (handOver) {
    FinishHandOver(run);
  }
  if (installed) {
    ReportRemoval(run);
  } else {
    ReportNotInstalled(run);
  }
  return ExitCodeOf(run);
}

// The original of a silent hand-over ends with the copy's result, which
// the pipe brings once the copy has removed all but this program's file. A
// pipe broken before that (the copy died) tells nothing of what it
// removed: parts may remain.
static int AwaitCopy(HANDLE result) {
  DWORD code = EXIT_PARTS_REMAIN;
  DWORD read = 0;
  if (!ReadFile(result, &code, sizeof code, &read, NULL) ||
      read != sizeof code) {
    code = EXIT_PARTS_REMAIN;
  }
  CloseHandle(result);
  return static_cast<int>(code);
}

// The uninstaller in the Windows folder cannot delete its own file, so it
// hands the whole removal, question included, to its copy in a folder of
// its own; that copy, once done, leaves itself to the next restart. Started
// with /S it asks nothing and shows no box, and its exit code is the
// removal's: as the original, once its copy has sent it.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int) {
  RemovalRun run;
  run.Silent = IsSilentRun(commandTail);
  run.Original = NULL;
  run.ResultPipe = NULL;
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
  char own[TEXT_BUFFER_SIZE];
  char folder[TEXT_BUFFER_SIZE];
  bool copy = OutliveOriginal(run, commandTail, own, folder);
  if (!copy && IsInstalledUninstaller(run)) {
    HANDLE result = NULL;
    bool started = StartRemovalCopy(run, run.Silent ? &result : NULL);
    if (!run.Silent) {
      return 0;
    }
    return started ? AwaitCopy(result) : EXIT_NOT_STARTED;
  }
  int code = EXIT_REMOVED;
  if (run.Silent || ConfirmRemoval(run.SaverName, &code)) {
    code = RemoveSaver(run);
  }
  if (copy) {
    ScheduleOwnRemoval(run.Platform, own, folder);
  }
  return run.Silent || code == EXIT_NOT_STARTED ? code : 0;
}
