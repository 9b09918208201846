// The uninstaller's way out of the Windows folder: the installed one copies
// itself into a folder of its own in the system's temporary folder (the
// Windows folder's Temp) and starts the copy; the copy waits for it to end,
// removes the saver, itself included, and leaves its own file and folder to the
// next restart.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "uninstall_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace uninstall_test {
namespace {

const std::string TEMP = "C:\\WINDOWS\\Temp\\";
// A removal folder as the original makes them, for the copy's side.
const std::string COPY_FOLDER = TEMP + "uninstall-0123456789ABCDEF";
const std::string COPY = COPY_FOLDER + "\\Quillabyuninstall.exe";
const std::string MARKER = "*removal-copy* ";

// The folder that CreateDirectoryA was last asked to make (made or not).
std::string LastFolderTried() {
  std::vector<std::string> lines =
      sim::TranscriptOf(sim::Operation::CreateDirectoryA);
  if (lines.empty()) {
    return "";
  }
  const std::string &line = lines.back();
  size_t start = line.find('"') + 1;
  return line.substr(start, line.find('"', start) - start);
}

// Whether `folder` is beneath `temp` and named "uninstall-" and 16
// upper-case hexadecimal digits.
bool IsRemovalFolderName(const std::string &folder,
                         const std::string &temp = TEMP) {
  const std::string start = temp + "uninstall-";
  if (folder.size() != start.size() + 16 ||
      folder.compare(0, start.size(), start) != 0) {
    return false;
  }
  for (size_t i = start.size(); i < folder.size(); ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(folder[i])) ||
        std::islower(static_cast<unsigned char>(folder[i]))) {
      return false;
    }
  }
  return true;
}

// The folders and files beneath the temporary folder of a Windows folder
// (its path with the trailing backslash): upper-cased full paths.
std::vector<std::string> BeneathTemp(const std::string &windows) {
  std::string temp = windows + "TEMP\\";
  std::string upper;
  for (char c : temp) {
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::vector<std::string> beneath;
  for (const std::string &folder : sim::FolderNames()) {
    if (folder.compare(0, upper.size(), upper) == 0) {
      beneath.push_back(folder);
    }
  }
  for (const std::string &name : sim::FileNames()) {
    std::string full;
    for (char c : name) {
      full += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (full.compare(0, upper.size(), upper) == 0) {
      beneath.push_back(full);
    }
  }
  return beneath;
}

uint32_t LittleEndian(const std::string &bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
  }
  return value;
}

std::string SidText(const std::string &bytes, size_t at) {
  // The authority is six bytes, big-endian; those used here fit the last.
  std::string text = "S-" + std::to_string(bytes.at(at)) + "-" +
                     std::to_string(LittleEndian(bytes, at + 7, 1));
  int subauthorities = bytes.at(at + 1);
  for (int i = 0; i < subauthorities; ++i) {
    text += "-" + std::to_string(LittleEndian(bytes, at + 8 + 4 * i, 4));
  }
  return text;
}

// A self-relative security descriptor as its control bits and its access
// list, one entry a line: "allow MASK to SID, flags FLAGS".
std::vector<std::string> AccessList(const std::string &descriptor) {
  std::vector<std::string> lines;
  lines.push_back("control " + HexOf(LittleEndian(descriptor, 2, 2)));
  for (int field = 0; field < 3; ++field) {
    if (LittleEndian(descriptor, 4 + 4 * field, 4) != 0) {
      lines.push_back("owner, group or SACL present");
    }
  }
  size_t acl = LittleEndian(descriptor, 16, 4);
  int entries = static_cast<int>(LittleEndian(descriptor, acl + 4, 2));
  size_t entry = acl + 8;
  for (int i = 0; i < entries; ++i) {
    int type = descriptor.at(entry);
    int flags = descriptor.at(entry + 1);
    size_t size = LittleEndian(descriptor, entry + 2, 2);
    lines.push_back(
        (type == 0 ? "allow " : "type " + std::to_string(type) + " ") +
        HexOf(LittleEndian(descriptor, entry + 4, 4)) + " to " +
        SidText(descriptor, entry + 8) + ", flags " + std::to_string(flags));
    entry += size;
  }
  EXPECT_EQ(LittleEndian(descriptor, acl + 2, 2), entry - acl)
      << "the list's size is its entries'";
  EXPECT_EQ(descriptor.size(), entry) << "nothing after the list";
  return lines;
}

class RelaunchTest : public UninstallRunTest {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    // As the list of removable programs starts it.
    sim::SetModulePath(SaverFile(SAVER_UNINSTALLER));
  }

  // Nothing of the saver removed or tried, nothing left open.
  static void ExpectNothingRemoved(const std::string &windows = WINDOWS) {
    EXPECT_EQ(3, SaverFilesLeft(windows));
    EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
    for (const std::string &line :
         sim::TranscriptOf(sim::Operation::DeleteFileA)) {
      EXPECT_EQ(std::string::npos, line.find(windows + "Quillaby")) << line;
    }
    EXPECT_EQ(0, sim::CallCount(sim::Operation::RegDeleteKeyA));
    for (const std::string &line :
         sim::TranscriptOf(sim::Operation::SetFileAttributesA)) {
      EXPECT_EQ(std::string::npos, line.find(windows + "Quillaby")) << line;
    }
    EXPECT_EQ(0, sim::OpenProcessHandleCount());
  }
};

TEST_F(RelaunchTest, InstalledUninstallerStartsItsCopyAndEnds) {
  RunUninstall();
  const std::string folder = LastFolderTried();
  const std::string copy = folder + "\\Quillabyuninstall.exe";
  EXPECT_TRUE(IsRemovalFolderName(folder)) << folder;
  EXPECT_THAT(
      sim::Transcript(),
      ElementsAre(
          "GetVersionExA(148) = 1", "LoadStringA(setup, 1, 256) = 8",
          "GetWindowsDirectoryA(256) = 10",
          "GetModuleFileNameA(NULL, 256) = 32",
          R"(GetShortPathNameA("C:\WINDOWS\Quillabyuninstall.exe", 256) = 23, "C:\WINDOWS\QUILLA~1.EXE")",
          R"(GetShortPathNameA("C:\WINDOWS\Quillabyuninstall.exe", 256) = 23, "C:\WINDOWS\QUILLA~1.EXE")",
          R"(lstrcmpiA("C:\WINDOWS\QUILLA~1.EXE", "C:\WINDOWS\QUILLA~1.EXE") = 0)",
          "QueryPerformanceCounter()", "GetSystemTimeAsFileTime()",
          "GetTickCount() = 0x1E240", "GetCurrentProcessId() = 0x2C4",
          "GetCurrentThreadId() = 0x2C8",
          "CreateDirectoryA(\"" + folder +
              "\", security of 72 bytes) = 1",
          R"(CopyFileA("C:\WINDOWS\Quillabyuninstall.exe", ")" + copy +
              "\", 1) = 1",
          "SetFileAttributesA(\"" + copy + "\", 0x80) = 1",
          "GetCurrentProcessId() = 0x2C4",
          "OpenProcess(0x100000, 1, 0x2C4) = starter 0x40000",
          "CreateProcessA(\"" + copy + "\", \"\\\"" + copy +
              "\\\" *removal-copy* 40000\", NULL, NULL, 1, 0x0, NULL, \"" +
              folder + "\") = 1",
          "CloseHandle(starter 0x40000) = 1", "CloseHandle(thread 0x40008) = 1",
          "CloseHandle(process 0x40004) = 1"));
  ExpectNothingRemoved();
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(sim::Payload("uninstall.exe"), sim::ReadFile(copy));
  // The copy gets the handle its command line names, to this process.
  ASSERT_EQ(1u, sim::StartedProcesses().size());
  const sim::StartedProcess &started = sim::StartedProcesses()[0];
  EXPECT_EQ(copy, started.application);
  EXPECT_EQ(folder, started.currentFolder);
  EXPECT_TRUE(started.inheritHandles);
  ASSERT_EQ(1u, started.inheritedHandlesToStarter.size());
  EXPECT_EQ("\"" + copy + "\" " + MARKER +
                HexOf(started.inheritedHandlesToStarter[0]),
            started.commandLine);
}

// The folder's name cannot be foreseen: it is a digest of the moment and
// the process, and changes with each of them.
struct NameSourceCase {
  const char *label;
  void (*change)();
};

class FolderNameTest : public RelaunchTest,
                       public ::testing::WithParamInterface<NameSourceCase> {
};

TEST_P(FolderNameTest, ChangesWithWhatItIsMadeFrom) {
  RunUninstall();
  const std::string first = LastFolderTried();
  EXPECT_TRUE(IsRemovalFolderName(first)) << first;
  sim::Reset();
  SetUp();
  GetParam().change();
  RunUninstall();
  const std::string second = LastFolderTried();
  EXPECT_TRUE(IsRemovalFolderName(second)) << second;
  EXPECT_NE(first, second);
  ASSERT_EQ(1u, sim::StartedProcesses().size());
}

INSTANTIATE_TEST_SUITE_P(
    EachSource, FolderNameTest,
    ::testing::Values(
        NameSourceCase{"TickCount",
                       [] {
                         sim::SetClock(0x1E241, 0x01DB0000AB000000ULL,
                                       0x1234567890LL);
                       }},
        NameSourceCase{"SystemTime",
                       [] {
                         sim::SetClock(0x1E240, 0x01DB0000AB000001ULL,
                                       0x1234567890LL);
                       }},
        NameSourceCase{"Counter",
                       [] {
                         sim::SetClock(0x1E240, 0x01DB0000AB000000ULL,
                                       0x1234567891LL);
                       }},
        NameSourceCase{"ProcessId", [] { sim::SetProcessId(0x2C8); }}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// An uninstaller installed read-only (from a read-only disk) gives a copy
// that is read-only too: it is made writable, so that the restart can
// delete it.
TEST_F(RelaunchTest, ReadOnlyCopyIsMadeWritable) {
  sim::SetReadOnly(SaverFile(SAVER_UNINSTALLER), true);
  RunUninstall();
  const std::string copy = LastFolderTried() + "\\Quillabyuninstall.exe";
  ASSERT_TRUE(sim::FileExists(copy));
  EXPECT_FALSE(sim::IsReadOnly(copy));
  EXPECT_EQ(1u, sim::StartedProcesses().size());
}

// Full control for the administrators and the system, inherited by what the
// folder holds, nobody else, and nothing inherited from the temporary
// folder above (the list is protected).
TEST_F(RelaunchTest, CopysFolderIsForAdministratorsAndTheSystemOnly) {
  RunUninstall();
  std::optional<std::string> descriptor =
      sim::FolderSecurity(LastFolderTried());
  ASSERT_TRUE(descriptor.has_value());
  const uint32_t SELF_RELATIVE = 0x8000, DACL_PROTECTED = 0x1000,
                 DACL_PRESENT = 0x4;
  EXPECT_THAT(AccessList(*descriptor),
              ElementsAre("control " + HexOf(SELF_RELATIVE | DACL_PROTECTED |
                                             DACL_PRESENT),
                          "allow 1F01FF to S-1-5-32-544, flags 3",
                          "allow 1F01FF to S-1-5-18, flags 3"));
}

// The program knows itself by its path in any case and in its short form,
// as the 95 family may give it; anywhere else it removes the saver itself.
// Elsewhere the program's own file holds the build's uninstaller, which
// the installed one is compared with; a path too long for the buffer cannot
// be read, so nothing tells whose the installed uninstaller is: it stays,
// and the key with it.
struct OwnPathCase {
  const char *label;
  std::string ownPath;
  bool relaunches;
  int keyDeletions = 1;
};

class OwnPathTest : public RelaunchTest,
                    public ::testing::WithParamInterface<OwnPathCase> {};

TEST_P(OwnPathTest, DecidesWhetherTheCopyIsStarted) {
  sim::SetShortName(SaverFile(SAVER_UNINSTALLER), "QUILLA~1.EXE");
  sim::SetModulePath(GetParam().ownPath);
  if (!GetParam().relaunches) {
    sim::WriteFile(GetParam().ownPath, sim::Payload("uninstall.exe"));
  }
  RunUninstall();
  EXPECT_EQ(GetParam().relaunches ? 1u : 0u, sim::StartedProcesses().size());
  EXPECT_EQ(GetParam().relaunches ? 0 : GetParam().keyDeletions,
            sim::CallCount(sim::Operation::RegDeleteKeyA));
}

INSTANTIATE_TEST_SUITE_P(
    LongShortOrElsewhere, OwnPathTest,
    ::testing::Values(
        OwnPathCase{"Long", "C:\\WINDOWS\\Quillabyuninstall.exe", true},
        OwnPathCase{"OtherCase", "c:\\windows\\QUILLABYUNINSTALL.EXE", true},
        OwnPathCase{"Short", "C:\\WINDOWS\\QUILLA~1.EXE", true},
        OwnPathCase{"ForwardSlash", "C:/WINDOWS/Quillabyuninstall.exe", true},
        OwnPathCase{"DistributionFolder", "A:\\Quillabyuninstall.exe", false},
        OwnPathCase{"SameNameElsewhere",
                    "C:\\WINDOWS\\TEMP\\Quillabyuninstall.exe", false},
        // Longer than the buffer: the system gives it cut, and it is not
        // taken for anything.
        OwnPathCase{
            "TooLong",
            "C:\\WINDOWS\\" + std::string(250, 'x') + "\\Quillabyuninstall.exe",
            false, 0}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- The start failing -----------------------------------------------------

// What the box names: the folder last tried, or the copy in it.
enum class Shown { Folder, Copy };

struct StartFailureCase {
  const char *label;
  void (*arrange)();
  Shown shown;
  // Installed in another Windows folder (its path with the trailing
  // backslash), with a Temp folder or without; empty: C:\WINDOWS\.
  std::string windows = "";
  bool withTemp = true;
};

class StartFailureTest
    : public RelaunchTest,
      public ::testing::WithParamInterface<StartFailureCase> {};

// Nothing is removed, the box names what could not be made or started, and
// nothing of the attempt stays beneath the temporary folder.
TEST_P(StartFailureTest, ShowsThePathAndLeavesNothing) {
  std::string windows =
      GetParam().windows.empty() ? WINDOWS : GetParam().windows;
  if (!GetParam().windows.empty()) {
    sim::SetWindowsFolder(windows.substr(0, windows.size() - 1));
    if (GetParam().withTemp) {
      sim::AddFolder(windows + "Temp");
    }
    InstallSaver("Quillaby", windows);
    sim::SetModulePath(SaverFile(SAVER_UNINSTALLER, windows));
  }
  GetParam().arrange();
  std::vector<std::string> before = BeneathTemp(windows);
  RunUninstall();
  std::string folder = LastFolderTried();
  EXPECT_TRUE(IsRemovalFolderName(folder, windows + "Temp\\")) << folder;
  EXPECT_THAT(BoxSummaries(),
              ElementsAre(StartErrorBox(GetParam().shown == Shown::Folder
                                            ? folder
                                            : folder +
                                                  "\\Quillabyuninstall.exe")));
  ExpectNothingRemoved(windows);
  EXPECT_EQ(before, BeneathTemp(windows));
  EXPECT_THAT(sim::StartedProcesses(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    FolderCopyOrStart, StartFailureTest,
    ::testing::Values(
        StartFailureCase{
            "FolderRefused",
            [] { sim::FailAllCalls(sim::Operation::CreateDirectoryA); },
            Shown::Folder},
        StartFailureCase{"CopyRefused",
                         [] { sim::FailCall(sim::Operation::CopyFileA, 1); },
                         Shown::Copy},
        StartFailureCase{
            "CopyNotMadeWritable",
            [] { sim::FailCall(sim::Operation::SetFileAttributesA, 1); },
            Shown::Copy},
        StartFailureCase{"HandleRefused",
                         [] { sim::FailCall(sim::Operation::OpenProcess, 1); },
                         Shown::Copy},
        StartFailureCase{
            "StartRefused",
            [] { sim::FailCall(sim::Operation::CreateProcessA, 1); },
            Shown::Copy},
        // The folder fits, the copy's path in it does not: a Windows folder
        // of 210 bytes.
        StartFailureCase{"CopyPathTooLong", [] {}, Shown::Folder,
                         "C:\\" + std::string(207, 'w') + "\\"},
        // A Windows folder without its Temp folder.
        StartFailureCase{"NoTemporaryFolder", [] {}, Shown::Folder,
                         "C:\\WIN\\", false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// A name taken, by a folder an earlier removal left for its restart or by
// a file, is passed over. The simulated clock stands still, so that each run
// tries the same names in the same order.
TEST_F(RelaunchTest, TakenNamesArePassedOver) {
  RunUninstall();
  const std::string first = LastFolderTried();
  sim::Reset();
  SetUp();
  sim::AddFolder(first);
  RunUninstall();
  const std::string second = LastFolderTried();
  EXPECT_NE(first, second);
  sim::Reset();
  SetUp();
  sim::AddFolder(first);
  sim::WriteFile(second, "a file");
  RunUninstall();
  const std::string third = LastFolderTried();
  for (const std::string &folder : {first, second, third}) {
    EXPECT_TRUE(IsRemovalFolderName(folder)) << folder;
  }
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
  ASSERT_EQ(1u, sim::StartedProcesses().size());
  EXPECT_EQ(third + "\\Quillabyuninstall.exe",
            sim::StartedProcesses()[0].application);
  EXPECT_THAT(BoxSummaries(), IsEmpty());
}

// 64 names are tried: once each is taken, the box names the last one tried,
// and the folders that were there stay.
TEST_F(RelaunchTest, EveryNameTakenIsReported) {
  std::vector<std::string> made;
  for (int run = 0; run < 64; ++run) {
    RunUninstall();
    ASSERT_EQ(static_cast<size_t>(run + 1), sim::StartedProcesses().size());
    made.push_back(LastFolderTried());
  }
  EXPECT_EQ(64, static_cast<int>(std::set<std::string>(made.begin(),
                                                       made.end()).size()));
  size_t before = sim::FolderNames().size();
  RunUninstall();
  EXPECT_EQ(64u, sim::StartedProcesses().size());
  EXPECT_EQ(made.back(), LastFolderTried());
  EXPECT_THAT(BoxSummaries(), ElementsAre(StartErrorBox(made.back())));
  EXPECT_EQ(before, sim::FolderNames().size());
}

// --- The copy's side ---------------------------------------------------------

class CopyTest : public UninstallRunTest {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    sim::WriteFile(COPY, sim::Payload("uninstall.exe"));
    sim::SetModulePath(COPY);
  }

  // Runs as the copy that the original started with a handle to itself,
  // which has ended by now.
  static void RunCopy() {
    RunUninstall(MARKER +
                 HexOf(reinterpret_cast<uintptr_t>(sim::AddEndedProcess())));
  }
};

// It waits for the original before it asks; it removes all three files, its
// original included, and only then leaves its own file and folder to the
// next restart. Nothing in the Windows folder waits for the restart.
TEST_F(CopyTest, WaitsAsksRemovesAllThreeAndSchedulesItself) {
  RunCopy();
  EXPECT_THAT(
      sim::TranscriptOf(
          {sim::Operation::WaitForSingleObject, sim::Operation::MessageBoxA,
           sim::Operation::DeleteFileA, sim::Operation::RegDeleteKeyA,
           sim::Operation::MoveFileExA, sim::Operation::CreateProcessA}),
      ElementsAre(
          "WaitForSingleObject(ended process 0x40000, INFINITE) = 0x0",
          R"(MessageBoxA(NULL, "Do you want to remove Quillaby?", "Quillaby Uninstall", 0x4) = 6)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.scr") = 1)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.dat") = 1)",
          R"(DeleteFileA("C:\WINDOWS\Quillabyuninstall.exe") = 1)",
          R"(RegDeleteKeyA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby") = 0)",
          R"(MessageBoxA(NULL, "Successfully Removed!", "Quillaby", 0x40) = 1)",
          R"(MoveFileExA("C:\WINDOWS\Temp\uninstall-0123456789ABCDEF\Quillabyuninstall.exe", NULL, 0x4) = 1)",
          R"(MoveFileExA("C:\WINDOWS\Temp\uninstall-0123456789ABCDEF", NULL, 0x4) = 1)"));
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
  EXPECT_THAT(sim::PendingDeletions(), ElementsAre(COPY, COPY_FOLDER));
  EXPECT_EQ(0, sim::OpenProcessHandleCount());
}

// Answered No, the copy removes nothing, and still leaves itself to the
// restart.
TEST_F(CopyTest, AnsweredNoStillSchedulesItself) {
  sim::AnswerNextBox(IDNO);
  RunCopy();
  EXPECT_THAT(BoxSummaries(), ElementsAre(QUESTION_BOX));
  EXPECT_EQ(3, SaverFilesLeft());
  EXPECT_THAT(sim::PendingDeletions(), ElementsAre(COPY, COPY_FOLDER));
}

// The 95 family: the copy's file goes into WININIT.INI's [rename] section
// in its short form, right after the header, and every byte that was there
// stays; its folder is not scheduled, since that system deletes only files
// at its restart. A WININIT.INI that is not there yet is made.
TEST_F(CopyTest, OnThe95FamilyAddsItsLineToWininit) {
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  sim::WriteFile(WINDOWS + "WININIT.INI",
                 "[rename]\r\nNUL=C:\\OLD.TMP\r\nNUL=C:\\WINDOWS\\OLDER.TMP\r\n"
                 "C:\\WINDOWS\\SYSTEM\\A.DLL=C:\\WINDOWS\\SYSTEM\\A.NEW\r\n"
                 "[other]\r\nkept=1\r\n");
  RunCopy();
  EXPECT_EQ(
      "[rename]\r\nNUL=C:\\WINDOWS\\Temp\\UNINST~1\\QUILLA~1.EXE\r\n"
      "NUL=C:\\OLD.TMP\r\nNUL=C:\\WINDOWS\\OLDER.TMP\r\n"
      "C:\\WINDOWS\\SYSTEM\\A.DLL=C:\\WINDOWS\\SYSTEM\\A.NEW\r\n"
      "[other]\r\nkept=1\r\n",
      sim::ReadFile(WINDOWS + "WININIT.INI"));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::MoveFileExA));
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_EQ(REMOVED_BOX, BoxSummaries().back());

  sim::Reset();
  SetUp();
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  RunCopy();
  EXPECT_EQ("[rename]\r\nNUL=C:\\WINDOWS\\Temp\\UNINST~1\\QUILLA~1.EXE\r\n",
            sim::ReadFile(WINDOWS + "WININIT.INI"));
}

// Only the marker and a handle, in the hexadecimal digits the original
// writes, that is a multiple of 4 and names a process that can be waited
// for makes a copy; anything else (a bare handle, a number typed at a
// console) is a removal started by hand, which schedules nothing of its
// own.
struct TailCase {
  const char *label;
  std::string tail;
  int waits;  // how often the program waits
  bool copy;  // whether it ran as the copy
};

class CommandTailTest : public UninstallRunTest,
                        public ::testing::WithParamInterface<TailCase> {};

TEST_P(CommandTailTest, DecidesWhetherThisIsTheCopy) {
  sim::WriteFile(COPY, sim::Payload("uninstall.exe"));
  sim::SetModulePath(COPY);
  HANDLE ended = sim::AddEndedProcess();
  ASSERT_EQ(0x40000u, reinterpret_cast<uintptr_t>(ended));
  RunUninstall(GetParam().tail);
  EXPECT_EQ(GetParam().waits,
            sim::CallCount(sim::Operation::WaitForSingleObject));
  EXPECT_EQ(GetParam().copy ? 2u : 0u, sim::PendingDeletions().size());
  EXPECT_EQ(0, SaverFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    HandlesAndOtherTexts, CommandTailTest,
    ::testing::Values(TailCase{"TheHandle", MARKER + "40000", 1, true},
                      TailCase{"LeadingZeros", MARKER + "00040000", 1, true},
                      TailCase{"BareHandle", "40000", 0, false},
                      TailCase{"ALetter", "C", 0, false},
                      TailCase{"MarkerAlone", MARKER, 0, false},
                      TailCase{"MarkerCut", "*removal-copy*", 0, false},
                      TailCase{"MarkerOtherCase", "*REMOVAL-COPY* 40000", 0,
                               false},
                      TailCase{"None", "", 0, false},
                      TailCase{"Zero", MARKER + "0", 0, false},
                      TailCase{"Odd", MARKER + "40001", 0, false},
                      TailCase{"NotAMultipleOf4", MARKER + "40002", 0, false},
                      TailCase{"PseudoHandle", MARKER + "FFFFFFFF", 0, false},
                      TailCase{"NineDigits", MARKER + "000040000", 0, false},
                      TailCase{"LowerCase", MARKER + "4000c", 0, false},
                      TailCase{"TrailingText", MARKER + "40000 x", 0, false},
                      TailCase{"AnOption", "/S", 0, false},
                      // A handle the wait fails on.
                      TailCase{"NotAProcess", MARKER + "40004", 1, false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// The marker is honoured only by a copy that runs from a removal folder, as
// the original makes them, under the uninstaller's name: a copy anywhere
// else, given the marker and a handle, waits for nothing and schedules
// nothing, wherever it is (a download folder, a drive's root, the Windows
// folder's Temp itself, another user's temporary folder).
struct CopyPlaceCase {
  const char *label;
  std::string path;
  bool copy;
};

class CopyPlaceTest : public UninstallRunTest,
                      public ::testing::WithParamInterface<CopyPlaceCase> {};

TEST_P(CopyPlaceTest, DecidesWhetherTheMarkerIsHonoured) {
  sim::AddFolder(GetParam().path.substr(0, GetParam().path.rfind('\\')));
  sim::WriteFile(GetParam().path, sim::Payload("uninstall.exe"));
  sim::SetModulePath(GetParam().path);
  RunUninstall(MARKER +
               HexOf(reinterpret_cast<uintptr_t>(sim::AddEndedProcess())));
  EXPECT_EQ(GetParam().copy ? 1 : 0,
            sim::CallCount(sim::Operation::WaitForSingleObject));
  std::vector<std::string> scheduled;
  if (GetParam().copy) {
    scheduled = {GetParam().path,
                 GetParam().path.substr(0, GetParam().path.rfind('\\'))};
  }
  EXPECT_EQ(scheduled, sim::PendingDeletions());
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_TRUE(sim::FileExists(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(
    Places, CopyPlaceTest,
    ::testing::Values(
        CopyPlaceCase{"RemovalFolder", COPY, true},
        CopyPlaceCase{"RemovalFolderOtherCase",
                      "c:\\windows\\temp\\UNINSTALL-0123456789ABCDEF\\"
                      "quillabyUNINSTALL.exe",
                      true},
        CopyPlaceCase{"DownloadFolder",
                      "C:\\Users\\u\\Downloads\\Quillabyuninstall.exe", false},
        CopyPlaceCase{"DriveRoot", "D:\\Quillabyuninstall.exe", false},
        CopyPlaceCase{"TempItself", TEMP + "Quillabyuninstall.exe", false},
        CopyPlaceCase{"EarlierForm",
                      TEMP + "uninstall-2C4-0\\Quillabyuninstall.exe", false},
        CopyPlaceCase{"FifteenDigits",
                      TEMP + "uninstall-0123456789ABCDE\\Quillabyuninstall.exe",
                      false},
        CopyPlaceCase{
            "SeventeenDigits",
            TEMP + "uninstall-0123456789ABCDEF0\\Quillabyuninstall.exe",
            false},
        CopyPlaceCase{
            "LowerCaseDigits",
            TEMP + "uninstall-0123456789abcdef\\Quillabyuninstall.exe", false},
        CopyPlaceCase{"AnotherName", COPY_FOLDER + "\\Otheruninstall.exe",
                      false},
        CopyPlaceCase{"Deeper", COPY_FOLDER + "\\x\\Quillabyuninstall.exe",
                      false},
        CopyPlaceCase{"UsersTemp",
                      "C:\\Users\\u\\AppData\\Local\\Temp\\uninstall-"
                      "0123456789ABCDEF\\Quillabyuninstall.exe",
                      false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace
}  // namespace uninstall_test
