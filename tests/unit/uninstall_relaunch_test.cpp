// The uninstaller's way out of the Windows folder: the installed one makes a
// folder of its own in the system's temporary folder (the Windows folder's
// Temp) before it removes anything, removes the saver itself, and takes its
// own file out last: on the NT family renamed into that folder, which alone
// is left to the next restart; on the 95 family deleted by a copy in that
// folder once the uninstaller has ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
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
    EXPECT_THAT(sim::PendingDeletions(), IsEmpty());
    EXPECT_EQ(0, sim::OpenProcessHandleCount());
  }

  // The renames that MoveFileExA made at once (flags 0).
  static std::vector<std::string> Renames() {
    std::vector<std::string> renames;
    for (const std::string &line :
         sim::TranscriptOf(sim::Operation::MoveFileExA)) {
      if (line.find(", 0x0) = ") != std::string::npos) {
        renames.push_back(line);
      }
    }
    return renames;
  }
};

// The NT family, asked or silent: one process, which removes the saver and
// last renames its own file into its new removal folder, after the key;
// only that file and that folder wait for the restart, nothing in the
// Windows folder does, and the run ends with the removal's result. A
// read-only uninstaller is made writable once moved, so that the restart
// can delete it.
struct NtWayOutCase {
  const char *label;
  std::string tail;
  std::vector<std::string> boxes;
  int code;
  bool readOnly;
};

class NtWayOutTest : public RelaunchTest,
                     public ::testing::WithParamInterface<NtWayOutCase> {};

TEST_P(NtWayOutTest, RenamesItsOwnFileOutLastAndStartsNothing) {
  sim::SetReadOnly(SaverFile(SAVER_UNINSTALLER), GetParam().readOnly);
  std::vector<char> tail(GetParam().tail.begin(), GetParam().tail.end());
  tail.push_back('\0');
  EXPECT_EQ(GetParam().code,
            WinMain(sim::Module(), nullptr, tail.data(), SW_SHOWDEFAULT));
  const std::string folder = LastFolderTried();
  const std::string moved = folder + "\\Quillabyuninstall.exe";
  EXPECT_TRUE(IsRemovalFolderName(folder)) << folder;
  EXPECT_THAT(BoxSummaries(), ElementsAreArray(GetParam().boxes));
  EXPECT_THAT(sim::StartedProcesses(), IsEmpty());
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
  EXPECT_EQ(sim::Payload("uninstall.exe"), sim::ReadFile(moved));
  EXPECT_FALSE(sim::IsReadOnly(moved));
  EXPECT_THAT(sim::PendingDeletions(), ElementsAre(moved, folder));
  EXPECT_THAT(
      sim::TranscriptOf({sim::Operation::CreateDirectoryA,
                         sim::Operation::DeleteFileA,
                         sim::Operation::RegDeleteKeyA,
                         sim::Operation::MoveFileExA}),
      ElementsAre(
          "CreateDirectoryA(\"" + folder + "\", security of 72 bytes) = 1",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.scr") = 1)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.dat") = 1)",
          R"(RegDeleteKeyA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby") = 0)",
          R"(MoveFileExA("C:\WINDOWS\Quillabyuninstall.exe", ")" + moved +
              "\", 0x0) = 1",
          "MoveFileExA(\"" + moved + "\", NULL, 0x4) = 1",
          "MoveFileExA(\"" + folder + "\", NULL, 0x4) = 1"));
  EXPECT_EQ(0, sim::OpenProcessHandleCount());
  EXPECT_EQ(0, sim::OpenFileCount());
}

INSTANTIATE_TEST_SUITE_P(
    AskedOrSilent, NtWayOutTest,
    ::testing::Values(
        NtWayOutCase{"Asked", "", {QUESTION_BOX, REMOVED_BOX}, 0, false},
        NtWayOutCase{"Silent", "/S", {}, 0, false},
        NtWayOutCase{"SilentReadOnly", "/S", {}, 0, true},
        NtWayOutCase{"AskedReadOnly", "", {QUESTION_BOX, REMOVED_BOX}, 0,
                     true}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// The NT family: where the key stays (it could not be deleted), the
// uninstaller it names stays with it, so that the removal can be started
// again from the list; a rename that fails leaves the file where it is,
// reported and never scheduled. Either way the new folder is taken away
// again and nothing waits for the restart; the silent run's code says that
// parts remain.
struct NtKeepCase {
  const char *label;
  void (*arrange)();
  std::vector<std::string> errorBoxes;
};

class NtKeepTest : public RelaunchTest,
                   public ::testing::WithParamInterface<NtKeepCase> {};

TEST_P(NtKeepTest, KeepsItsFileInPlaceUnscheduled) {
  for (const char *tail : {"", "/S"}) {
    sim::Reset();
    SetUp();
    GetParam().arrange();
    std::vector<char> text(tail, tail + std::strlen(tail) + 1);
    int code = WinMain(sim::Module(), nullptr, text.data(), SW_SHOWDEFAULT);
    std::vector<std::string> boxes;
    if (*tail == '\0') {
      boxes.push_back(QUESTION_BOX);
      boxes.insert(boxes.end(), GetParam().errorBoxes.begin(),
                   GetParam().errorBoxes.end());
      boxes.push_back(ERRORS_BOX);
    }
    EXPECT_EQ(*tail == '\0' ? 0 : 1, code) << tail;
    EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes)) << tail;
    EXPECT_TRUE(sim::FileExists(SaverFile(SAVER_UNINSTALLER))) << tail;
    EXPECT_THAT(sim::PendingDeletions(), IsEmpty()) << tail;
    EXPECT_THAT(BeneathTemp(WINDOWS), IsEmpty()) << tail;
    EXPECT_THAT(sim::StartedProcesses(), IsEmpty()) << tail;
  }
}

INSTANTIATE_TEST_SUITE_P(
    KeyOrRename, NtKeepTest,
    ::testing::Values(
        NtKeepCase{"KeyStays",
                   [] { sim::FailAllCalls(sim::Operation::RegDeleteKeyA); },
                   {"Error Removing Registry Key:|HKEY_LOCAL_MACHINE\\SOFTWARE"
                    "\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                    "Quillaby|16"}},
        NtKeepCase{"RenameRefused",
                   [] { sim::FailCall(sim::Operation::MoveFileExA, 1); },
                   {FileErrorBox("C:\\WINDOWS\\Quillabyuninstall.exe")}},
        // Held open by another program, without leave to delete or read:
        // nothing tells whose it is, so the key stays with it.
        NtKeepCase{"RenameHeld",
                   [] {
                     sim::SetLocked(WINDOWS + "Quillabyuninstall.exe", true);
                   },
                   {FileErrorBox("C:\\WINDOWS\\Quillabyuninstall.exe"),
                    "Registry Key Left in Place, Remove With:|C:\\WINDOWS\\"
                    "Quillabyuninstall.exe|48"}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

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
  EXPECT_THAT(sim::PendingDeletions(),
              ElementsAre(second + "\\Quillabyuninstall.exe", second));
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

// Full control for the administrators and the system, inherited by what the
// folder holds, nobody else, and nothing inherited from the temporary
// folder above (the list is protected).
TEST_F(RelaunchTest, RemovalFolderIsForAdministratorsAndTheSystemOnly) {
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
// as the 95 family may give it; anywhere else it deletes the installed
// uninstaller as any other file of the saver. Each way, it removes the key
// itself, but where the installed uninstaller stays: the key stays with it.
struct OwnPathCase {
  const char *label;
  std::string ownPath;
  bool itself;
  // Whether the installed uninstaller is left: where the program cannot
  // read its own file, nothing tells that the installed one is the saver's.
  bool uninstallerLeft;
};

class OwnPathTest : public RelaunchTest,
                    public ::testing::WithParamInterface<OwnPathCase> {};

TEST_P(OwnPathTest, DecidesWhetherItsFileIsRenamedOut) {
  sim::SetShortName(SaverFile(SAVER_UNINSTALLER), "QUILLA~1.EXE");
  sim::SetModulePath(GetParam().ownPath);
  if (!GetParam().itself && !GetParam().uninstallerLeft) {
    sim::AddFolder(
        GetParam().ownPath.substr(0, GetParam().ownPath.rfind('\\')));
    sim::WriteFile(GetParam().ownPath, sim::Payload("uninstall.exe"));
  }
  RunUninstall();
  EXPECT_EQ(GetParam().itself ? 1u : 0u, Renames().size());
  bool deleted = !GetParam().itself && !GetParam().uninstallerLeft;
  EXPECT_EQ(deleted ? 1 : 0,
            static_cast<int>(std::count(
                sim::Transcript().begin(), sim::Transcript().end(),
                R"(DeleteFileA("C:\WINDOWS\Quillabyuninstall.exe") = 1)")));
  EXPECT_EQ(GetParam().uninstallerLeft ? 0 : 1,
            sim::CallCount(sim::Operation::RegDeleteKeyA));
  EXPECT_EQ(GetParam().uninstallerLeft ? 1 : 0, SaverFilesLeft());
  EXPECT_THAT(sim::StartedProcesses(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    LongShortOrElsewhere, OwnPathTest,
    ::testing::Values(
        OwnPathCase{"Long", "C:\\WINDOWS\\Quillabyuninstall.exe", true,
                    false},
        OwnPathCase{"OtherCase", "c:\\windows\\QUILLABYUNINSTALL.EXE", true,
                    false},
        OwnPathCase{"Short", "C:\\WINDOWS\\QUILLA~1.EXE", true, false},
        OwnPathCase{"ForwardSlash", "C:/WINDOWS/Quillabyuninstall.exe", true,
                    false},
        OwnPathCase{"DistributionFolder", "A:\\Quillabyuninstall.exe", false,
                    false},
        OwnPathCase{"SameNameElsewhere",
                    "C:\\WINDOWS\\TEMP\\Quillabyuninstall.exe", false,
                    false},
        // Longer than the buffer: the system gives it cut, and it is not
        // taken for anything.
        OwnPathCase{"TooLong",
                    "C:\\WINDOWS\\" + std::string(250, 'x') +
                        "\\Quillabyuninstall.exe",
                    false, true}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- The way out failing -----------------------------------------------------

// What the box names: the folder last tried, or the copy in it.
enum class Shown { Folder, Copy };

struct StartFailureCase {
  const char *label;
  DWORD platform;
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

// After the question, nothing is removed: the box names what could not be
// made or started, nothing of the attempt stays beneath the temporary
// folder, and a silent run ends with 4.
TEST_P(StartFailureTest, ShowsThePathAndLeavesNothing) {
  for (const char *tail : {"", "/S"}) {
    sim::Reset();
    SetUp();
    sim::SetPlatform(GetParam().platform);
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
    std::vector<char> text(tail, tail + std::strlen(tail) + 1);
    int code = WinMain(sim::Module(), nullptr, text.data(), SW_SHOWDEFAULT);
    std::string folder = LastFolderTried();
    EXPECT_TRUE(IsRemovalFolderName(folder, windows + "Temp\\")) << folder;
    std::vector<std::string> boxes;
    if (*tail == '\0') {
      boxes = {QUESTION_BOX,
               StartErrorBox(GetParam().shown == Shown::Folder
                                 ? folder
                                 : folder + "\\Quillabyuninstall.exe")};
    }
    EXPECT_EQ(*tail == '\0' ? 0 : 4, code) << tail;
    EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes)) << tail;
    ExpectNothingRemoved(windows);
    EXPECT_EQ(before, BeneathTemp(windows)) << tail;
    EXPECT_THAT(sim::StartedProcesses(), IsEmpty()) << tail;
  }
}

constexpr DWORD NT = VER_PLATFORM_WIN32_NT;
constexpr DWORD W95 = VER_PLATFORM_WIN32_WINDOWS;

INSTANTIATE_TEST_SUITE_P(
    FolderCopyOrStart, StartFailureTest,
    ::testing::Values(
        StartFailureCase{
            "FolderRefused", NT,
            [] { sim::FailAllCalls(sim::Operation::CreateDirectoryA); },
            Shown::Folder},
        StartFailureCase{
            "FolderRefused95", W95,
            [] { sim::FailAllCalls(sim::Operation::CreateDirectoryA); },
            Shown::Folder},
        StartFailureCase{"CopyRefused95", W95,
                         [] { sim::FailCall(sim::Operation::CopyFileA, 1); },
                         Shown::Copy},
        StartFailureCase{
            "CopyNotMadeWritable95", W95,
            [] { sim::FailCall(sim::Operation::SetFileAttributesA, 1); },
            Shown::Copy},
        StartFailureCase{"HandleRefused95", W95,
                         [] { sim::FailCall(sim::Operation::OpenProcess, 1); },
                         Shown::Copy},
        StartFailureCase{
            "StartRefused95", W95,
            [] { sim::FailCall(sim::Operation::CreateProcessA, 1); },
            Shown::Copy},
        // The folder fits, the file's path in it does not: a Windows folder
        // of 210 bytes.
        StartFailureCase{"PathTooLong", NT, [] {}, Shown::Folder,
                         "C:\\" + std::string(207, 'w') + "\\"},
        StartFailureCase{"PathTooLong95", W95, [] {}, Shown::Folder,
                         "C:\\" + std::string(207, 'w') + "\\"},
        // A Windows folder without its Temp folder.
        StartFailureCase{"NoTemporaryFolder", NT, [] {}, Shown::Folder,
                         "C:\\WIN\\", false},
        StartFailureCase{"NoTemporaryFolder95", W95, [] {}, Shown::Folder,
                         "C:\\WIN\\", false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- The 95 family's original ------------------------------------------------

class Original95Test : public RelaunchTest {
 protected:
  void SetUp() override {
    RelaunchTest::SetUp();
    sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  }
};

// Before it removes anything it starts its copy, with the marker and a
// handle to itself that the copy may wait on and ask the exit code of; then
// it removes everything but its own file itself, the question and the
// closing box included, and ends with the removal's result. It schedules
// nothing: its file is the copy's to delete.
TEST_F(Original95Test, StartsItsCopyFirstAndRemovesAllButItsFile) {
  for (const char *tail : {"", "/S"}) {
    sim::Reset();
    SetUp();
    std::vector<char> text(tail, tail + std::strlen(tail) + 1);
    int code = WinMain(sim::Module(), nullptr, text.data(), SW_SHOWDEFAULT);
    const std::string folder = LastFolderTried();
    const std::string copy = folder + "\\Quillabyuninstall.exe";
    EXPECT_EQ(0, code);
    EXPECT_THAT(
        sim::TranscriptOf(
            {sim::Operation::CreateDirectoryA, sim::Operation::CopyFileA,
             sim::Operation::OpenProcess, sim::Operation::CreateProcessA,
             sim::Operation::DeleteFileA, sim::Operation::RegDeleteKeyA}),
        ElementsAre(
            "CreateDirectoryA(\"" + folder + "\", security of 72 bytes) = 1",
            R"(CopyFileA("C:\WINDOWS\Quillabyuninstall.exe", ")" + copy +
                "\", 1) = 1",
            "OpenProcess(0x100400, 1, 0x2C4) = starter 0x40000",
            "CreateProcessA(\"" + copy + "\", \"\\\"" + copy +
                "\\\" *removal-copy* 40000\", NULL, NULL, 1, 0x0, NULL, \"" +
                folder + "\") = 1",
            R"(DeleteFileA("C:\WINDOWS\Quillaby.scr") = 1)",
            R"(DeleteFileA("C:\WINDOWS\Quillaby.dat") = 1)",
            R"(RegDeleteKeyA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby") = 0)"))
        << tail;
    std::vector<std::string> boxes;
    if (*tail == '\0') {
      boxes = {QUESTION_BOX, REMOVED_BOX};
    }
    EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes)) << tail;
    EXPECT_TRUE(sim::FileExists(SaverFile(SAVER_UNINSTALLER)));
    EXPECT_FALSE(sim::FileExists(WINDOWS + "WININIT.INI"));
    EXPECT_EQ(sim::Payload("uninstall.exe"), sim::ReadFile(copy));
    ASSERT_EQ(1u, sim::StartedProcesses().size());
    EXPECT_EQ(folder, sim::StartedProcesses()[0].currentFolder);
    ASSERT_EQ(1u, sim::StartedProcesses()[0].inheritedHandlesToStarter.size());
    EXPECT_EQ(0x40000u,
              sim::StartedProcesses()[0].inheritedHandlesToStarter[0]);
    EXPECT_EQ(0, sim::OpenProcessHandleCount());
  }
}

// Answered No, it makes nothing and starts nothing.
TEST_F(Original95Test, AnsweredNoStartsNothing) {
  sim::AnswerNextBox(IDNO);
  RunUninstall();
  EXPECT_THAT(BoxSummaries(), ElementsAre(QUESTION_BOX));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::CreateDirectoryA));
  EXPECT_THAT(sim::StartedProcesses(), IsEmpty());
  EXPECT_EQ(3, SaverFilesLeft());
}

// An uninstaller installed read-only (from a read-only disk) gives a copy
// that is read-only too: it is made writable, so that the restart can
// delete it.
TEST_F(Original95Test, ReadOnlyCopyIsMadeWritable) {
  sim::SetReadOnly(SaverFile(SAVER_UNINSTALLER), true);
  RunUninstall();
  const std::string copy = LastFolderTried() + "\\Quillabyuninstall.exe";
  ASSERT_TRUE(sim::FileExists(copy));
  EXPECT_FALSE(sim::IsReadOnly(copy));
  EXPECT_EQ(1u, sim::StartedProcesses().size());
}

// A name taken, by a folder an earlier removal left for its restart or by
// a file, is passed over. The simulated clock stands still, so that each run
// tries the same names in the same order.
TEST_F(Original95Test, TakenNamesArePassedOver) {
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
  EXPECT_THAT(BoxSummaries(), ElementsAre(QUESTION_BOX, REMOVED_BOX));
}

// 64 names are tried: once each is taken, the box names the last one tried,
// and the folders that were there stay. (Each run leaves its folder, and
// its own file, which its copy would delete.)
TEST_F(Original95Test, EveryNameTakenIsReported) {
  std::vector<std::string> made;
  for (int run = 0; run < 64; ++run) {
    InstallSaver();
    RunUninstall();
    ASSERT_EQ(static_cast<size_t>(run + 1), sim::StartedProcesses().size());
    made.push_back(LastFolderTried());
  }
  EXPECT_EQ(64, static_cast<int>(std::set<std::string>(made.begin(),
                                                       made.end()).size()));
  size_t before = sim::FolderNames().size();
  InstallSaver();
  size_t boxes = sim::Boxes().size();
  RunUninstall();
  EXPECT_EQ(64u, sim::StartedProcesses().size());
  EXPECT_EQ(made.back(), LastFolderTried());
  std::vector<std::string> shown = BoxSummaries();
  EXPECT_THAT(std::vector<std::string>(shown.begin() + boxes, shown.end()),
              ElementsAre(QUESTION_BOX, StartErrorBox(made.back())));
  EXPECT_EQ(before, sim::FolderNames().size());
  EXPECT_EQ(3, SaverFilesLeft());
}

// --- The 95 family's copy -----------------------------------------------------

class CopyTest : public UninstallRunTest {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
    sim::WriteFile(COPY, sim::Payload("uninstall.exe"));
    sim::SetModulePath(COPY);
    // What the original left: its own file alone.
    sim::RemoveFile(SaverFile(SAVER_SCREEN_SAVER));
    sim::RemoveFile(SaverFile(SAVER_DATA_FILE));
    sim::RemoveKey(SAVER_KEY);
  }

  // Runs as the copy that the original started with a handle to itself,
  // which has ended by now; returns its exit code.
  static int RunCopy() {
    std::string tail =
        MARKER + HexOf(reinterpret_cast<uintptr_t>(sim::AddEndedProcess()));
    std::vector<char> text(tail.begin(), tail.end());
    text.push_back('\0');
    return WinMain(sim::Module(), nullptr, text.data(), SW_SHOWDEFAULT);
  }

  static const std::string &OwnLine() {
    static const std::string line =
        "[rename]\r\nNUL=C:\\WINDOWS\\Temp\\UNINST~1\\QUILLA~1.EXE\r\n";
    return line;
  }
};

// It asks nothing and shows nothing: it checks that the handle is a
// process's, waits for it to end, deletes the original's file, and leaves
// only its own file to the restart, in WININIT.INI's [rename] section in its
// short form, right after the header, with every byte that was there kept;
// its folder is not scheduled, since that system deletes only files at its
// restart.
TEST_F(CopyTest, WaitsThenDeletesTheOriginalsFileAndSchedulesItself) {
  sim::WriteFile(WINDOWS + "WININIT.INI",
                 "[rename]\r\nNUL=C:\\OLD.TMP\r\nNUL=C:\\WINDOWS\\OLDER.TMP\r\n"
                 "C:\\WINDOWS\\SYSTEM\\A.DLL=C:\\WINDOWS\\SYSTEM\\A.NEW\r\n"
                 "[other]\r\nkept=1\r\n");
  EXPECT_EQ(0, RunCopy());
  EXPECT_THAT(sim::TranscriptOf({sim::Operation::GetExitCodeProcess,
                                 sim::Operation::WaitForSingleObject,
                                 sim::Operation::DeleteFileA,
                                 sim::Operation::MessageBoxA}),
              ElementsAre("GetExitCodeProcess(ended process 0x40000) = 1",
                          "WaitForSingleObject(ended process 0x40000, "
                          "INFINITE) = 0x0",
                          R"(DeleteFileA("C:\WINDOWS\Quillabyuninstall.exe") = 1)"));
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_EQ(
      "[rename]\r\nNUL=C:\\WINDOWS\\Temp\\UNINST~1\\QUILLA~1.EXE\r\n"
      "NUL=C:\\OLD.TMP\r\nNUL=C:\\WINDOWS\\OLDER.TMP\r\n"
      "C:\\WINDOWS\\SYSTEM\\A.DLL=C:\\WINDOWS\\SYSTEM\\A.NEW\r\n"
      "[other]\r\nkept=1\r\n",
      sim::ReadFile(WINDOWS + "WININIT.INI"));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::MoveFileExA));
  EXPECT_EQ(0, sim::OpenProcessHandleCount());
  EXPECT_EQ(0, sim::OpenFileCount());
}

// The original's file is taken again for what it is now: it goes only
// where it is still this program's bytes and no entry of the saver names
// it. A new install written between (of this build, with its key; of
// another build, before its key), a key the removal kept, a key that
// cannot be read, a file held past the retries: each stays, and none is
// ever scheduled; the copy's own line is all WININIT.INI gets.
struct LateCase {
  const char *label;
  void (*arrange)();
  bool deleted;
};

class LateDeletionTest : public CopyTest,
                         public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateDeletionTest, DeletesOnlyWhatIsStillTheRemovedSavers) {
  GetParam().arrange();
  std::string before = sim::FileExists(SaverFile(SAVER_UNINSTALLER))
                           ? sim::ReadFile(SaverFile(SAVER_UNINSTALLER))
                           : "";
  EXPECT_EQ(0, RunCopy());
  EXPECT_EQ(!GetParam().deleted,
            sim::FileExists(SaverFile(SAVER_UNINSTALLER)));
  if (!GetParam().deleted) {
    EXPECT_EQ(before, sim::ReadFile(SaverFile(SAVER_UNINSTALLER)));
  }
  EXPECT_EQ(OwnLine(), sim::ReadFile(WINDOWS + "WININIT.INI"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(0, sim::OpenFileCount());
}

INSTANTIATE_TEST_SUITE_P(
    WhatIsThereNow, LateDeletionTest,
    ::testing::Values(
        LateCase{"Removed", [] {}, true},
        LateCase{"ReadOnly",
                 [] {
                   sim::SetReadOnly(WINDOWS + "Quillabyuninstall.exe", true);
                 },
                 true},
        // Let go of a moment after the original's end.
        LateCase{"LetGoLate",
                 [] {
                   sim::SetLockedUntilSleeps(WINDOWS + "Quillabyuninstall.exe",
                                             3);
                 },
                 true},
        LateCase{"InstalledAgain",
                 [] {
                   for (const char *suffix : SUFFIXES) {
                     sim::WriteFile(WINDOWS + "Quillaby" + suffix,
                                    sim::Payload(suffix));
                   }
                   sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                 WINDOWS + "Quillabyuninstall.exe" + '\0');
                 },
                 false},
        LateCase{"OtherBuildBeforeItsKey",
                 [] {
                   sim::WriteFile(WINDOWS + "Quillabyuninstall.exe",
                                  "another build's uninstaller");
                 },
                 false},
        LateCase{"KeyKept",
                 [] {
                   sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                 WINDOWS + "Quillabyuninstall.exe" + '\0');
                 },
                 false},
        LateCase{"KeyUnreadable",
                 [] {
                   sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                 WINDOWS + "Quillabyuninstall.exe" + '\0');
                   sim::FailAllCalls(sim::Operation::RegQueryValueExA);
                 },
                 false},
        LateCase{"Held",
                 [] {
                   sim::SetLocked(WINDOWS + "Quillabyuninstall.exe", true);
                 },
                 false},
        LateCase{"AlreadyGone",
                 [] { sim::RemoveFile(WINDOWS + "Quillabyuninstall.exe"); },
                 true}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// A wait that fails is a failure: exit code 1, nothing deleted, nothing
// scheduled, no box.
TEST_F(CopyTest, FailedWaitDeletesAndSchedulesNothing) {
  sim::FailAllCalls(sim::Operation::WaitForSingleObject);
  EXPECT_EQ(1, RunCopy());
  EXPECT_TRUE(sim::FileExists(SaverFile(SAVER_UNINSTALLER)));
  EXPECT_FALSE(sim::FileExists(WINDOWS + "WININIT.INI"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(0, sim::OpenProcessHandleCount());
}

// Only the marker and one handle, in the hexadecimal digits the original
// writes, a multiple of 4 that names a process, makes a copy, and only on
// the 95 family; anything else (a bare handle, a number typed at a console,
// a pipe's handle or /S after it, a handle of another kind, and every tail
// on the NT family, which hands over to no copy) is an ordinary run: it
// asks before it removes, writes to no handle, and schedules nothing of its
// own.
struct TailCase {
  const char *label;
  std::string tail;
  DWORD platform;
  bool copy;  // whether it ran as the copy
};

class CommandTailTest : public UninstallRunTest,
                        public ::testing::WithParamInterface<TailCase> {};

TEST_P(CommandTailTest, DecidesWhetherThisIsTheCopy) {
  sim::SetPlatform(GetParam().platform);
  sim::WriteFile(COPY, sim::Payload("uninstall.exe"));
  sim::SetModulePath(COPY);
  HANDLE ended = sim::AddEndedProcess();
  ASSERT_EQ(0x40000u, reinterpret_cast<uintptr_t>(ended));
  uintptr_t pipe = sim::AddPipe();
  ASSERT_EQ(0x1000u, pipe);
  sim::RemoveKey(SAVER_KEY);
  sim::AnswerNextBox(IDNO);
  RunUninstall(GetParam().tail);
  EXPECT_EQ(GetParam().copy ? 1 : 0,
            sim::CallCount(sim::Operation::WaitForSingleObject));
  ASSERT_EQ(GetParam().copy ? 0u : 1u, sim::Boxes().size());
  if (!GetParam().copy) {
    EXPECT_EQ(QUESTION_BOX, BoxSummaries().front());
  }
  EXPECT_EQ("", sim::PipeContents());
  EXPECT_THAT(sim::PendingDeletions(), IsEmpty());
  EXPECT_EQ(GetParam().copy, sim::FileExists(WINDOWS + "WININIT.INI"));
  EXPECT_EQ(GetParam().copy ? 2 : 3, SaverFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    HandlesAndOtherTexts, CommandTailTest,
    ::testing::Values(
        TailCase{"TheHandle", MARKER + "40000", W95, true},
        TailCase{"LeadingZeros", MARKER + "00040000", W95, true},
        TailCase{"TheHandleOnNt", MARKER + "40000", NT, false},
        TailCase{"BareHandle", "40000", W95, false},
        TailCase{"ALetter", "C", W95, false},
        TailCase{"MarkerAlone", MARKER, W95, false},
        TailCase{"MarkerCut", "*removal-copy*", W95, false},
        TailCase{"MarkerOtherCase", "*REMOVAL-COPY* 40000", W95, false},
        TailCase{"None", "", W95, false},
        TailCase{"Zero", MARKER + "0", W95, false},
        TailCase{"Odd", MARKER + "40001", W95, false},
        TailCase{"NotAMultipleOf4", MARKER + "40002", W95, false},
        TailCase{"PseudoHandle", MARKER + "FFFFFFFF", W95, false},
        TailCase{"NineDigits", MARKER + "000040000", W95, false},
        TailCase{"LowerCase", MARKER + "4000c", W95, false},
        TailCase{"TrailingText", MARKER + "40000 x", W95, false},
        // The earlier silent hand-over's form: a pipe and /S after the
        // handle.
        TailCase{"PipeAndSilent", MARKER + "40000 1000 /S", W95, false},
        TailCase{"PipeAndSilentOnNt", MARKER + "40000 1000 /S", NT, false},
        TailCase{"AnOption", "/S /S", W95, false},
        // A handle that names no process: a pipe's, one never given.
        TailCase{"APipesHandle", MARKER + "1000", W95, false},
        TailCase{"NotAHandle", MARKER + "40004", W95, false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// The marker is honoured only by a copy that runs from a removal folder, as
// the original makes them, beneath this Windows folder's Temp and under the
// uninstaller's name: a copy anywhere else, given the marker and a handle,
// waits for nothing and schedules nothing, wherever it is (a download
// folder, a drive's root, the Windows folder's Temp itself, another user's
// temporary folder, a folder of the very form on another drive).
struct CopyPlaceCase {
  const char *label;
  std::string path;
  bool copy;
};

class CopyPlaceTest : public UninstallRunTest,
                      public ::testing::WithParamInterface<CopyPlaceCase> {};

TEST_P(CopyPlaceTest, DecidesWhetherTheMarkerIsHonoured) {
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  sim::AddFolder(GetParam().path.substr(0, GetParam().path.rfind('\\')));
  sim::WriteFile(GetParam().path, sim::Payload("uninstall.exe"));
  sim::SetModulePath(GetParam().path);
  sim::RemoveKey(SAVER_KEY);
  sim::AnswerNextBox(IDNO);
  RunUninstall(MARKER +
               HexOf(reinterpret_cast<uintptr_t>(sim::AddEndedProcess())));
  EXPECT_EQ(GetParam().copy ? 1 : 0,
            sim::CallCount(sim::Operation::WaitForSingleObject));
  EXPECT_EQ(GetParam().copy,
            sim::FileExists(WINDOWS + "WININIT.INI") &&
                sim::ReadFile(WINDOWS + "WININIT.INI").find("NUL=") !=
                    std::string::npos);
  EXPECT_EQ(GetParam().copy ? 2 : 3, SaverFilesLeft());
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
        // The right length and digits, another start.
        CopyPlaceCase{"OtherDrive",
                      "D:\\WINDOWS\\Temp\\uninstall-0123456789ABCDEF\\"
                      "Quillabyuninstall.exe",
                      false},
        CopyPlaceCase{"OtherFolderSameLength",
                      "C:\\WINDOWX\\Temp\\uninstall-0123456789ABCDEF\\"
                      "Quillabyuninstall.exe",
                      false},
        CopyPlaceCase{"UsersTemp",
                      "C:\\Users\\u\\AppData\\Local\\Temp\\uninstall-"
                      "0123456789ABCDEF\\Quillabyuninstall.exe",
                      false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

}  // namespace
}  // namespace uninstall_test
