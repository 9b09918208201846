// The copy stage: three copies, each failure reported, the registration
// only once the uninstaller arrived, and the closing message they decide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const char UNINSTALL_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char SAVER_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby";

// The whole road of a successful run, call by call.
TEST_F(SetupRunTest, FullRunMakesExactlyTheseCalls) {
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_THAT(
      sim::Transcript(),
      ElementsAre(
          "GetVersionExA(148) = 1", "LoadStringA(setup, 1, 256) = 8",
          R"(MessageBoxA(NULL, "Do you want to install Quillaby?", "Quillaby Setup", 0x4) = 6)",
          R"(GetCommandLineA() = "A:\SETUP.EXE")",
          "GetWindowsDirectoryA(256) = 10",
          R"(CopyFileA("A:\Quillaby.scr", "C:\WINDOWS\Quillaby.scr", 0) = 1)",
          R"(CopyFileA("A:\Quillaby.dat", "C:\WINDOWS\Quillaby.dat", 0) = 1)",
          R"(CopyFileA("A:\Quillabyuninstall.exe", "C:\WINDOWS\Quillabyuninstall.exe", 0) = 1)",
          R"(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE, "Microsoft", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft, "Windows", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows, "CurrentVersion", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, "Uninstall", 0, 0x20019) = 0)",
          R"(RegCreateKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby", 0, "String", 0x0, 0xF003F, NULL) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "DisplayName", 0, 1, "Quillaby\0", 9) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "UninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 0)",
          R"(MessageBoxA(NULL, "Successfully Installed!\nTo Activate this screen saver simply select it in display properties.", "Quillaby", 0x40) = 1)"));
  for (const char *name :
       {"Quillaby.scr", "Quillaby.dat", "Quillabyuninstall.exe"}) {
    EXPECT_EQ(sim::ReadFile(std::string("A:\\") + name),
              sim::ReadFile(std::string("C:\\WINDOWS\\") + name));
  }
}

// Which of the three copies fail, as a bit each: 1 the screen saver, 2 the
// data file, 4 the uninstaller.
class CopyFailureTest : public SetupRunTest,
                        public ::testing::WithParamInterface<int> {};

TEST_P(CopyFailureTest, EachFailureIsReportedAndDecidesTheOutcome) {
  int failing = GetParam();
  PutSaverFiles("A:\\");
  const char *suffixes[] = {".scr", ".dat", "uninstall.exe"};
  std::vector<std::string> expected = {
      "Quillaby Setup|Do you want to install Quillaby?|4"};
  for (int copy = 0; copy < 3; ++copy) {
    if (failing & (1 << copy)) {
      sim::FailCall(sim::Operation::CopyFileA, copy + 1);
      std::string file = std::string("Quillaby") + suffixes[copy];
      expected.push_back(CopyFailureBox("A:\\" + file, "C:\\WINDOWS\\" + file));
    }
  }
  bool uninstallerCopied = (failing & 4) == 0;
  if (!uninstallerCopied) {
    expected.push_back(NO_UNINSTALL_BOX);
  }
  expected.push_back(failing == 0 ? SUCCESS_BOX : FAILURE_BOX);

  RunSetup();

  EXPECT_THAT(BoxSummaries(), ElementsAreArray(expected));
  EXPECT_EQ(3, sim::CallCount(sim::Operation::CopyFileA));
  EXPECT_EQ(uninstallerCopied ? 5 : 0,
            sim::CallCount(sim::Operation::RegOpenKeyExA));
  EXPECT_EQ(uninstallerCopied, sim::KeyExists(SAVER_KEY));
}

INSTANTIATE_TEST_SUITE_P(EveryCombination, CopyFailureTest,
                         ::testing::Range(0, 8));

TEST_F(SetupRunTest, NoSaverFilesGiveFourBoxesBeforeTheClosingOne) {
  RunSetup();
  EXPECT_THAT(
      BoxSummaries(),
      ElementsAre(
          "Quillaby Setup|Do you want to install Quillaby?|4",
          CopyFailureBox(R"(A:\Quillaby.scr)", R"(C:\WINDOWS\Quillaby.scr)"),
          CopyFailureBox(R"(A:\Quillaby.dat)", R"(C:\WINDOWS\Quillaby.dat)"),
          CopyFailureBox(R"(A:\Quillabyuninstall.exe)",
                         R"(C:\WINDOWS\Quillabyuninstall.exe)"),
          NO_UNINSTALL_BOX, FAILURE_BOX));
  EXPECT_THAT(sim::SubkeyNames(UNINSTALL_KEY), ::testing::IsEmpty());
}

// A file that cannot be replaced is reported and left as it was; a copy
// made before a failure is not undone.
TEST_F(SetupRunTest, ReadOnlyDestinationIsReportedAndKept) {
  PutSaverFiles("A:\\");
  sim::WriteFile("C:\\WINDOWS\\Quillaby.dat", "old data");
  sim::SetReadOnly("C:\\WINDOWS\\Quillaby.dat", true);
  RunSetup();
  EXPECT_EQ("old data", sim::ReadFile("C:\\WINDOWS\\Quillaby.dat"));
  EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                          CopyFailureBox(R"(A:\Quillaby.dat)",
                                         R"(C:\WINDOWS\Quillaby.dat)"),
                          FAILURE_BOX));
  EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
}

// The failure text is made with a fixed format: signs in the name are shown
// as they are, never read as a format.
TEST_F(SetupRunTest, PercentSignsInTheNameAreShownLiterally) {
  sim::SetString(IDS_SAVER_NAME, "100% %s%n Saver");
  RunSetup();
  ASSERT_GE(sim::Boxes().size(), 2u);
  EXPECT_EQ(R"(A:\100% %s%n Saver.scr to C:\WINDOWS\100% %s%n Saver.scr)",
            sim::Boxes()[1].text);
}

TEST_F(SetupRunTest, SecondRunReplacesTheFilesAndTheValues) {
  PutSaverFiles("A:\\");
  RunSetup();
  sim::WriteFile("A:\\Quillaby.scr", "newer screen saver");
  sim::SetWindowsFolder("C:\\WINNT");
  sim::WriteFile("C:\\WINNT\\Quillaby.scr", "older screen saver");
  sim::AnswerNextBox(IDYES);
  RunSetup();
  EXPECT_EQ("newer screen saver", sim::ReadFile("C:\\WINNT\\Quillaby.scr"));
  EXPECT_THAT(sim::SubkeyNames(UNINSTALL_KEY), ElementsAre("Quillaby"));
  std::optional<sim::Value> command =
      sim::QueryValue(SAVER_KEY, "UninstallString");
  ASSERT_TRUE(command);
  EXPECT_EQ(std::string("C:\\WINNT\\Quillabyuninstall.exe") + '\0',
            command->data);
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

}  // namespace
