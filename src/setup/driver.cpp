// The setup driver: one run from the platform check to the closing message.
#include "setup.h"

// Asks whether to install; false only when the user answered No. A name too
// long for the texts is shown cut short.
static bool ConfirmInstall(const char *saverName) {
  char question[TEXT_BUFFER_SIZE];
  char caption[TEXT_BUFFER_SIZE];
  CopyText(question, sizeof question, "Do you want to install ");
  AppendText(question, sizeof question, saverName);
  AppendText(question, sizeof question, "?");
  CopyText(caption, sizeof caption, saverName);
  AppendText(caption, sizeof caption, " Setup");
  return MessageBoxA(NULL, question, caption, MB_YESNO) != IDNO;
}

void ReportOutcome(bool installed, const char *saverName) {
  if (installed) {
    MessageBoxA(NULL,
                "Successfully Installed!\n"
                "To Activate this screen saver simply select it in display "
                "properties.",
                saverName, MB_ICONINFORMATION);
  } else {
    MessageBoxA(NULL,
                "There were errors in this installation.  Your screen saver "
                "may not work properly.",
                saverName, MB_ICONWARNING);
  }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  SetupRun run;
  run.InstallOk = 1;
  if (!CheckPlatform()) {
    return 0;
  }
  run.SaverName[0] = '\0';  // a missing string 1 leaves an empty name
  LoadStringA(instance, IDS_SAVER_NAME, run.SaverName, TEXT_BUFFER_SIZE);
  if (!ConfirmInstall(run.SaverName)) {
    return 0;
  }
  FindInstallFolders(run);
  ReportOutcome(InstallSaverFiles(run), run.SaverName);
  return 0;
}
