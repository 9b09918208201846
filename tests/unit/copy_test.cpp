// The copy stage: three copies, each failure reported, the registration
// only once the uninstaller arrived, and the closing message they decide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "run_fixture.h"
#include "run_model.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

const char UNINSTALL_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char SAVER_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby";

// The set of the install record's value for `file`: REG_BINARY, 32 bytes
// (their content is read back from the registry by the registration's
// tests).
::testing::Matcher<const std::string &> RecordValueSet(const std::string &file) {
  return ::testing::AllOf(
      ::testing::StartsWith(
          std::string(R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, ")") +
          file + "\", 0, 3, \""),
      ::testing::EndsWith("\", 32) = 0"));
}

// The whole road of a successful run, call by call: the hash routine is
// chosen once, after the folders (the system is asked whether it saves the
// XMM registers, then whether AVX may be used); each source is first asked
// whether it is a link, then the Windows folder and the destination, the
// installed file made writable before and after the copy, the copy's zone
// mark deleted, and each copy read back to its end, in pieces of 64 KiB,
// before the next step; the install record closes the registration.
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
          R"(GetModuleHandleA("kernel32.dll") = kernel32)",
          R"(GetProcAddress(kernel32, "IsProcessorFeaturePresent") = found)",
          "IsProcessorFeaturePresent(10) = 1",
          R"(GetModuleHandleA("kernel32.dll") = kernel32)",
          R"(GetProcAddress(kernel32, "IsProcessorFeaturePresent") = found)",
          "IsProcessorFeaturePresent(39) = 0",
          R"(GetFileAttributesA("A:\Quillaby.scr") = 0x20)",
          R"(GetFileAttributesA("C:\WINDOWS") = 0x10)",
          R"(GetFileAttributesA("C:\WINDOWS\Quillaby.scr") = 0xFFFFFFFF)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillaby.scr", 0x80) = 0)",
          R"(CopyFileA("A:\Quillaby.scr", "C:\WINDOWS\Quillaby.scr", 0) = 1)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillaby.scr", 0x80) = 1)",
          R"(GetModuleHandleA("ntdll.dll") = ntdll)",
          R"(GetProcAddress(ntdll, "NtQueryInformationFile") = NULL)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.scr:Zone.Identifier") = 0)",
          R"(CreateFileA("C:\WINDOWS\Quillaby.scr", 0x80000000, 0x1, NULL, 3, 0x8000000) = file)",
          "ReadFile(file, 65536) = 1, 65536", "ReadFile(file, 65536) = 1, 252",
          "ReadFile(file, 65536) = 1, 0", "CloseHandle(file) = 1",
          R"(GetFileAttributesA("A:\Quillaby.dat") = 0x20)",
          R"(GetFileAttributesA("C:\WINDOWS") = 0x10)",
          R"(GetFileAttributesA("C:\WINDOWS\Quillaby.dat") = 0xFFFFFFFF)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillaby.dat", 0x80) = 0)",
          R"(CopyFileA("A:\Quillaby.dat", "C:\WINDOWS\Quillaby.dat", 0) = 1)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillaby.dat", 0x80) = 1)",
          R"(GetModuleHandleA("ntdll.dll") = ntdll)",
          R"(GetProcAddress(ntdll, "NtQueryInformationFile") = NULL)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.dat:Zone.Identifier") = 0)",
          R"(CreateFileA("C:\WINDOWS\Quillaby.dat", 0x80000000, 0x1, NULL, 3, 0x8000000) = file)",
          "ReadFile(file, 65536) = 1, 4100", "ReadFile(file, 65536) = 1, 0",
          "CloseHandle(file) = 1",
          R"(GetFileAttributesA("A:\Quillabyuninstall.exe") = 0x20)",
          R"(GetFileAttributesA("C:\WINDOWS") = 0x10)",
          R"(GetFileAttributesA("C:\WINDOWS\Quillabyuninstall.exe") = 0xFFFFFFFF)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillabyuninstall.exe", 0x80) = 0)",
          R"(CopyFileA("A:\Quillabyuninstall.exe", "C:\WINDOWS\Quillabyuninstall.exe", 0) = 1)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillabyuninstall.exe", 0x80) = 1)",
          R"(GetModuleHandleA("ntdll.dll") = ntdll)",
          R"(GetProcAddress(ntdll, "NtQueryInformationFile") = NULL)",
          R"(DeleteFileA("C:\WINDOWS\Quillabyuninstall.exe:Zone.Identifier") = 0)",
          R"(CreateFileA("C:\WINDOWS\Quillabyuninstall.exe", 0x80000000, 0x1, NULL, 3, 0x8000000) = file)",
          "ReadFile(file, 65536) = 1, 2050", "ReadFile(file, 65536) = 1, 0",
          "CloseHandle(file) = 1",
          R"(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE, "Microsoft", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft, "Windows", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows, "CurrentVersion", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, "Uninstall", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby", 0, 0x1) = 2)",
          R"(RegCreateKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby", 0, "String", 0x0, 0xF003F, NULL) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "DisplayName", 0, 1, "Quillaby\0", 9) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "UninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "QuietUninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe /S\0", 36) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "DisplayIcon", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "DisplayVersion", 0, 1, "1.0.0.5\0", 8) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "Publisher", 0, 1, "Tessfield Orbolt\0", 17) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "EstimatedSize", 0, 4, "G\0\0\0", 4) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "NoModify", 0, 4, "\x01\0\0\0", 4) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "NoRepair", 0, 4, "\x01\0\0\0", 4) = 0)",
          RecordValueSet("Quillaby.scr"), RecordValueSet("Quillaby.dat"),
          RecordValueSet("Quillabyuninstall.exe"),
          R"(MessageBoxA(NULL, "Successfully Installed!\nTo Activate this screen saver simply select it in display properties.", "Quillaby", 0x40) = 1)"));
  for (const char *name :
       {"Quillaby.scr", "Quillaby.dat", "Quillabyuninstall.exe"}) {
    EXPECT_EQ(sim::ReadFile(std::string("A:\\") + name),
              sim::ReadFile(std::string("C:\\WINDOWS\\") + name));
  }
}

// Each file meeting each outcome on its own, the others made: the boxes,
// the outcome, whether the registration runs, and what the Windows folder
// holds afterwards, all as the rules say.
struct OneCopyCase {
  int copy;  // 0 the screen saver, 1 the data file, 2 the uninstaller
  model::CopyOutcome outcome;
};

class OneCopyTest : public SetupRunTest,
                    public ::testing::WithParamInterface<OneCopyCase> {};

TEST_P(OneCopyTest, IsReportedAndDecidesTheOutcomeAsTheRulesSay) {
  model::RunFaults faults;
  faults.copies[GetParam().copy] = GetParam().outcome;
  model::Arrange(faults);
  model::ExpectedRun expected = model::Expect(faults);

  RunSetup();

  EXPECT_THAT(BoxSummaries(), ElementsAreArray(expected.boxes));
  for (int copy = 0; copy < model::COPY_COUNT; ++copy) {
    std::string installed =
        std::string("C:\\WINDOWS\\Quillaby") + model::SUFFIXES[copy];
    EXPECT_EQ(expected.installed[copy], sim::FileExists(installed))
        << installed;
  }
  // The five levels, then the saver's key, looked for before the create.
  EXPECT_EQ(expected.registryUsed ? 6 : 0,
            sim::CallCount(sim::Operation::RegOpenKeyExA));
  EXPECT_EQ(expected.registryUsed, sim::KeyExists(SAVER_KEY));
  EXPECT_EQ(0, sim::OpenFileCount());
}

std::vector<OneCopyCase> EachFileEachOutcome() {
  std::vector<OneCopyCase> cases;
  for (int copy = 0; copy < model::COPY_COUNT; ++copy) {
    for (model::CopyOutcome outcome : model::EVERY_COPY_OUTCOME) {
      cases.push_back(OneCopyCase{copy, outcome});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(
    EachFileEachOutcome, OneCopyTest,
    ::testing::ValuesIn(EachFileEachOutcome()),
    [](const ::testing::TestParamInfo<OneCopyCase> &caseInfo) {
      std::string name = std::string(model::SUFFIXES[caseInfo.param.copy] + 1) +
                         "_" + model::Describe(caseInfo.param.outcome);
      for (char &c : name) {
        if (c == '.' || c == '-') {
          c = '_';
        }
      }
      return name;
    });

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

// A file that cannot be replaced (held by another program) is reported and
// left as it was; a copy made before a failure is not undone.
TEST_F(SetupRunTest, LockedDestinationIsReportedAndKept) {
  PutSaverFiles("A:\\");
  sim::WriteFile("C:\\WINDOWS\\Quillaby.dat", "old data");
  sim::SetLocked("C:\\WINDOWS\\Quillaby.dat", true);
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

// Installed from read-only files (a CD, a read-only folder), over copies
// that an earlier install left read-only: each installed copy is replaced
// and left writable, so that an update, a second install and the removal
// can replace and delete it. The sources keep their attribute.
TEST_F(SetupRunTest, ReadOnlySourcesAndInstalledCopiesInstallWritable) {
  PutSaverFiles("A:\\");
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    std::string installed = std::string("C:\\WINDOWS\\Quillaby") + suffix;
    sim::WriteFile(installed, "older copy");
    sim::SetReadOnly(installed, true);
    sim::SetReadOnly(std::string("A:\\Quillaby") + suffix, true);
  }
  RunSetup();
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    std::string installed = std::string("C:\\WINDOWS\\Quillaby") + suffix;
    EXPECT_EQ(sim::Payload(suffix), sim::ReadFile(installed)) << installed;
    EXPECT_FALSE(sim::IsReadOnly(installed)) << installed;
    EXPECT_TRUE(sim::IsReadOnly(std::string("A:\\Quillaby") + suffix));
  }
  // And once more, as an update would: nothing fails.
  sim::AnswerNextBox(IDYES);
  RunSetup();
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
  EXPECT_EQ(2u * 2u, BoxSummaries().size());
}

// A source that is a link (a symbolic link, a junction, any reparse point)
// is a failed copy: nothing is copied through it, and whatever it names
// never reaches the Windows folder, even when it is the build's file.
TEST_F(SetupRunTest, SourceThatIsALinkIsAFailedCopy) {
  PutSaverFiles("A:\\");
  sim::SetReparsePoint("A:\\Quillaby.dat");
  RunSetup();
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.dat"));
  EXPECT_EQ(2, sim::CallCount(sim::Operation::CopyFileA));
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                          CopyFailureBox(R"(A:\Quillaby.dat)",
                                         R"(C:\WINDOWS\Quillaby.dat)"),
                          FAILURE_BOX));
}

// A destination that is a link, or a Windows folder that is one, is a
// failed copy too: nothing is written through it (not even its attributes
// changed), so whatever it names keeps its bytes, and no record names it.
struct DestinationLinkCase {
  const char *label;
  void (*arrange)();
  std::vector<std::string> failedSuffixes;
};

class DestinationLinkTest
    : public SetupRunTest,
      public ::testing::WithParamInterface<DestinationLinkCase> {};

TEST_P(DestinationLinkTest, IsAFailedCopyAndNothingIsWrittenThroughIt) {
  PutSaverFiles("A:\\");
  const std::string other = "another program's file";
  for (const std::string &suffix : GetParam().failedSuffixes) {
    sim::WriteFile("C:\\WINDOWS\\Quillaby" + suffix, other);
  }
  GetParam().arrange();
  RunSetup();
  std::vector<std::string> expected = {
      "Quillaby Setup|Do you want to install Quillaby?|4"};
  for (const std::string &suffix : GetParam().failedSuffixes) {
    std::string path = "C:\\WINDOWS\\Quillaby" + suffix;
    expected.push_back(CopyFailureBox("A:\\Quillaby" + suffix, path));
    EXPECT_EQ(other, sim::ReadFile(path)) << path;
    for (const std::string &line : sim::Transcript()) {
      EXPECT_TRUE(line.find("A(\"" + path + "\"") == std::string::npos ||
                  line.rfind("GetFileAttributesA(", 0) == 0)
          << line;
    }
  }
  bool uninstallerFailed = GetParam().failedSuffixes.back() == "uninstall.exe";
  if (uninstallerFailed) {
    expected.push_back(NO_UNINSTALL_BOX);
  }
  expected.push_back(FAILURE_BOX);
  EXPECT_EQ(expected, BoxSummaries());
  EXPECT_EQ(3 - static_cast<int>(GetParam().failedSuffixes.size()),
            sim::CallCount(sim::Operation::CopyFileA));
  for (const std::string &suffix : GetParam().failedSuffixes) {
    EXPECT_FALSE(sim::QueryValue(SAVER_KEY, "Quillaby" + suffix)) << suffix;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, DestinationLinkTest,
    ::testing::Values(
        DestinationLinkCase{
            "DataFile",
            [] { sim::SetReparsePoint("C:\\WINDOWS\\Quillaby.dat"); },
            {".dat"}},
        DestinationLinkCase{
            "Uninstaller",
            [] { sim::SetReparsePoint("C:\\WINDOWS\\Quillabyuninstall.exe"); },
            {"uninstall.exe"}},
        DestinationLinkCase{
            "WindowsFolder",
            [] { sim::SetFolderReparsePoint("C:\\WINDOWS"); },
            {".scr", ".dat", "uninstall.exe"}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// A destination that is a folder is a failed copy, as the system refuses to
// copy onto a folder: reported with both paths, and nothing at the folder's
// path is read back or deleted. The folder may lie in the Windows folder
// under a file's name, or be a folder above the source itself (found by
// fuzzing: a relative Windows folder "T\" from the current folder "A:\",
// the program started from a folder below "A:\T\Quillabyuninstall.exe").
struct FolderDestinationCase {
  const char *commandLine;
  const char *windowsFolder;
  const char *sourceFolder;  // where the saver's files lie
  const char *folder;        // the folder in a destination's place
  const char *suffix;        // of the file whose copy fails
  const char *source;        // the failure box's two paths
  const char *destination;
};

class FolderDestinationTest
    : public SetupRunTest,
      public ::testing::WithParamInterface<FolderDestinationCase> {};

TEST_P(FolderDestinationTest, IsAFailedCopyAndTheFolderStays) {
  const FolderDestinationCase &c = GetParam();
  sim::SetCommandLine(c.commandLine);
  sim::SetWindowsFolder(c.windowsFolder);
  PutSaverFiles(c.sourceFolder);
  sim::AddFolder(c.folder);
  RunSetup();
  for (const std::string &call :
       sim::TranscriptOf({sim::Operation::DeleteFileA,
                          sim::Operation::CreateFileA})) {
    EXPECT_EQ(std::string::npos, call.find(c.destination)) << call;
  }
  EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY),
            GetFileAttributesA(c.folder));
  std::string source = std::string(c.sourceFolder) + "Quillaby" + c.suffix;
  EXPECT_EQ(sim::Payload(c.suffix), sim::ReadFile(source));
  std::vector<std::string> expected = {
      "Quillaby Setup|Do you want to install Quillaby?|4",
      CopyFailureBox(c.source, c.destination)};
  if (std::string(c.suffix) == "uninstall.exe") {
    expected.push_back(NO_UNINSTALL_BOX);
  }
  expected.push_back(FAILURE_BOX);
  EXPECT_EQ(expected, BoxSummaries());
}

INSTANTIATE_TEST_SUITE_P(
    InTheWindowsFolderOrAboveTheSource, FolderDestinationTest,
    ::testing::Values(
        FolderDestinationCase{"A:\\SETUP.EXE", "C:\\WINDOWS", "A:\\",
                              "C:\\WINDOWS\\Quillaby.dat", ".dat",
                              "A:\\Quillaby.dat", "C:\\WINDOWS\\Quillaby.dat"},
        FolderDestinationCase{
            "A:\\T\\Quillabyuninstall.exe//N\\setup.exe", "T\\",
            "A:\\T\\Quillabyuninstall.exe\\N\\",
            "A:\\T\\Quillabyuninstall.exe", "uninstall.exe",
            "A:\\T\\Quillabyuninstall.exe//N\\Quillabyuninstall.exe",
            "T\\\\Quillabyuninstall.exe"},
        FolderDestinationCase{"A:\\T\\Quillaby.scr///N//setup.exe", "T\\",
                              "A:\\T\\Quillaby.scr\\N\\", "A:\\T\\Quillaby.scr",
                              ".scr", "A:\\T\\Quillaby.scr///N//Quillaby.scr",
                              "T\\\\Quillaby.scr"}));

// No alternate data stream of the source comes along into the Windows
// folder where the system lists them (the NT family); where it cannot, only
// the download's zone mark goes, by name. The source keeps its own.
struct StreamCase {
  bool listed;  // NTDLL lists a file's streams
  std::vector<std::string> installedStreams;
};

class StreamTest : public SetupRunTest,
                   public ::testing::WithParamInterface<StreamCase> {};

TEST_P(StreamTest, InstalledCopiesCarryNoStreamOfTheSource) {
  sim::SetStreamCallsExported(GetParam().listed);
  PutSaverFiles("A:\\");
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    for (const char *stream :
         {"Zone.Identifier", "SmartScreen", "AFP_Resource"}) {
      sim::AddStream(std::string("A:\\Quillaby") + suffix, stream);
    }
  }
  RunSetup();
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    EXPECT_EQ(GetParam().installedStreams,
              sim::Streams(std::string("C:\\WINDOWS\\Quillaby") + suffix));
    EXPECT_THAT(sim::Streams(std::string("A:\\Quillaby") + suffix),
                ElementsAre("AFP_RESOURCE", "SMARTSCREEN", "ZONE.IDENTIFIER"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Systems, StreamTest,
    ::testing::Values(StreamCase{true, {}},
                      StreamCase{false, {"AFP_RESOURCE", "SMARTSCREEN"}}));

// Where the system lists the streams: the copy opened and its streams
// listed into the read buffer, then the copy's path in UTF-16 and each
// named stream deleted by its full name, the content's own entry passed
// over; then the read-back.
TEST_F(SetupRunTest, StreamsAreListedAndEachNamedOneDeleted) {
  sim::SetStreamCallsExported(true);
  PutSaverFiles("A:\\");
  sim::AddStream("A:\\Quillaby.scr", "Zone.Identifier");
  sim::AddStream("A:\\Quillaby.scr", "SmartScreen");
  RunSetup();
  std::vector<std::string> transcript = sim::Transcript();
  auto first = std::find(
      transcript.begin(), transcript.end(),
      R"(CopyFileA("A:\Quillaby.scr", "C:\WINDOWS\Quillaby.scr", 0) = 1)");
  ASSERT_LT(13, transcript.end() - first);
  EXPECT_THAT(
      std::vector<std::string>(first + 2, first + 14),
      ElementsAre(
          R"(GetModuleHandleA("ntdll.dll") = ntdll)",
          R"(GetProcAddress(ntdll, "NtQueryInformationFile") = found)",
          R"(CreateFileA("C:\WINDOWS\Quillaby.scr", 0x80000000, 0x1, NULL, 3, 0x0) = file)",
          "NtQueryInformationFile(file, 65536, 22) = 0x00000000",
          "CloseHandle(file) = 1",
          R"(MultiByteToWideChar(0, 0x0, "C:\WINDOWS\Quillaby.scr", -1, 256) = 24)",
          R"(GetModuleHandleA("kernel32.dll") = kernel32)",
          R"(GetProcAddress(kernel32, "DeleteFileW") = found)",
          R"(DeleteFileW("C:\WINDOWS\Quillaby.scr:SMARTSCREEN:$DATA") = 1)",
          R"(DeleteFileW("C:\WINDOWS\Quillaby.scr:ZONE.IDENTIFIER:$DATA") = 1)",
          R"(CreateFileA("C:\WINDOWS\Quillaby.scr", 0x80000000, 0x1, NULL, 3, 0x8000000) = file)",
          "ReadFile(file, 65536) = 1, 65536"));
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

// A stream is no part of the saver's file: one that cannot be listed or
// deleted leaves the copy good, which the read-back checks whole. Where
// the listing cannot be made, the zone mark still goes, by name.
struct StreamFault {
  sim::Operation operation;
  int nth;
  std::vector<std::string> left;  // on the first copy, the screen saver
};

class StreamFaultTest : public SetupRunTest,
                        public ::testing::WithParamInterface<StreamFault> {};

TEST_P(StreamFaultTest, LeavesTheCopyGood) {
  sim::SetStreamCallsExported(true);
  PutSaverFiles("A:\\");
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    sim::AddStream(std::string("A:\\Quillaby") + suffix, "Zone.Identifier");
    sim::AddStream(std::string("A:\\Quillaby") + suffix, "SmartScreen");
  }
  sim::FailCall(GetParam().operation, GetParam().nth, ERROR_ACCESS_DENIED);
  RunSetup();
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
  EXPECT_EQ(GetParam().left, sim::Streams("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_THAT(sim::Streams("C:\\WINDOWS\\Quillaby.dat"), ::testing::IsEmpty());
  EXPECT_EQ(sim::Payload(".scr"), sim::ReadFile("C:\\WINDOWS\\Quillaby.scr"));
}

// The copy's first CreateFileA is the stream listing's, its second the
// read-back's.
INSTANTIATE_TEST_SUITE_P(
    Calls, StreamFaultTest,
    ::testing::Values(
        StreamFault{sim::Operation::CreateFileA, 1, {"SMARTSCREEN"}},
        StreamFault{sim::Operation::NtQueryInformationFile, 1, {"SMARTSCREEN"}},
        StreamFault{sim::Operation::MultiByteToWideChar, 1, {"SMARTSCREEN"}},
        StreamFault{sim::Operation::DeleteFileW, 1, {"SMARTSCREEN"}},
        StreamFault{sim::Operation::DeleteFileW, 2, {"ZONE.IDENTIFIER"}}));

// The stream listing is read only as far as the answer's byte count says,
// entry by entry: what lies beyond it (an entry, a name, or the buffer's
// earlier bytes) is never taken for a stream of the copy. An answer that
// claims more than the buffer holds counts as no listing: the zone mark
// then goes by name.
std::string StreamEntry(DWORD next, const std::string &name,
                        DWORD claimedNameBytes = 0) {
  DWORD nameBytes = claimedNameBytes != 0
                        ? claimedNameBytes
                        : static_cast<DWORD>(2 * name.size());
  std::string entry(24, '\0');
  std::memcpy(&entry[0], &next, 4);
  std::memcpy(&entry[4], &nameBytes, 4);
  for (char c : name) {
    entry += c;
    entry += '\0';
  }
  entry.resize((entry.size() + 7) & ~size_t{7}, '\0');
  return entry;
}

const std::string DATA_ENTRY = StreamEntry(40, "::$DATA");  // 24 + 14, to 40
const std::string SMARTSCREEN = ":SmartScreen:$DATA";

struct StreamAnswerCase {
  const char *label;
  std::string bytes;
  DWORD byteCount;
  std::vector<std::string> deletions;  // of the screen saver's copy
};

class StreamAnswerTest
    : public SetupRunTest,
      public ::testing::WithParamInterface<StreamAnswerCase> {};

TEST_P(StreamAnswerTest, IsReadOnlyAsFarAsItsByteCount) {
  sim::SetStreamCallsExported(true);
  PutSaverFiles("A:\\");
  sim::AddStream("A:\\Quillaby.scr", "SmartScreen");
  sim::SetStreamAnswer(GetParam().bytes, GetParam().byteCount);
  RunSetup();
  std::vector<std::string> deletions;
  for (const std::string &line : sim::Transcript()) {
    if (line.find("Quillaby.scr") != std::string::npos &&
        line.rfind("DeleteFile", 0) == 0) {
      deletions.push_back(line);
    }
  }
  EXPECT_EQ(GetParam().deletions, deletions);
  EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_EQ(sim::Payload(".scr"), sim::ReadFile("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

const std::string DELETE_SMARTSCREEN =
    R"(DeleteFileW("C:\WINDOWS\Quillaby.scr:SmartScreen:$DATA") = 1)";

INSTANTIATE_TEST_SUITE_P(
    Answers, StreamAnswerTest,
    ::testing::Values(
        // Both entries within the count: the named one goes.
        StreamAnswerCase{"Whole", DATA_ENTRY + StreamEntry(0, SMARTSCREEN),
                         static_cast<DWORD>(40 + 24 + 36),
                         {DELETE_SMARTSCREEN}},
        // Success with nothing in it: the buffer's earlier bytes (here a
        // list naming a stream and the copy's own content) are not read.
        StreamAnswerCase{"Empty", DATA_ENTRY + StreamEntry(0, SMARTSCREEN), 0,
                         {}},
        // The first entry's next lies past the count.
        StreamAnswerCase{"NextPastTheCount",
                         DATA_ENTRY + StreamEntry(0, SMARTSCREEN), 40, {}},
        // An entry's facts would end past the count.
        StreamAnswerCase{"FactsPastTheCount",
                         DATA_ENTRY + StreamEntry(0, SMARTSCREEN), 40 + 20,
                         {}},
        // The name's stated length runs past the count.
        StreamAnswerCase{"NamePastTheCount",
                         DATA_ENTRY + StreamEntry(0, SMARTSCREEN, 100),
                         static_cast<DWORD>(40 + 24 + 36), {}},
        // A next that would leave the answer, from the entry before.
        StreamAnswerCase{"NextOutOfTheAnswer",
                         StreamEntry(0xFFFFFFF0U, "::$DATA") +
                             StreamEntry(0, SMARTSCREEN),
                         static_cast<DWORD>(40 + 24 + 36), {}},
        // Entries whose names are too short to be a stream's (none, or a
        // lone colon): never the copy's own path with nothing after it.
        StreamAnswerCase{"NamelessEntry", DATA_ENTRY + StreamEntry(0, ""),
                         static_cast<DWORD>(40 + 24), {}},
        StreamAnswerCase{"LoneColon", DATA_ENTRY + StreamEntry(0, ":"),
                         static_cast<DWORD>(40 + 24 + 8), {}},
        // More than the buffer: no listing at all, the zone mark by name.
        StreamAnswerCase{
            "CountPastTheBuffer", DATA_ENTRY + StreamEntry(0, SMARTSCREEN),
            65537,
            {R"(DeleteFileA("C:\WINDOWS\Quillaby.scr:Zone.Identifier") = 0)"}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// The failure text is made with a fixed format: signs in the name are shown
// as they are, never read as a format.
TEST_F(SetupRunTest, PercentSignsInTheNameAreShownLiterally) {
  sim::SetString(IDS_SAVER_NAME, "100% %s%n Saver");
  RunSetup();
  ASSERT_GE(sim::Boxes().size(), 2u);
  EXPECT_EQ(R"(A:\100% %s%n Saver.scr to C:\WINDOWS\100% %s%n Saver.scr)",
            sim::Boxes()[1].text);
}

// An update over the saver's own entry (its UninstallString names this
// uninstaller): the older files and values are replaced, the record among
// them, in the one key.
TEST_F(SetupRunTest, SecondRunReplacesTheFilesAndTheValues) {
  PutSaverFiles("A:\\");
  RunSetup();
  sim::WriteFile("C:\\WINDOWS\\Quillaby.scr", "older screen saver");
  sim::SetValue(SAVER_KEY, "DisplayVersion", REG_SZ, std::string("0.9") + '\0');
  sim::SetValue(SAVER_KEY, "Quillaby.scr", REG_BINARY, std::string(32, 'o'));
  sim::AnswerNextBox(IDYES);
  RunSetup();
  EXPECT_EQ(sim::Payload(".scr"), sim::ReadFile("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_THAT(sim::SubkeyNames(UNINSTALL_KEY), ElementsAre("Quillaby"));
  std::optional<sim::Value> command =
      sim::QueryValue(SAVER_KEY, "UninstallString");
  ASSERT_TRUE(command);
  EXPECT_EQ(std::string("C:\\WINDOWS\\Quillabyuninstall.exe") + '\0',
            command->data);
  EXPECT_EQ(std::string("1.0.0.5") + '\0',
            sim::QueryValue(SAVER_KEY, "DisplayVersion")->data);
  EXPECT_EQ(Sha256Of(sim::Payload(".scr")),
            sim::QueryValue(SAVER_KEY, "Quillaby.scr")->data);
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

// A copy that is not the build's file is read back, then deleted (it was
// made writable right after the copy) before its failure is shown; the next
// copy comes after.
TEST_F(SetupRunTest, MismatchedCopyIsRemovedBeforeItIsReported) {
  PutSaverFiles("A:\\");
  sim::WriteFile("A:\\Quillaby.scr", "not the screen saver");
  RunSetup();
  std::vector<std::string> transcript = sim::Transcript();
  auto first = std::find(
      transcript.begin(), transcript.end(),
      R"(CopyFileA("A:\Quillaby.scr", "C:\WINDOWS\Quillaby.scr", 0) = 1)");
  ASSERT_NE(transcript.end(), first);
  EXPECT_THAT(
      std::vector<std::string>(first, first + 11),
      ElementsAre(
          R"(CopyFileA("A:\Quillaby.scr", "C:\WINDOWS\Quillaby.scr", 0) = 1)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillaby.scr", 0x80) = 1)",
          R"(GetModuleHandleA("ntdll.dll") = ntdll)",
          R"(GetProcAddress(ntdll, "NtQueryInformationFile") = NULL)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.scr:Zone.Identifier") = 0)",
          R"(CreateFileA("C:\WINDOWS\Quillaby.scr", 0x80000000, 0x1, NULL, 3, 0x8000000) = file)",
          "ReadFile(file, 65536) = 1, 20", "ReadFile(file, 65536) = 1, 0",
          "CloseHandle(file) = 1",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.scr") = 1)",
          R"(MessageBoxA(NULL, "A:\Quillaby.scr to C:\WINDOWS\Quillaby.scr", "Error Copying File:", 0x10) = 1)"));
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

// Ways the read-back can go that the model does not spell out: a read that
// fails half way, a system that delivers a few bytes a time, a read-only
// copy, and a copy the system will not delete.
// The screen saver (65788 bytes) is read as 65536 bytes, 252, then the end:
// a read that fails counts, half way or at the very end, when every byte
// has been seen and the digest would match.
class ReadFailureTest : public SetupRunTest,
                        public ::testing::WithParamInterface<int> {};

TEST_P(ReadFailureTest, CountsAsAFailedCopy) {
  PutSaverFiles("A:\\");
  sim::FailCall(sim::Operation::ReadFile, GetParam());
  RunSetup();
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                          CopyFailureBox(R"(A:\Quillaby.scr)",
                                         R"(C:\WINDOWS\Quillaby.scr)"),
                          FAILURE_BOX));
  EXPECT_EQ(0, sim::OpenFileCount());
}

INSTANTIATE_TEST_SUITE_P(FirstSecondOrEndOfFile, ReadFailureTest,
                         ::testing::Values(1, 2, 3));

TEST_F(SetupRunTest, ShortReadsAreReadOnToTheEnd) {
  PutSaverFiles("A:\\");
  sim::SetReadLimit(7);
  RunSetup();
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
  EXPECT_GT(sim::CallCount(sim::Operation::ReadFile), 1000);
}

TEST_F(SetupRunTest, ReadOnlyMismatchedCopyIsStillRemoved) {
  PutSaverFiles("A:\\");
  sim::WriteFile("A:\\Quillaby.dat", "old data file");
  sim::SetReadOnly("A:\\Quillaby.dat", true);
  RunSetup();
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.dat"));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

// What stays when the system refuses to delete: the failure is reported
// all the same, and the unchecked copy is left where it was put.
TEST_F(SetupRunTest, UndeletableMismatchedCopyIsReportedAllTheSame) {
  PutSaverFiles("A:\\");
  sim::WriteFile("A:\\Quillabyuninstall.exe", "some other program");
  sim::FailAllCalls(sim::Operation::DeleteFileA);
  RunSetup();
  EXPECT_EQ("some other program",
            sim::ReadFile("C:\\WINDOWS\\Quillabyuninstall.exe"));
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                          CopyFailureBox(R"(A:\Quillabyuninstall.exe)",
                                         R"(C:\WINDOWS\Quillabyuninstall.exe)"),
                          NO_UNINSTALL_BOX, FAILURE_BOX));
  EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
}

}  // namespace
