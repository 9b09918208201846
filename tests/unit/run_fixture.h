// A fixture for whole runs of the setup program in the simulated Windows:
// a fresh machine before each test, WinMain called as the runtime start-up
// calls it, and short ways to read what the run showed.
#ifndef RUN_FIXTURE_H
#define RUN_FIXTURE_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup.h"
#include "sha256_of.h"
#include "sim.h"

class SetupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Reset();
  }

  // Runs the program once and expects the exit code that every run has.
  void RunSetup() {
    char noArguments[] = "";
    EXPECT_EQ(0, WinMain(sim::Module(), nullptr, noArguments, SW_SHOWDEFAULT));
  }

  // Lays out the saver's three files in `folder`: the payload whose
  // digests the program carries, so that every copy checks out.
  static void PutSaverFiles(const std::string &folder,
                            const std::string &name = "Quillaby") {
    for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
      sim::WriteFile(folder + name + suffix, sim::Payload(suffix));
    }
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

// The two closing messages, as summaries.
inline const std::string SUCCESS_BOX =
    "Quillaby|Successfully Installed!\nTo Activate this screen saver simply "
    "select it in display properties.|64";
inline const std::string FAILURE_BOX =
    "Quillaby|There were errors in this installation.  Your screen saver may "
    "not work properly.|48";
inline const std::string NO_UNINSTALL_BOX =
    "Quillaby|This screen saver will not have an uninstall.|64";

inline std::string CopyFailureBox(const std::string &source,
                                  const std::string &destination) {
  return "Error Copying File:|" + source + " to " + destination + "|16";
}

#endif
