// The silent removal (/S): no question and no box, and every outcome in the
// exit code, also for the installed uninstaller, which removes the saver
// itself and ends with the removal's own result.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <string>
#include <vector>

#include "uninstall_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace uninstall_test {
namespace {

const std::string TEMP = "C:\\WINDOWS\\Temp\\";
const std::string COPY_FOLDER = TEMP + "uninstall-0123456789ABCDEF";
const std::string COPY = COPY_FOLDER + "\\Quillabyuninstall.exe";

// Runs the program with this command tail; returns its exit code.
int RunWith(const std::string &commandTail) {
  std::vector<char> tail(commandTail.begin(), commandTail.end());
  tail.push_back('\0');
  return WinMain(sim::Module(), nullptr, tail.data(), SW_SHOWDEFAULT);
}

// --- Started by hand with /S -----------------------------------------------

struct SilentCase {
  const char *label;
  void (*arrange)();
  int code;
  int filesLeft;
  bool keyLeft;
};

class SilentTest : public UninstallRunTest,
                   public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentTest, ShowsNoBoxAndEndsWithTheCode) {
  GetParam().arrange();
  EXPECT_EQ(GetParam().code, RunWith("/S"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(GetParam().filesLeft, SaverFilesLeft());
  EXPECT_EQ(GetParam().keyLeft, sim::KeyExists(SAVER_KEY));
  EXPECT_EQ(0, sim::OpenFileCount());
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SilentTest,
    ::testing::Values(
        SilentCase{"Removed", [] {}, 0, 0, false},
        SilentCase{"NothingInstalled",
                   [] {
                     for (int file = 0; file < SAVER_FILES; ++file) {
                       sim::RemoveFile(WINDOWS + "Quillaby" + SUFFIXES[file]);
                     }
                     sim::RemoveKey(SAVER_KEY);
                   },
                   0, 0, false},
        SilentCase{"InUse",
                   [] { sim::SetRunning(WINDOWS + "Quillaby.scr"); }, 3010,
                   1, false},
        SilentCase{"AnothersDataFile",
                   [] { sim::WriteFile(WINDOWS + "Quillaby.dat", "other"); },
                   2, 1, false},
        SilentCase{"AnotherProgramsKey",
                   [] {
                     sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                   "C:\\Other\\remove.exe" +
                                       std::string(1, '\0'));
                   },
                   2, 0, true},
        // Parts remain outweighs what was kept and the restart.
        SilentCase{"PartsRemain",
                   [] {
                     sim::SetRunning(WINDOWS + "Quillaby.scr");
                     sim::WriteFile(WINDOWS + "Quillaby.dat", "other");
                     sim::FailAllCalls(sim::Operation::RegDeleteKeyA);
                   },
                   1, 2, true},
        SilentCase{"KeptOutweighsTheRestart",
                   [] {
                     sim::SetRunning(WINDOWS + "Quillaby.scr");
                     sim::WriteFile(WINDOWS + "Quillaby.dat", "other");
                   },
                   2, 2, false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// "/s" too; anything more or else is no silent run, and without it every
// run exits 0.
TEST_F(UninstallRunTest, OnlySlashSIsSilent) {
  EXPECT_EQ(0, RunWith("/s"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  for (const char *tail : {"/S x", "/Silent", "-S", "S"}) {
    sim::Reset();
    SetUp();
    sim::FailAllCalls(sim::Operation::RegDeleteKeyA);
    EXPECT_EQ(0, RunWith(tail)) << tail;
    EXPECT_EQ(QUESTION_BOX, BoxSummaries().front()) << tail;
  }
}

// A platform it does not run on: 3, and no box, not even Win32s's.
TEST_F(UninstallRunTest, SilentPlatformRefusalShowsNoBox) {
  for (DWORD platform : {static_cast<DWORD>(VER_PLATFORM_WIN32s),
                         static_cast<DWORD>(3)}) {
    sim::Reset();
    SetUp();
    sim::SetPlatform(platform);
    EXPECT_EQ(3, RunWith("/S")) << platform;
    EXPECT_THAT(sim::Boxes(), IsEmpty());
    EXPECT_EQ(3, SaverFilesLeft());
  }
}

// --- The installed uninstaller with /S -------------------------------------

struct OriginalCase {
  const char *label;
  void (*arrange)();
  int code;
  int filesLeft;  // of the three in the Windows folder, once every process
                  // has ended (the 95 family's copy deletes the last)
  bool keyLeft;
};

class SilentOriginalTest
    : public UninstallRunTest,
      public ::testing::WithParamInterface<std::tuple<DWORD, OriginalCase>> {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    sim::SetPlatform(std::get<0>(GetParam()));
    sim::SetModulePath(SaverFile(SAVER_UNINSTALLER));
  }
};

// The installed uninstaller ends only once the removal is done, and with
// its code: no pipe, no copy's answer to wait for. The NT family starts no
// process at all; the 95 family starts its copy, which only deletes the
// original's file once it has ended (run here after it, as the system
// would). Nothing of the saver in the Windows folder is left to a
// restart but a file the system would not delete.
TEST_P(SilentOriginalTest, EndsWithItsRemovalsCode) {
  const OriginalCase &c = std::get<1>(GetParam());
  c.arrange();
  EXPECT_EQ(c.code, RunWith("/S"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(0, sim::CallCount(sim::Operation::CreatePipe));
  EXPECT_EQ(0, sim::OpenFileCount());
  EXPECT_EQ(0, sim::OpenProcessHandleCount());
  bool on95 = std::get<0>(GetParam()) == VER_PLATFORM_WIN32_WINDOWS;
  if (on95) {
    ASSERT_EQ(1u, sim::StartedProcesses().size());
    const sim::StartedProcess copy = sim::StartedProcesses()[0];
    EXPECT_EQ("\"" + copy.application + "\" *removal-copy* 40000",
              copy.commandLine);
    sim::SetModulePath(copy.application);
    HANDLE ended = sim::AddEndedProcess();
    std::string tail =
        "*removal-copy* " + HexOf(reinterpret_cast<uintptr_t>(ended));
    EXPECT_EQ(0, RunWith(tail));
    EXPECT_THAT(sim::Boxes(), IsEmpty());
  } else {
    EXPECT_THAT(sim::StartedProcesses(), IsEmpty());
  }
  EXPECT_EQ(c.filesLeft, SaverFilesLeft());
  EXPECT_EQ(c.keyLeft, sim::KeyExists(SAVER_KEY));
  for (const std::string &pending : sim::PendingDeletions()) {
    EXPECT_NE(SaverFile(SAVER_UNINSTALLER), pending);
  }
  if (sim::FileExists(WINDOWS + "WININIT.INI")) {
    EXPECT_EQ(std::string::npos, sim::ReadFile(WINDOWS + "WININIT.INI")
                                     .find("NUL=C:\\WINDOWS\\QUILLA~1.EXE"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SilentOriginalTest,
    ::testing::Combine(
        ::testing::Values(static_cast<DWORD>(VER_PLATFORM_WIN32_NT),
                          static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS)),
        ::testing::Values(
            OriginalCase{"Removed", [] {}, 0, 0, false},
            OriginalCase{"ScreenSaverRunning",
                         [] { sim::SetRunning(WINDOWS + "Quillaby.scr"); },
                         3010, 1, false},
            OriginalCase{"OthersDataFile",
                         [] {
                           sim::WriteFile(WINDOWS + "Quillaby.dat", "other");
                         },
                         2, 1, false},
            // The key stays, and the uninstaller it names with it.
            OriginalCase{"KeyUndeletable",
                         [] {
                           sim::FailAllCalls(sim::Operation::RegDeleteKeyA);
                         },
                         1, 1, true})),
    [](const auto &caseInfo) {
      return std::string(std::get<0>(caseInfo.param) == VER_PLATFORM_WIN32_NT
                             ? "Nt"
                             : "Windows95") +
             std::get<1>(caseInfo.param).label;
    });

// The way out that cannot be made (the folder, on the 95 family the copy
// or its start): 4, no box, nothing removed, nothing started.
TEST_F(UninstallRunTest, WayOutNotMadeIsFour) {
  struct {
    DWORD platform;
    sim::Operation failing;
  } cases[] = {
      {VER_PLATFORM_WIN32_NT, sim::Operation::CreateDirectoryA},
      {VER_PLATFORM_WIN32_WINDOWS, sim::Operation::CreateDirectoryA},
      {VER_PLATFORM_WIN32_WINDOWS, sim::Operation::CopyFileA},
      {VER_PLATFORM_WIN32_WINDOWS, sim::Operation::CreateProcessA}};
  for (const auto &c : cases) {
    sim::Reset();
    SetUp();
    sim::SetPlatform(c.platform);
    sim::SetModulePath(SaverFile(SAVER_UNINSTALLER));
    sim::FailAllCalls(c.failing);
    EXPECT_EQ(4, RunWith("/S")) << static_cast<int>(c.failing);
    EXPECT_THAT(sim::Boxes(), IsEmpty());
    EXPECT_EQ(3, SaverFilesLeft());
    EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
    EXPECT_EQ(0, sim::OpenFileCount());
    EXPECT_THAT(sim::StartedProcesses(), IsEmpty());
  }
}

// A tail that is not /S alone ("-S", "/S /S", "/Sfoo") is an asked run:
// the installed uninstaller itself asks, and ends only once the question
// is answered and the removal done (exit 0 then, as every asked run); No
// changes nothing. No process is started to ask in its place.
TEST_F(UninstallRunTest, OtherTailsAskInTheStartedProgram) {
  for (DWORD platform : {static_cast<DWORD>(VER_PLATFORM_WIN32_NT),
                         static_cast<DWORD>(VER_PLATFORM_WIN32_WINDOWS)}) {
    for (const char *tail : {"-S", "/S /S", "/Sfoo"}) {
      for (int answer : {IDYES, IDNO}) {
        sim::Reset();
        SetUp();
        sim::SetPlatform(platform);
        sim::SetModulePath(SaverFile(SAVER_UNINSTALLER));
        sim::AnswerNextBox(answer);
        EXPECT_EQ(0, RunWith(tail)) << tail;
        std::vector<std::string> boxes = BoxSummaries();
        ASSERT_FALSE(boxes.empty()) << tail;
        EXPECT_EQ(QUESTION_BOX, boxes.front()) << tail;
        bool on95 = platform == VER_PLATFORM_WIN32_WINDOWS;
        // Answered Yes, all is removed before the run ends; on the 95
        // family its own file is left to the copy it started.
        int left = answer == IDNO ? 3 : on95 ? 1 : 0;
        EXPECT_EQ(left, SaverFilesLeft()) << tail;
        EXPECT_EQ(answer == IDNO, sim::KeyExists(SAVER_KEY)) << tail;
        EXPECT_EQ(answer == IDYES ? REMOVED_BOX : QUESTION_BOX, boxes.back())
            << tail;
        EXPECT_EQ(answer == IDYES && on95 ? 1u : 0u,
                  sim::StartedProcesses().size())
            << tail;
      }
    }
  }
}

}  // namespace
}  // namespace uninstall_test
