// The setup driver: one run from the platform check to the closing message.
#include "setup.h"

int ShowBox(const SetupRun &run, const char *text, const char *caption,
            UINT style) {
  return run.Silent ? IDOK : MessageBoxA(NULL, text, caption, style);
}

// Asks whether to install; false only when the user answered No (an
// unattended run does not ask). A name too long for the texts is shown cut
// short.
static bool ConfirmInstall(const SetupRun &run) {
  char question[TEXT_BUFFER_SIZE];
  char caption[TEXT_BUFFER_SIZE];
  FormatText(question, sizeof question,
             OwnText(TEXT_SETUP_QUESTION, "Do you want to install %s?"),
             run.SaverName);
  FormatText(caption, sizeof caption,
             OwnText(TEXT_SETUP_CAPTION, "%s Setup"), run.SaverName);
  return ShowBox(run, question, caption, MB_YESNO) != IDNO;
}

void ReportOutcome(const SetupRun &run, bool installed) {
  ShowBox(run,
          OwnText(TEXT_INSTALL_FAILED - installed,  // TEXT_INSTALLED if so
                  installed ? "Successfully Installed!\n"
                              "To Activate this screen saver simply select "
                              "it in display properties."
                            : "There were errors in this installation.  "
                              "Your screen saver may not work properly."),
          run.SaverName, installed ? MB_ICONINFORMATION : MB_ICONWARNING);
}

// Without /S every road exits 0, as it always has; with it, the outcome is
// the exit code, and no box is shown. The switch is read from the command
// tail that the start-up hands over, so that the run's own calls of the
// system stay those of an interactive run.
//
// The run lies in uninitialised data, as the copy stage's read buffer does,
// not on the stack: at its fixed address each of its fields is reached with
// a 4-byte address alone, where across WinMain's frame of some 2 KiB it
// took a 4-byte offset and an index byte from the stack pointer (with GCC
// 80 bytes less code, InstallSaverFiles inlined). Named into .bss, since
// mingw-w64's compiler gives each datum a section of initialised data,
// zeros and all. Each run writes every field before it reads it, so a
// second run in one process (as the tests make) starts as the first did.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandTail, int) {
  static SetupRun run __attribute__((section(".bss")));
  run.InstallOk = 1;
  run.Silent = IsSilentRun(commandTail);
  if (!CheckPlatform(run.Silent)) {
    return run.Silent ? EXIT_PLATFORM_REFUSED : 0;
  }
  run.SaverName[0] = '\0';  // a missing string 1 leaves an empty name
  LoadStringA(instance, IDS_SAVER_NAME, run.SaverName, TEXT_BUFFER_SIZE);
  if (!ConfirmInstall(run)) {
    return 0;
  }
  FindInstallFolders(run);
  int outcome = InstallSaverFiles(run);
  // The closing message follows the files and the entry itself; a failed
  // added value shows only in the exit code. Registered is read only where
  // the registration ran: without the uninstaller, InstallOk is 0.
  ReportOutcome(run, run.InstallOk != 0 && run.Registered);
  return run.Silent ? outcome : 0;
}
