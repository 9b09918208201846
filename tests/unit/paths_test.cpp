// The install paths: the program's folder from the head of the command line,
// the Windows folder, and the paths composed from them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "run_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

struct CommandLineCase {
  const char *label;
  std::string commandLine;
  std::string sourceFolder;  // as it heads each source path
};

class CommandLineTest : public SetupRunTest,
                        public ::testing::WithParamInterface<CommandLineCase> {
};

TEST_P(CommandLineTest, SourceFolderComesFromTheProgramPath) {
  sim::SetCurrentFolder("D:\\Current");
  sim::SetCommandLine(GetParam().commandLine);
  RunSetup();
  const std::string &folder = GetParam().sourceFolder;
  EXPECT_THAT(
      sim::TranscriptOf(sim::Operation::CopyFileA),
      ElementsAre("CopyFileA(\"" + folder +
                      "Quillaby.scr\", \"C:\\WINDOWS\\Quillaby.scr\", 0) = 0",
                  "CopyFileA(\"" + folder +
                      "Quillaby.dat\", \"C:\\WINDOWS\\Quillaby.dat\", 0) = 0",
                  "CopyFileA(\"" + folder +
                      "Quillabyuninstall.exe\", "
                      "\"C:\\WINDOWS\\Quillabyuninstall.exe\", 0) = 0"));
}

INSTANTIATE_TEST_SUITE_P(
    HeadOfTheCommandLine, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"QuotedWithSpacesAndArgument",
                        R"("C:\Program Files\Saver Disk\setup.exe" /x)",
                        R"(C:\Program Files\Saver Disk\)"},
        CommandLineCase{"UnquotedWithArgument", R"(C:\SETUP\SETUP.EXE /x)",
                        R"(C:\SETUP\)"},
        CommandLineCase{"UnquotedCutAtItsSpace", R"(C:\My Disk\setup.exe)",
                        R"(C:\)"},
        CommandLineCase{"Relative", R"(.\setup.exe)", R"(.\)"},
        CommandLineCase{"BareName", "setup.exe", ""},
        CommandLineCase{"BareNameWithArgument", R"(setup.exe C:\x\y)", ""},
        // The transcript shows the tab escaped, as \t.
        CommandLineCase{"TabDoesNotEndThePath", "C:\\A\\setup.exe\tC:\\B\\x",
                        "C:\\A\\setup.exe\\tC:\\B\\"},
        CommandLineCase{"QuotedWithoutClosingQuote",
                        R"("C:\Saver Disk\setup.exe /s \x)",
                        R"(C:\Saver Disk\setup.exe /s \)"},
        // Forward slashes, as some launchers write paths, are separators
        // too, alone or mixed with backslashes.
        CommandLineCase{"ForwardSlashes", "C:/dl/setup.exe", "C:/dl/"},
        CommandLineCase{"QuotedForwardSlashes", R"("C:/Saver Disk/setup.exe")",
                        "C:/Saver Disk/"},
        CommandLineCase{"MixedSlashes", R"(C:\dl/disk\setup.exe)",
                        R"(C:\dl/disk\)"},
        CommandLineCase{"ForwardSlashAfterTheLastBackslash",
                        R"(C:\dl\disk/setup.exe)", R"(C:\dl\disk/)"},
        CommandLineCase{"QuotedEmpty", R"("" C:\x\y)", ""},
        CommandLineCase{"Empty", "", ""}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(SetupRunTest, RelativeSourceFolderIsLookedUpFromTheCurrentFolder) {
  sim::SetCurrentFolder("D:\\Disk");
  PutSaverFiles("D:\\Disk\\");
  sim::SetCommandLine(R"(.\setup.exe)");
  RunSetup();
  // The saver's files are in D:\Disk alone.
  EXPECT_EQ(sim::Payload(".scr"), sim::ReadFile("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

// Started as C:/dl/setup.exe, the files come from C:\dl and install.
TEST_F(SetupRunTest, ForwardSlashPathFindsTheFilesBesideTheProgram) {
  sim::AddFolder("C:\\dl");
  PutSaverFiles("C:\\dl\\");
  sim::SetCommandLine("C:/dl/setup.exe");
  RunSetup();
  EXPECT_EQ(sim::Payload(".scr"), sim::ReadFile("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

TEST_F(SetupRunTest, WindowsFolderAtADriveRootGivesTwoBackslashes) {
  sim::SetWindowsFolder("C:\\");
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_THAT(
      sim::TranscriptOf(sim::Operation::CopyFileA),
      ElementsAre(
          R"(CopyFileA("A:\Quillaby.scr", "C:\\Quillaby.scr", 0) = 1)",
          R"(CopyFileA("A:\Quillaby.dat", "C:\\Quillaby.dat", 0) = 1)",
          R"(CopyFileA("A:\Quillabyuninstall.exe", "C:\\Quillabyuninstall.exe", 0) = 1)"));
  std::optional<sim::Value> command = sim::QueryValue(
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby",
      "UninstallString");
  ASSERT_TRUE(command);
  EXPECT_EQ(std::string(R"(C:\\Quillabyuninstall.exe)") + '\0', command->data);
}

TEST_F(SetupRunTest, FolderAndPathsAreFetchedOnceAfterTheAnswer) {
  PutSaverFiles("A:\\");
  RunSetup();
  std::vector<std::string> transcript = sim::Transcript();
  ASSERT_GE(transcript.size(), 6u);
  EXPECT_EQ("MessageBoxA(", transcript[2].substr(0, 12));
  EXPECT_EQ("GetCommandLineA() = \"A:\\SETUP.EXE\"", transcript[3]);
  EXPECT_EQ("GetWindowsDirectoryA(256) = 10", transcript[4]);
  EXPECT_EQ(1, sim::CallCount(sim::Operation::GetCommandLineA));
  EXPECT_EQ(1, sim::CallCount(sim::Operation::GetWindowsDirectoryA));
}

// A folder that the program cannot hold whole, or that the system cannot
// deliver, would give paths naming other files: nothing is copied, every
// file is reported as failed, and the run still closes.
struct UnusableFolderCase {
  const char *label;
  std::string commandLine;
  std::string windowsFolder;
  bool failWindowsQuery;
  std::vector<std::string> failureTexts;  // of the three copy failure boxes
};

// A source folder cut at the buffer gives the same 255 bytes for every
// source path; the destination is shown whole after it.
const std::string CUT_SOURCE_FOLDER = "A:\\" + std::string(252, 'd');
const std::vector<std::string> CUT_SOURCE_TEXTS = {
    CUT_SOURCE_FOLDER + R"( to C:\WINDOWS\Quillaby.scr)",
    CUT_SOURCE_FOLDER + R"( to C:\WINDOWS\Quillaby.dat)",
    CUT_SOURCE_FOLDER + R"( to C:\WINDOWS\Quillabyuninstall.exe)"};
// A Windows folder the system did not deliver is an empty text.
const std::vector<std::string> NO_WINDOWS_FOLDER_TEXTS = {
    R"(A:\Quillaby.scr to \Quillaby.scr)", R"(A:\Quillaby.dat to \Quillaby.dat)",
    R"(A:\Quillabyuninstall.exe to \Quillabyuninstall.exe)"};

// The Windows folder the system holds, and whether its query fails.
void SetWindowsFolderQuery(const std::string &folder, bool queryFails) {
  sim::SetWindowsFolder(folder);
  if (queryFails) {
    sim::FailCall(sim::Operation::GetWindowsDirectoryA, 1);
  }
}

class UnusableFolderTest
    : public SetupRunTest,
      public ::testing::WithParamInterface<UnusableFolderCase> {};

TEST_P(UnusableFolderTest, NothingIsCopiedAndEveryFileIsReported) {
  const UnusableFolderCase &param = GetParam();
  sim::SetCommandLine(param.commandLine);
  SetWindowsFolderQuery(param.windowsFolder, param.failWindowsQuery);
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_THAT(sim::TranscriptOf(sim::Operation::CopyFileA), IsEmpty());
  const std::vector<std::string> &texts = param.failureTexts;
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                          "Error Copying File:|" + texts[0] + "|16",
                          "Error Copying File:|" + texts[1] + "|16",
                          "Error Copying File:|" + texts[2] + "|16",
                          NO_UNINSTALL_BOX, FAILURE_BOX));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::RegOpenKeyExA));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, UnusableFolderTest,
    ::testing::Values(
        UnusableFolderCase{"SourceFolderOf256Bytes",
                           "A:\\" + std::string(252, 'd') + "\\setup.exe",
                           "C:\\WINDOWS", false, CUT_SOURCE_TEXTS},
        UnusableFolderCase{"QuotedSourceFolderFarTooLong",
                           "\"A:\\" + std::string(600, 'd') + "\\setup.exe\"",
                           "C:\\WINDOWS", false, CUT_SOURCE_TEXTS},
        UnusableFolderCase{"WindowsFolderOf256Bytes", "A:\\SETUP.EXE",
                           "C:\\" + std::string(253, 'w'), false,
                           NO_WINDOWS_FOLDER_TEXTS},
        UnusableFolderCase{"WindowsFolderQueryFails", "A:\\SETUP.EXE",
                           "C:\\WINDOWS", true, NO_WINDOWS_FOLDER_TEXTS}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// A program path too long to hold does not matter while its folder fits.
TEST_F(SetupRunTest, LongProgramNameInAShortFolderIsFine) {
  sim::SetCommandLine("A:\\" + std::string(400, 's') + ".exe");
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

// Whatever the buffer held before, the Windows folder is the system's text,
// or empty where the system cannot deliver it whole (it then leaves the
// buffer as it was).
struct WindowsFolderCase {
  const char *label;
  std::string systemFolder;
  bool failQuery;
  bool usable;
  std::string folder;
};

class WindowsFolderTest
    : public SetupRunTest,
      public ::testing::WithParamInterface<WindowsFolderCase> {};

TEST_P(WindowsFolderTest, IsTheSystemsTextOrEmpty) {
  const WindowsFolderCase &param = GetParam();
  SetWindowsFolderQuery(param.systemFolder, param.failQuery);
  char folder[TEXT_BUFFER_SIZE];
  std::memset(folder, 'X', sizeof folder - 1);
  folder[sizeof folder - 1] = '\0';
  EXPECT_EQ(param.usable, GetWindowsFolder(folder));
  EXPECT_EQ(param.folder, std::string(folder));
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, WindowsFolderTest,
    ::testing::Values(
        WindowsFolderCase{"Fits", "C:\\WINDOWS", false, true, "C:\\WINDOWS"},
        WindowsFolderCase{"LongestThatFits", "C:\\" + std::string(252, 'w'),
                          false, true, "C:\\" + std::string(252, 'w')},
        WindowsFolderCase{"OneByteTooLong", "C:\\" + std::string(253, 'w'),
                          false, false, ""},
        WindowsFolderCase{"QueryFails", "C:\\WINDOWS", true, false, ""}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// 255 bytes is the longest path that fits: on either side, the data file's
// path just fits, the uninstaller's, 9 bytes longer, does not and is never
// tried. Its box shows the other path whole, and as much of the one that
// does not fit as its buffer held.
struct PathLimitCase {
  const char *label;
  std::string sourceFolder;
  std::string windowsFolder;
  std::string failureText;
};

class PathLimitTest : public SetupRunTest,
                      public ::testing::WithParamInterface<PathLimitCase> {};

TEST_P(PathLimitTest, OnlyTheFileWhosePathDoesNotFitFails) {
  const PathLimitCase &param = GetParam();
  sim::SetCommandLine(param.sourceFolder + "setup.exe");
  sim::SetWindowsFolder(param.windowsFolder);
  PutSaverFiles(param.sourceFolder);
  RunSetup();
  EXPECT_EQ(2, sim::CallCount(sim::Operation::CopyFileA));
  EXPECT_TRUE(sim::FileExists(param.windowsFolder + "\\Quillaby.dat"));
  // The three sources and two copies: nothing under a cut name.
  EXPECT_EQ(5u, sim::FileNames().size());
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                          "Error Copying File:|" + param.failureText + "|16",
                          NO_UNINSTALL_BOX, FAILURE_BOX));
}

const std::string LONG_SOURCE_FOLDER = "A:\\" + std::string(239, 'd') + "\\";
const std::string LONG_WINDOWS_FOLDER = "C:\\" + std::string(239, 'w');

INSTANTIATE_TEST_SUITE_P(
    EitherSide, PathLimitTest,
    ::testing::Values(
        PathLimitCase{"Source", LONG_SOURCE_FOLDER, "C:\\WINDOWS",
                      LONG_SOURCE_FOLDER +
                          "Quillabyunin to C:\\WINDOWS\\Quillabyuninstall.exe"},
        PathLimitCase{"Destination", "A:\\", LONG_WINDOWS_FOLDER,
                      "A:\\Quillabyuninstall.exe to " +
                          (LONG_WINDOWS_FOLDER + "\\Quillabyuninstall.exe")
                              .substr(0, 255)}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace

namespace {

// The longest name the configure accepts (97 bytes) installs from the
// folder that Explorer's "Extract All" makes for the zip under the longest
// user name (20 characters), into a Windows folder of 64 bytes, the most
// the name's limit assumes; one byte more and the uninstaller's source path
// no longer fits.
struct ExtractAllCase {
  size_t nameLength;
  bool installs;
};

class ExtractAllTest : public SetupRunTest,
                       public ::testing::WithParamInterface<ExtractAllCase> {};

TEST_P(ExtractAllTest, LongestNameInstallsFromTheDownloadsFolder) {
  std::string name(GetParam().nameLength, 'n');
  std::string folder = "C:\\Users\\" + std::string(20, 'u') + "\\Downloads\\" +
                       name + "-setup\\";
  std::string windows = "C:\\" + std::string(61, 'w');
  ASSERT_EQ(64u, windows.size());
  sim::AddFolder(folder);
  sim::SetWindowsFolder(windows);
  sim::SetString(IDS_SAVER_NAME, name);
  sim::SetCommandLine(folder + "setup.exe");
  PutSaverFiles(folder, name);
  RunSetup();
  std::string uninstaller = folder + name + "uninstall.exe";
  EXPECT_EQ(GetParam().installs, uninstaller.size() <= 255u);
  EXPECT_EQ(GetParam().installs,
            sim::FileExists(windows + "\\" + name + "uninstall.exe"));
  EXPECT_EQ(GetParam().installs
                ? "|Successfully Installed!\nTo Activate this screen saver "
                  "simply select it in display properties.|64"
                : "|There were errors in this installation.  Your screen "
                  "saver may not work properly.|48",
            BoxSummaries().back().substr(name.size()));
}

INSTANTIATE_TEST_SUITE_P(AtAndPastTheLimit, ExtractAllTest,
                         ::testing::Values(ExtractAllCase{97, true},
                                           ExtractAllCase{98, false}));

}  // namespace
