// The silent removal (/S): no question and no box, and every outcome in the
// exit code; the installed uninstaller's hand-over through a pipe, which
// its copy sends the removal's result back through before the original's
// own file goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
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

std::string CodeBytes(DWORD code) {
  std::string bytes(sizeof code, '\0');
  std::memcpy(&bytes[0], &code, sizeof code);
  return bytes;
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

class SilentOriginalTest : public UninstallRunTest {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    sim::SetModulePath(SaverFile(SAVER_UNINSTALLER));
  }
};

// It makes an inheritable pipe, starts its copy with the marker, its own
// handle, the pipe's write end and /S, lets go of that end, and ends with
// what the copy sends back; it removes nothing itself.
TEST_F(SilentOriginalTest, EndsWithTheCopysResult) {
  sim::SetCopyAnswer(CodeBytes(3010));
  EXPECT_EQ(3010, RunWith("/S"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_THAT(sim::TranscriptOf(sim::Operation::CreatePipe),
              ElementsAre("CreatePipe(inheritable, 0) = 1"));
  ASSERT_EQ(1u, sim::StartedProcesses().size());
  const sim::StartedProcess &copy = sim::StartedProcesses()[0];
  std::string folder = copy.currentFolder;
  EXPECT_EQ("\"" + folder + "\\Quillabyuninstall.exe\" *removal-copy* 40000 "
                "1004 /S",
            copy.commandLine);
  EXPECT_TRUE(copy.inheritHandles);
  EXPECT_EQ(3, SaverFilesLeft());
  EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
  EXPECT_EQ(0, sim::OpenFileCount());
  EXPECT_EQ(0, sim::OpenProcessHandleCount());
}

// A copy that dies before it answers breaks the pipe: parts may remain.
TEST_F(SilentOriginalTest, CopyThatDiesIsPartsRemaining) {
  EXPECT_EQ(1, RunWith("/S"));
  sim::Reset();
  SetUp();
  sim::SetCopyAnswer(std::string("\x01\x00", 2));
  EXPECT_EQ(1, RunWith("/S"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(0, sim::OpenFileCount());
}

// The copy that cannot be made or started: 4, no box, nothing removed, and
// the pipe let go of.
TEST_F(SilentOriginalTest, CopyNotStartedIsFour) {
  for (sim::Operation failing :
       {sim::Operation::CreatePipe, sim::Operation::CreateDirectoryA,
        sim::Operation::CopyFileA, sim::Operation::CreateProcessA}) {
    sim::Reset();
    SetUp();
    sim::FailAllCalls(failing);
    EXPECT_EQ(4, RunWith("/S")) << static_cast<int>(failing);
    EXPECT_THAT(sim::Boxes(), IsEmpty());
    EXPECT_EQ(3, SaverFilesLeft());
    EXPECT_EQ(0, sim::OpenFileCount());
    EXPECT_THAT(sim::StartedProcesses(), IsEmpty());
  }
}

// --- The silent copy ---------------------------------------------------------

class SilentCopyTest : public UninstallRunTest {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    sim::WriteFile(COPY, sim::Payload("uninstall.exe"));
    sim::SetModulePath(COPY);
  }

  static int RunCopy(const std::string &ending = " /S") {
    uintptr_t original = reinterpret_cast<uintptr_t>(sim::AddEndedProcess());
    uintptr_t pipe = sim::AddPipe();
    return RunWith("*removal-copy* " + HexOf(original) + " " + HexOf(pipe) +
               ending);
  }
};

// It removes all but the original's file, sends the result, lets go of the
// pipe, and only then waits for the original and deletes its file; last it
// schedules its own file and folder.
TEST_F(SilentCopyTest, SendsTheResultThenTakesTheOriginalsFile) {
  RunCopy();
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(CodeBytes(0), sim::PipeContents());
  EXPECT_THAT(
      sim::TranscriptOf(
          {sim::Operation::DeleteFileA, sim::Operation::RegDeleteKeyA,
           sim::Operation::WriteFile, sim::Operation::WaitForSingleObject,
           sim::Operation::MoveFileExA}),
      ElementsAre(
          R"(DeleteFileA("C:\WINDOWS\Quillaby.scr") = 1)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.dat") = 1)",
          R"(RegDeleteKeyA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby") = 0)",
          R"(WriteFile(file, "\0\0\0\0") = 1)",
          "WaitForSingleObject(ended process 0x40000, INFINITE) = 0x0",
          R"(DeleteFileA("C:\WINDOWS\Quillabyuninstall.exe") = 1)",
          "MoveFileExA(\"" + COPY + "\", NULL, 0x4) = 1",
          "MoveFileExA(\"" + COPY_FOLDER + "\", NULL, 0x4) = 1"));
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
  EXPECT_EQ(0, sim::OpenFileCount());
  EXPECT_EQ(0, sim::OpenProcessHandleCount());
}

TEST_F(SilentCopyTest, SendsEachOutcome) {
  sim::SetRunning(WINDOWS + "Quillaby.scr");
  RunCopy();
  EXPECT_EQ(CodeBytes(3010), sim::PipeContents());
  sim::Reset();
  SetUp();
  sim::WriteFile(WINDOWS + "Quillaby.dat", "other");
  RunCopy();
  EXPECT_EQ(CodeBytes(2), sim::PipeContents());
  EXPECT_TRUE(sim::FileExists(WINDOWS + "Quillaby.dat"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
}

// A tail that is not the silent hand-over's exactly is no hand-over: the
// copy asks and waits for no one.
TEST_F(SilentCopyTest, OtherEndingsAreNoHandOver) {
  for (const char *ending : {" /s", " /S x", " /Silent", ""}) {
    sim::Reset();
    SetUp();
    sim::AnswerNextBox(IDNO);
    RunCopy(ending);
    EXPECT_THAT(BoxSummaries(), ElementsAre(QUESTION_BOX)) << ending;
    EXPECT_EQ(0, sim::CallCount(sim::Operation::WaitForSingleObject))
        << ending;
    EXPECT_THAT(sim::PendingDeletions(), IsEmpty()) << ending;
  }
}

}  // namespace
}  // namespace uninstall_test
