// Every call of a removal failing on its own, one run each: whatever fails,
// the run ends with exit code 0 (4 where the question could not be shown,
// and nothing is removed), its boxes are unowned and within their
// buffers, and its closing message tells the truth about what is left.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "uninstall_fixture.h"

namespace uninstall_test {
namespace {

const std::string COPY =
    "C:\\WINDOWS\\Temp\\uninstall-0123456789ABCDEF\\Quillabyuninstall.exe";

// The short forms that the 95 family's WININIT.INI names the files by.
const char *const SHORT_PATHS[SAVER_FILES] = {"C:\\WINDOWS\\Quillaby.scr",
                                              "C:\\WINDOWS\\Quillaby.dat",
                                              "C:\\WINDOWS\\QUILLA~1.EXE"};

// Started by hand on each family; as the installed uninstaller on each;
// with the hand-over's tail from a removal folder on the NT family (an
// ordinary run there) and as the 95 family's copy.
enum class Road { RemovalNt, Removal95, Relaunch, Relaunch95, CopyNt, Copy95 };

struct RoadCase {
  const char *label;
  Road road;
};

// Every operation the simulated Windows knows.
const sim::Operation OPERATIONS[] = {
    sim::Operation::GetVersionExA,
    sim::Operation::LoadStringA,
    sim::Operation::MessageBoxA,
    sim::Operation::GetWindowsDirectoryA,
    sim::Operation::GetModuleHandleA,
    sim::Operation::GetProcAddress,
    sim::Operation::CopyFileA,
    sim::Operation::CreateFileA,
    sim::Operation::ReadFile,
    sim::Operation::SetFilePointer,
    sim::Operation::WriteFile,
    sim::Operation::ExpandEnvironmentStringsA,
    sim::Operation::CloseHandle,
    sim::Operation::SetFileAttributesA,
    sim::Operation::DeleteFileA,
    sim::Operation::RegOpenKeyExA,
    sim::Operation::RegCloseKey,
    sim::Operation::GetFileAttributesA,
    sim::Operation::GetShortPathNameA,
    sim::Operation::GetModuleFileNameA,
    sim::Operation::CreateDirectoryA,
    sim::Operation::RemoveDirectoryA,
    sim::Operation::OpenProcess,
    sim::Operation::CreateProcessA,
    sim::Operation::WaitForSingleObject,
    sim::Operation::MoveFileExA,
    sim::Operation::GetPrivateProfileStringA,
    sim::Operation::WritePrivateProfileStringA,
    sim::Operation::GetPrivateProfileSectionA,
    sim::Operation::WritePrivateProfileSectionA,
    sim::Operation::lstrcmpiA,
    sim::Operation::RegDeleteKeyA,
    sim::Operation::RegDeleteValueA,
    sim::Operation::RegQueryValueExA,
    sim::Operation::RegEnumKeyA,
    sim::Operation::SystemParametersInfoA,
    sim::Operation::GetExitCodeProcess,
    sim::Operation::Sleep,
};

class SingleFaultTest : public UninstallRunTest,
                        public ::testing::WithParamInterface<RoadCase> {
 protected:
  // The machine of the road: the saver installed and selected, and the
  // program started as the road has it.
  void Arrange() {
    sim::Reset();
    UninstallRunTest::SetUp();
    Road road = GetParam().road;
    bool on95 = road == Road::Removal95 || road == Road::Relaunch95 ||
                road == Road::Copy95;
    sim::SetPlatform(on95 ? VER_PLATFORM_WIN32_WINDOWS : VER_PLATFORM_WIN32_NT);
    sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", REG_SZ,
                  SaverFile(SAVER_SCREEN_SAVER) + '\0');
    sim::WriteFile(WINDOWS + "SYSTEM.INI",
                   "[boot]\r\nSCRNSAVE.EXE=" + SaverFile(SAVER_SCREEN_SAVER) +
                       "\r\n");
    sim::WriteFile(WINDOWS + "WININIT.INI", "[rename]\r\nNUL=C:\\OLD.TMP\r\n");
    if (road == Road::Relaunch || road == Road::Relaunch95) {
      sim::SetModulePath(SaverFile(SAVER_UNINSTALLER));
    } else if (road == Road::CopyNt || road == Road::Copy95) {
      sim::WriteFile(COPY, sim::Payload("uninstall.exe"));
      sim::SetModulePath(COPY);
    }
    if (road == Road::Copy95) {
      // What the original left for its copy: its own file alone.
      sim::RemoveFile(SaverFile(SAVER_SCREEN_SAVER));
      sim::RemoveFile(SaverFile(SAVER_DATA_FILE));
      sim::RemoveKey(SAVER_KEY);
    }
  }

  // The run's exit code.
  int Run() {
    Road road = GetParam().road;
    bool copy = road == Road::CopyNt || road == Road::Copy95;
    return ExitCodeOfRun(copy ? "*removal-copy* " +
                                    HexOf(reinterpret_cast<uintptr_t>(
                                        sim::AddEndedProcess()))
                              : "");
  }

  // Whether the 95 family's copy found its wait on the original failing,
  // which it exits 1 for.
  bool CopysWaitFailed() const {
    return GetParam().road == Road::Copy95 &&
           sim::CallCount(sim::Operation::WaitForSingleObject) == 1 &&
           sim::TranscriptOf(sim::Operation::WaitForSingleObject)[0].find(
               "= 0xFFFFFFFF") != std::string::npos;
  }
};

TEST_P(SingleFaultTest, EndsWellAndTellsTheTruth) {
  Arrange();
  EXPECT_EQ(0, Run());
  std::map<sim::Operation, int> counts;
  for (sim::Operation operation : OPERATIONS) {
    counts[operation] = sim::CallCount(operation);
  }
  // A fault that makes a text compare as different makes the key look
  // another program's: it is left, and the closing says so.
  const std::vector<std::string> closings = {
      REMOVED_BOX,      RESTART_BOX,       ERRORS_BOX, NOT_INSTALLED_BOX,
      REMOVED_KEPT_BOX, RESTART_BOX + "x", ERRORS_BOX + "x"};
  int runs = 0;
  for (const auto &count : counts) {
    for (int nth = 1; nth <= count.second; ++nth) {
      Arrange();
      sim::FailCall(count.first, nth);
      int code = Run();
      ++runs;
      std::string what = "operation " +
                         std::to_string(static_cast<int>(count.first)) +
                         " (in the order of sim::Operation), call " +
                         std::to_string(nth);
      std::vector<std::string> boxes = BoxSummaries();
      // Only the question that could not be shown ends a run otherwise.
      bool questionFailed =
          count.first == sim::Operation::MessageBoxA && !boxes.empty() &&
          sim::Boxes()[static_cast<size_t>(nth) - 1].caption ==
              "Quillaby Uninstall";
      EXPECT_EQ(questionFailed    ? EXIT_NOT_STARTED
                : CopysWaitFailed() ? 1
                                    : 0,
                code)
          << what;
      for (const sim::Box &box : sim::Boxes()) {
        EXPECT_EQ(nullptr, box.owner) << what;
        EXPECT_LE(box.text.size(), 255u) << what;
        EXPECT_LE(box.caption.size(), 255u) << what;
      }
      // Only the saver's files and the copy are ever deleted.
      for (const std::string &line :
           sim::TranscriptOf(sim::Operation::DeleteFileA)) {
        bool own = line.find("\"" + COPY + "\"") != std::string::npos ||
                   (line.find("\\Temp\\uninstall-") != std::string::npos &&
                    line.find("\\Quillabyuninstall.exe\"") != std::string::npos);
        for (int file = 0; file < SAVER_FILES; ++file) {
          own = own ||
                line.find("\"" + SaverFile(file) + "\"") != std::string::npos;
        }
        EXPECT_TRUE(own) << what << ": " << line;
      }
      EXPECT_TRUE(sim::KeyExists(LIST_KEY)) << what;
      // Once the installed uninstaller has taken its way out (made its
      // removal folder), its file is never left to the restart in the
      // Windows folder; nor by the 95 family's copy.
      Road road = GetParam().road;
      bool wayOut = (road == Road::Relaunch || road == Road::Relaunch95) &&
                    sim::CallCount(sim::Operation::CreateDirectoryA) > 0;
      bool copied = road == Road::Copy95 &&
                    sim::CallCount(sim::Operation::WaitForSingleObject) > 0;
      if (wayOut || road == Road::Copy95) {
        EXPECT_THAT(sim::PendingDeletions(),
                    ::testing::Not(::testing::Contains(
                        SaverFile(SAVER_UNINSTALLER))))
            << what;
        EXPECT_EQ(std::string::npos,
                  sim::ReadFile(WINDOWS + "WININIT.INI")
                      .find(std::string("NUL=") + SHORT_PATHS[SAVER_UNINSTALLER]))
            << what;
      }
      if (road == Road::Copy95) {
        // The copy shows nothing and deletes at most the original's file;
        // a copy that did not know itself as one is an ordinary run, which
        // asks first.
        if (copied) {
          EXPECT_THAT(boxes, ::testing::IsEmpty()) << what;
        } else if (!boxes.empty()) {
          EXPECT_NE(std::string::npos,
                    boxes.front().find("Uninstall|Do you want to remove "))
              << what;
        }
        EXPECT_LE(SaverFilesLeft(), 1) << what;
        continue;
      }
      // The 95 family's original leaves its own file to its copy.
      int ownLeft = wayOut && road == Road::Relaunch95 ? 1 : 0;
      if (boxes.empty()) {
        // The original, its copy started, or a version query that failed
        // and ended the run quietly: nothing removed.
        EXPECT_EQ(3, SaverFilesLeft()) << what;
        EXPECT_TRUE(sim::KeyExists(SAVER_KEY)) << what;
        continue;
      }
      if (count.first == sim::Operation::LoadStringA) {
        // No name: nothing of any saver is touched.
        EXPECT_EQ("| is not installed.|64", boxes.back()) << what;
        EXPECT_EQ(3, SaverFilesLeft()) << what;
        EXPECT_TRUE(sim::KeyExists(SAVER_KEY)) << what;
        continue;
      }
      if (count.first == sim::Operation::GetWindowsDirectoryA && nth == 1) {
        // A Windows folder the system cannot tell holds no file of the
        // saver for the program, as one too long for its buffer, and
        // nothing tells whose the key is: nothing goes.
        for (const std::string &line :
             sim::TranscriptOf(sim::Operation::DeleteFileA)) {
          EXPECT_NE(std::string::npos, line.find(COPY)) << what << ": " << line;
        }
        EXPECT_EQ(3, SaverFilesLeft()) << what;
        EXPECT_TRUE(sim::KeyExists(SAVER_KEY)) << what;
        continue;
      }
      const std::string &closing = boxes.back();
      if (closing.compare(0, 25, "Error Starting Uninstall:") == 0 ||
          closing == "Quillaby Uninstall|Do you want to remove Quillaby?|4") {
        // Not started, or the question not answered Yes: nothing removed.
        EXPECT_EQ(3, SaverFilesLeft()) << what;
        EXPECT_TRUE(sim::KeyExists(SAVER_KEY)) << what;
        continue;
      }
      EXPECT_THAT(closings, ::testing::Contains(closing)) << what;
      if (closing == REMOVED_BOX) {
        EXPECT_EQ(ownLeft, SaverFilesLeft()) << what;
        EXPECT_FALSE(sim::KeyExists(SAVER_KEY)) << what;
      } else if (closing == REMOVED_KEPT_BOX) {
        EXPECT_EQ(ownLeft, SaverFilesLeft()) << what;
        EXPECT_EQ(count.first, sim::Operation::lstrcmpiA) << what;
      } else if (closing == RESTART_BOX) {
        // Each file left waits for the restart.
        EXPECT_FALSE(sim::KeyExists(SAVER_KEY)) << what;
        EXPECT_GT(SaverFilesLeft(), 0) << what;
        bool on95 = GetParam().road == Road::Removal95 ||
                    GetParam().road == Road::Relaunch95;
        std::string wininit = sim::ReadFile(WINDOWS + "WININIT.INI");
        for (int file = 0; file < SAVER_FILES; ++file) {
          if (!sim::FileExists(SaverFile(file)) ||
              (ownLeft == 1 && file == SAVER_UNINSTALLER)) {
            continue;
          }
          if (on95) {
            EXPECT_NE(std::string::npos,
                      wininit.find("NUL=" + std::string(SHORT_PATHS[file])))
                << what << ": " << SaverFile(file);
          } else {
            EXPECT_THAT(sim::PendingDeletions(),
                        ::testing::Contains(SaverFile(file)))
                << what;
          }
        }
      }
    }
  }
  EXPECT_GT(runs, 10);
  EXPECT_EQ(0, sim::OpenKeyCount());
}

INSTANTIATE_TEST_SUITE_P(
    EveryRoad, SingleFaultTest,
    ::testing::Values(RoadCase{"RemovalNt", Road::RemovalNt},
                      RoadCase{"Removal95", Road::Removal95},
                      RoadCase{"Relaunch", Road::Relaunch},
                      RoadCase{"Relaunch95", Road::Relaunch95},
                      RoadCase{"CopyNt", Road::CopyNt},
                      RoadCase{"Copy95", Road::Copy95}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace
}  // namespace uninstall_test
