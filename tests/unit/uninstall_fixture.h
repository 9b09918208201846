// A fixture for whole runs of the saver's uninstaller in the simulated
// Windows: a fresh machine with the saver installed as setup.exe leaves it,
// WinMain called as the runtime start-up calls it, and short ways to read
// what the run showed and did.
#ifndef UNINSTALL_FIXTURE_H
#define UNINSTALL_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sim.h"
#include "uninstall.h"

namespace uninstall_test {

inline const std::string WINDOWS = "C:\\WINDOWS\\";
inline const std::string LIST_KEY =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline const std::string SAVER_KEY = LIST_KEY + "\\Quillaby";
inline const std::string DESKTOP_KEY =
    "HKEY_CURRENT_USER\\Control Panel\\Desktop";
inline const char *const SUFFIXES[SAVER_FILES] = {".scr", ".dat",
                                                  "uninstall.exe"};

// The boxes, as "caption|text|style".
inline const std::string QUESTION_BOX =
    "Quillaby Uninstall|Do you want to remove Quillaby?|4";
inline const std::string REMOVED_BOX = "Quillaby|Successfully Removed!|64";
inline const std::string RESTART_BOX =
    "Quillaby|Successfully Removed!\nRestart Windows to complete the "
    "removal.|64";
inline const std::string ERRORS_BOX =
    "Quillaby|There were errors in this removal.  Parts of your screen saver "
    "may remain.|48";
inline const std::string NOT_INSTALLED_BOX =
    "Quillaby|Quillaby is not installed.|64";

// The closing message's line for what was left as not the saver's, and the
// messages with it.
inline const std::string KEPT_LINE =
    "\nFiles or entries of the same name that are not this screen saver's "
    "were left in place.";
inline const std::string REMOVED_KEPT_BOX =
    "Quillaby|Successfully Removed!" + KEPT_LINE + "|64";
inline const std::string NOT_INSTALLED_KEPT_BOX =
    "Quillaby|Quillaby is not installed." + KEPT_LINE + "|64";

inline const std::string ERRORS_KEPT_BOX =
    "Quillaby|There were errors in this removal.  Parts of your screen saver "
    "may remain." + KEPT_LINE + "|48";

// A file of the saver's that changed since its install, left.
inline std::string ChangedFileBox(const std::string &path) {
  return "File Left in Place, Changed Since It Was Installed:|" + path +
         "|48";
}

// The saver's key, left with the installed uninstaller that is not the
// saver's: the box names the uninstaller to remove the saver with.
inline std::string KeyKeptWithBox(const std::string &uninstaller) {
  return "Registry Key Left in Place, Remove With:|" + uninstaller + "|48";
}

inline std::string KeptFileBox(const std::string &path) {
  return "File Left in Place, Not This Screen Saver's:|" + path + "|48";
}

inline const std::string KEPT_KEY_BOX =
    "Registry Key Left in Place, Another Program's:|HKEY_LOCAL_MACHINE\\"
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby|48";

inline std::string FileErrorBox(const std::string &path) {
  return "Error Removing File:|" + path + "|16";
}

inline std::string StartErrorBox(const std::string &path) {
  return "Error Starting Uninstall:|" + path + "|16";
}

// A handle's value as the uninstaller writes it on its copy's command line.
inline std::string HexOf(uintptr_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%lX", static_cast<unsigned long>(value));
  return text;
}

class UninstallRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
    InstallSaver();
    // Started by hand from the distribution folder: not the installed
    // uninstaller, so it removes the saver itself.
    sim::SetModulePath("A:\\Quillabyuninstall.exe");
    // The build's uninstaller: the installed one's bytes.
    sim::WriteFile("A:\\Quillabyuninstall.exe", sim::Payload("uninstall.exe"));
  }

  // Runs the program once with this command tail (what follows the
  // program's path) and expects the exit code that every run has.
  static void RunUninstall(const std::string &commandTail = "") {
    EXPECT_EQ(0, ExitCodeOfRun(commandTail));
  }

  // Runs the program once with this command tail and gives its exit code.
  static int ExitCodeOfRun(const std::string &commandTail = "") {
    std::vector<char> tail(commandTail.begin(), commandTail.end());
    tail.push_back('\0');
    return WinMain(sim::Module(), nullptr, tail.data(), SW_SHOWDEFAULT);
  }

  // What setup.exe leaves: the three files in the Windows folder (its path
  // with the trailing backslash) and the key with its two values.
  static void InstallSaver(const std::string &name = "Quillaby",
                           const std::string &windows = WINDOWS) {
    for (const char *suffix : SUFFIXES) {
      sim::WriteFile(windows + name + suffix, sim::Payload(suffix));
    }
    std::string key = LIST_KEY + "\\" + name;
    sim::SetValue(key, "DisplayName", REG_SZ, name + '\0');
    sim::SetValue(key, "UninstallString", REG_SZ,
                  windows + name + "uninstall.exe" + '\0');
  }

  static std::string SaverFile(int file, const std::string &windows = WINDOWS) {
    return windows + "Quillaby" + SUFFIXES[file];
  }

  static int SaverFilesLeft(const std::string &windows = WINDOWS) {
    int left = 0;
    for (int file = 0; file < SAVER_FILES; ++file) {
      left += sim::FileExists(SaverFile(file, windows)) ? 1 : 0;
    }
    return left;
  }

  // The boxes shown, each as "caption|text|style"; one with an owner
  // window (which no box of the program has) is marked "(owned) ".
  static std::vector<std::string> BoxSummaries() {
    std::vector<std::string> summaries;
    for (const sim::Box &box : sim::Boxes()) {
      summaries.push_back((box.owner == nullptr ? "" : "(owned) ") +
                          box.caption + "|" + box.text + "|" +
                          std::to_string(box.style));
    }
    return summaries;
  }
};

}  // namespace uninstall_test

#endif
