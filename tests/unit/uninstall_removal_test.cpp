// The removal: the saver's three files, its key in the list of removable
// programs and its selection as the user's screen saver, each in every
// state it can meet, with the closing message that the run ends with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "uninstall_fixture.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace uninstall_test {
namespace {

// The whole road of a removal started by hand, call by call: the check
// whether this is the installed uninstaller comes before the question; then
// what is there is looked at before anything is touched (the key's
// UninstallString, its install record, here none, and its subkeys; this
// program's own file, each file's digest); the selection before the files,
// the key last.
TEST_F(UninstallRunTest, PlainRemovalMakesExactlyTheseCalls) {
  RunUninstall();
  EXPECT_THAT(
      sim::Transcript(),
      ElementsAre(
          R"(GetVersionExA(148) = 1)",
          R"(LoadStringA(setup, 1, 256) = 8)",
          R"(GetWindowsDirectoryA(256) = 10)",
          R"(GetModuleFileNameA(NULL, 256) = 24)",
          R"(GetShortPathNameA("A:\Quillabyuninstall.exe", 256) = 15, "A:\QUILLA~1.EXE")",
          R"(GetShortPathNameA("C:\WINDOWS\Quillabyuninstall.exe", 256) = 23, "C:\WINDOWS\QUILLA~1.EXE")",
          R"(lstrcmpiA("A:\QUILLA~1.EXE", "C:\WINDOWS\QUILLA~1.EXE") = -1)",
          R"(MessageBoxA(NULL, "Do you want to remove Quillaby?", "Quillaby Uninstall", 0x4) = 6)",
          R"(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall", 0, 0x20019) = 0)",
          R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby", 0, 0x20019) = 0)",
          R"(RegQueryValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "UninstallString", 258) = 0, type 1, 33 bytes)",
          R"(lstrcmpiA("C:\WINDOWS\Quillabyuninstall.exe", "C:\WINDOWS\Quillabyuninstall.exe") = 0)",
          R"(RegQueryValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "Quillaby.scr", 32) = 2)",
          R"(RegQueryValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "Quillaby.dat", 32) = 2)",
          R"(RegQueryValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, "Quillabyuninstall.exe", 32) = 2)",
          R"(RegEnumKeyA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby, 0, 256) = 259)",
          R"(RegCloseKey(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Quillaby) = 0)",
          R"(RegCloseKey(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall) = 0)",
          R"(GetModuleFileNameA(NULL, 256) = 24)",
          R"(CreateFileA("A:\Quillabyuninstall.exe", 0x80000000, 0x3, NULL, 3, 0x80) = file)",
          R"(ReadFile(file, 65536) = 1, 2050)",
          R"(ReadFile(file, 65536) = 1, 0)",
          R"(CloseHandle(file) = 1)",
          R"(CreateFileA("C:\WINDOWS\Quillaby.scr", 0x80000000, 0x3, NULL, 3, 0x80) = file)",
          R"(ReadFile(file, 65536) = 1, 65536)",
          R"(ReadFile(file, 65536) = 1, 252)",
          R"(ReadFile(file, 65536) = 1, 0)",
          R"(CloseHandle(file) = 1)",
          R"(CreateFileA("C:\WINDOWS\Quillaby.dat", 0x80000000, 0x3, NULL, 3, 0x80) = file)",
          R"(ReadFile(file, 65536) = 1, 4100)",
          R"(ReadFile(file, 65536) = 1, 0)",
          R"(CloseHandle(file) = 1)",
          R"(CreateFileA("C:\WINDOWS\Quillabyuninstall.exe", 0x80000000, 0x3, NULL, 3, 0x80) = file)",
          R"(ReadFile(file, 65536) = 1, 2050)",
          R"(ReadFile(file, 65536) = 1, 0)",
          R"(CloseHandle(file) = 1)",
          R"(RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\Desktop", 0, 0x3) = 0)",
          R"(RegQueryValueExA(HKCU\Control Panel\Desktop, "SCRNSAVE.EXE", 255) = 2)",
          R"(RegCloseKey(HKCU\Control Panel\Desktop) = 0)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillaby.scr", 0x80) = 1)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.scr") = 1)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillaby.dat", 0x80) = 1)",
          R"(DeleteFileA("C:\WINDOWS\Quillaby.dat") = 1)",
          R"(SetFileAttributesA("C:\WINDOWS\Quillabyuninstall.exe", 0x80) = 1)",
          R"(DeleteFileA("C:\WINDOWS\Quillabyuninstall.exe") = 1)",
          R"(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall", 0, 0x20019) = 0)",
          R"(RegDeleteKeyA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby") = 0)",
          R"(RegCloseKey(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall) = 0)",
          R"(MessageBoxA(NULL, "Successfully Removed!", "Quillaby", 0x40) = 1)"));
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
  EXPECT_TRUE(sim::KeyExists(LIST_KEY));
  EXPECT_EQ(0, sim::OpenKeyCount());
  EXPECT_EQ(0, sim::OpenFileCount());
}

// What is scheduled for the next restart: on the NT family the paths given
// to MoveFileExA, on the 95 family the targets of WININIT.INI's "NUL="
// lines.
std::vector<std::string> PendingDeletions(DWORD platform) {
  if (platform == VER_PLATFORM_WIN32_NT) {
    return sim::PendingDeletions();
  }
  std::vector<std::string> pending;
  std::string wininit = sim::ReadFile(WINDOWS + "WININIT.INI");
  size_t start = 0;
  while (start < wininit.size()) {
    size_t end = wininit.find("\r\n", start);
    std::string line = wininit.substr(start, end - start);
    if (line.compare(0, 4, "NUL=") == 0) {
      pending.push_back(line.substr(4));
    }
    start = end == std::string::npos ? wininit.size() : end + 2;
  }
  return pending;
}

// Makes the platform's scheduling for the restart fail: MoveFileExA, which
// needs an administrator, or the write of WININIT.INI.
void FailScheduling(DWORD platform) {
  sim::FailAllCalls(platform == VER_PLATFORM_WIN32_NT
                        ? sim::Operation::MoveFileExA
                        : sim::Operation::WriteFile);
}

// --- Each file in each state, on both families ----------------------------

// InUse: held as a running program holds its file, readable; Unreadable:
// held without sharing, so that nothing tells whose it is; NotTheSavers: a
// file of the saver's name with other content.
enum class FileState {
  Present,
  Absent,
  ReadOnly,
  InUse,
  Undeletable,
  Unreadable,
  NotTheSavers
};

// keyStays: for the installed uninstaller, a file that stays as not the
// saver's keeps the key with it, named with that file's path, and the run
// fails (`uninstallerClosing`).
struct FileStateCase {
  const char *label;
  FileState state;
  bool leftBehind;
  bool scheduled;
  bool errorBox;
  std::string closing;
  bool keptBox = false;
  bool keyStays = false;
  std::string uninstallerClosing = "";
};

const FileStateCase FILE_STATES[] = {
    {"Present", FileState::Present, false, false, false, REMOVED_BOX},
    {"Absent", FileState::Absent, false, false, false, REMOVED_BOX},
    {"ReadOnly", FileState::ReadOnly, false, false, false, REMOVED_BOX},
    {"InUse", FileState::InUse, true, true, false, RESTART_BOX},
    {"Undeletable", FileState::Undeletable, true, false, true, ERRORS_BOX,
     false, true, ERRORS_BOX},
    {"Unreadable", FileState::Unreadable, true, false, true, ERRORS_BOX, false,
     true, ERRORS_BOX},
    {"NotTheSavers", FileState::NotTheSavers, true, false, false,
     REMOVED_KEPT_BOX, true, true, ERRORS_KEPT_BOX},
};

// The short forms that the 95 family's WININIT.INI names the files by.
const char *const SHORT_PATHS[SAVER_FILES] = {"C:\\WINDOWS\\Quillaby.scr",
                                              "C:\\WINDOWS\\Quillaby.dat",
                                              "C:\\WINDOWS\\QUILLA~1.EXE"};

class FileStateTest
    : public UninstallRunTest,
      public ::testing::WithParamInterface<std::tuple<DWORD, int, int>> {};

TEST_P(FileStateTest, DecidesTheBoxesAndTheClosingMessage) {
  DWORD platform = std::get<0>(GetParam());
  int file = std::get<1>(GetParam());
  const FileStateCase &state = FILE_STATES[std::get<2>(GetParam())];
  std::string path = SaverFile(file);
  sim::SetPlatform(platform);
  switch (state.state) {
  case FileState::Present:
    break;
  case FileState::Absent:
    sim::RemoveFile(path);
    break;
  case FileState::ReadOnly:
    sim::SetReadOnly(path, true);
    break;
  case FileState::InUse:
    sim::SetRunning(path);
    break;
  case FileState::Unreadable:
    sim::SetLocked(path, true);
    break;
  case FileState::NotTheSavers:
    sim::WriteFile(path, sim::Payload(SUFFIXES[file]) + "changed");
    break;
  case FileState::Undeletable:
    // The uninstaller, deleted last, is tried again: it fails every time.
    sim::FailCall(sim::Operation::DeleteFileA, file + 1, ERROR_ACCESS_DENIED,
                  file == SAVER_UNINSTALLER);
    FailScheduling(platform);
    break;
  }
  RunUninstall();
  std::vector<std::string> boxes = {QUESTION_BOX};
  if (state.errorBox) {
    boxes.push_back(FileErrorBox(path));
  }
  if (state.keptBox) {
    boxes.push_back(KeptFileBox(path));
  }
  bool keyStays = state.keyStays && file == SAVER_UNINSTALLER;
  if (keyStays) {
    boxes.push_back(KeyKeptWithBox(path));
  }
  boxes.push_back(keyStays ? state.uninstallerClosing : state.closing);
  EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes));
  if (state.keptBox) {
    EXPECT_EQ(sim::Payload(SUFFIXES[file]) + "changed", sim::ReadFile(path));
    EXPECT_THAT(sim::TranscriptOf(sim::Operation::SetFileAttributesA),
                Not(Contains(HasSubstr(path + "\""))));
  }
  EXPECT_EQ(state.leftBehind, sim::FileExists(path));
  EXPECT_EQ(state.leftBehind ? 1 : 0, SaverFilesLeft());
  std::vector<std::string> scheduled;
  if (state.scheduled) {
    scheduled.push_back(platform == VER_PLATFORM_WIN32_NT ? path
                                                          : SHORT_PATHS[file]);
  }
  EXPECT_EQ(scheduled, PendingDeletions(platform));
  EXPECT_EQ(keyStays, sim::KeyExists(SAVER_KEY));
}

INSTANTIATE_TEST_SUITE_P(
    BothFamiliesEachFileEachState, FileStateTest,
    ::testing::Combine(::testing::Values(VER_PLATFORM_WIN32_NT,
                                         VER_PLATFORM_WIN32_WINDOWS),
                       ::testing::Range(0, static_cast<int>(SAVER_FILES)),
                       ::testing::Range(0, 7)),
    [](const auto &caseInfo) {
      return std::string(std::get<0>(caseInfo.param) == VER_PLATFORM_WIN32_NT
                             ? "NT_"
                             : "Windows95_") +
             std::string(SUFFIXES[std::get<1>(caseInfo.param)] + 1, 3) + "_" +
             FILE_STATES[std::get<2>(caseInfo.param)].label;
    });

// The installed uninstaller, which the system lets go of a moment after the
// program that ran from it has ended, is tried again every 100 ms for two
// seconds before it counts as held; the other files are not waited for.
struct LetGoCase {
  const char *label;
  int file;
  int sleeps;  // before the system lets go of the file
  int expectedSleeps;
  bool removedAtOnce;
};

class LetGoTest : public UninstallRunTest,
                  public ::testing::WithParamInterface<LetGoCase> {};

TEST_P(LetGoTest, IsWaitedForOnlyWhereItIsTheUninstaller) {
  const LetGoCase &c = GetParam();
  std::string path = SaverFile(c.file);
  sim::SetLockedUntilSleeps(path, c.sleeps);
  sim::SetRunning(path);
  RunUninstall();
  EXPECT_EQ(c.expectedSleeps, sim::SleepCount());
  EXPECT_EQ(static_cast<DWORD>(c.expectedSleeps) * 100,
            sim::SleptMilliseconds());
  EXPECT_EQ(!c.removedAtOnce, sim::FileExists(path));
  std::vector<std::string> scheduled;
  if (!c.removedAtOnce) {
    scheduled.push_back(path);
  }
  EXPECT_EQ(scheduled, PendingDeletions(VER_PLATFORM_WIN32_NT));
  EXPECT_THAT(BoxSummaries(),
              ElementsAre(QUESTION_BOX,
                          c.removedAtOnce ? REMOVED_BOX : RESTART_BOX));
}

INSTANTIATE_TEST_SUITE_P(
    UninstallerOrScreenSaver, LetGoTest,
    ::testing::Values(
        LetGoCase{"UninstallerLetGoAfterThreeTries", SAVER_UNINSTALLER, 3, 3,
                  true},
        LetGoCase{"UninstallerLetGoOnTheLastTry", SAVER_UNINSTALLER, 20, 20,
                  true},
        LetGoCase{"UninstallerStillHeld", SAVER_UNINSTALLER, 21, 20, false},
        LetGoCase{"ScreenSaverNotWaitedFor", SAVER_SCREEN_SAVER, 1, 0,
                  false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- WININIT.INI on the 95 family --------------------------------------------

// The installed uninstaller, held past its retries, is scheduled in
// WININIT.INI: exactly this line, in the short form and with CR LF, is what
// the 95 family's restart reads and carries out. It goes right after the
// first [rename] header, the section the restart surely reads, or into a
// new section at the end; every byte that was there stays, comments,
// duplicates, other sections and a second [rename] section included, in a
// file longer than any buffer of the program.
const std::string NUL_LINE = "NUL=C:\\WINDOWS\\QUILLA~1.EXE\r\n";

std::string ManyLines() {
  std::string lines;
  for (int i = 0; i < 100; ++i) {
    lines += "NUL=C:\\OTHER\\FILE" + std::to_string(i) + ".TMP\r\n";
  }
  return lines;
}

struct WininitCase {
  const char *label;
  std::optional<std::string> before;  // none: no WININIT.INI
  std::string after;
};

class WininitTest : public UninstallRunTest,
                    public ::testing::WithParamInterface<WininitCase> {};

TEST_P(WininitTest, KeepsEveryByteAndAddsTheLine) {
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  if (GetParam().before) {
    sim::WriteFile(WINDOWS + "WININIT.INI", *GetParam().before);
  }
  std::string path = SaverFile(SAVER_UNINSTALLER);
  sim::SetLockedUntilSleeps(path, 100);
  sim::SetRunning(path);
  RunUninstall();
  EXPECT_EQ(GetParam().after, sim::ReadFile(WINDOWS + "WININIT.INI"));
  EXPECT_THAT(BoxSummaries(), ElementsAre(QUESTION_BOX, RESTART_BOX));
  EXPECT_EQ(0, sim::OpenFileCount());
}

INSTANTIATE_TEST_SUITE_P(
    Files, WininitTest,
    ::testing::Values(
        WininitCase{"NoFile", std::nullopt, "[rename]\r\n" + NUL_LINE},
        WininitCase{"Empty", "", "[rename]\r\n" + NUL_LINE},
        WininitCase{"OneLine", "[rename]\r\nNUL=C:\\OLD.TMP\r\n",
                    "[rename]\r\n" + NUL_LINE + "NUL=C:\\OLD.TMP\r\n"},
        WininitCase{
            "CommentsDuplicatesSectionsLong",
            "; left by another installer\r\n[Other]\r\nx=1\r\n[RENAME]\r\n"
            "; pending\r\nNUL=C:\\A.TMP\r\nNUL=C:\\A.TMP\r\n" +
                ManyLines() + "[rename]\r\nC:\\B.DLL=C:\\B.NEW\r\n",
            "; left by another installer\r\n[Other]\r\nx=1\r\n[RENAME]\r\n" +
                NUL_LINE + "; pending\r\nNUL=C:\\A.TMP\r\nNUL=C:\\A.TMP\r\n" +
                ManyLines() + "[rename]\r\nC:\\B.DLL=C:\\B.NEW\r\n"},
        WininitCase{"HeaderAfterALongSection",
                    "[Other]\r\n" + ManyLines() + " \t[Rename] \r\nx=y\r\n",
                    "[Other]\r\n" + ManyLines() + " \t[Rename] \r\n" +
                        NUL_LINE + "x=y\r\n"},
        WininitCase{"NoSectionNoLineEnd", "[Other]\r\nx=1",
                    "[Other]\r\nx=1\r\n[rename]\r\n" + NUL_LINE},
        WininitCase{"HeaderLastWithoutLineEnd", "[rename]",
                    "[rename]\r\n" + NUL_LINE},
        WininitCase{"LineFeedsOnly", "[rename]\nNUL=C:\\OLD.TMP\n",
                    "[rename]\n" + NUL_LINE + "NUL=C:\\OLD.TMP\n"},
        WininitCase{"NotHeaders", "[renamed]\r\nx=[rename]\r\n",
                    "[renamed]\r\nx=[rename]\r\n[rename]\r\n" + NUL_LINE}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// A WININIT.INI that cannot be opened or written is reported as the file
// not removed, and left as it was.
TEST_F(UninstallRunTest, WininitThatCannotBeWrittenIsLeftAsItIs) {
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  const std::string before = "[rename]\r\n" + ManyLines();
  sim::WriteFile(WINDOWS + "WININIT.INI", before);
  sim::SetReadOnly(WINDOWS + "WININIT.INI", true);
  std::string path = SaverFile(SAVER_SCREEN_SAVER);
  sim::SetRunning(path);
  RunUninstall();
  EXPECT_EQ(before, sim::ReadFile(WINDOWS + "WININIT.INI"));
  EXPECT_TRUE(sim::FileExists(path));
  EXPECT_THAT(BoxSummaries(),
              ElementsAre(QUESTION_BOX, FileErrorBox(path), ERRORS_BOX));
}

// A file that fails and one in use, together: the failure decides the
// closing message, and the other file still waits for the restart.
TEST_F(UninstallRunTest, FailureOutweighsTheRestart) {
  sim::SetRunning(SaverFile(SAVER_DATA_FILE));
  sim::FailCall(sim::Operation::DeleteFileA, 1, ERROR_ACCESS_DENIED);
  sim::FailCall(sim::Operation::MoveFileExA, 1);
  RunUninstall();
  EXPECT_THAT(
      BoxSummaries(),
      ElementsAre(QUESTION_BOX, FileErrorBox(SaverFile(0)), ERRORS_BOX));
  EXPECT_THAT(sim::PendingDeletions(), ElementsAre(SaverFile(SAVER_DATA_FILE)));
}

// --- The key ---------------------------------------------------------------

struct KeyCase {
  const char *label;
  void (*arrange)();
  bool keyLeft;
  std::vector<std::string> boxes;
  bool listLeft = true;
};

const std::string KEY_ERROR_BOX =
    "Error Removing Registry Key:|HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\"
    "Windows\\CurrentVersion\\Uninstall\\Quillaby|16";

class KeyStateTest : public UninstallRunTest,
                     public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyStateTest, DecidesTheBoxesAndTheClosingMessage) {
  sim::AddKey(LIST_KEY + "\\Another Saver");
  GetParam().arrange();
  RunUninstall();
  EXPECT_THAT(BoxSummaries(), ElementsAreArray(GetParam().boxes));
  EXPECT_EQ(GetParam().keyLeft, sim::KeyExists(SAVER_KEY));
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_EQ(GetParam().listLeft, sim::KeyExists(LIST_KEY + "\\Another Saver"));
  EXPECT_EQ(0, sim::OpenKeyCount());
}

INSTANTIATE_TEST_SUITE_P(
    PresentAbsentUndeletable, KeyStateTest,
    ::testing::Values(
        KeyCase{"Present", [] {}, false, {QUESTION_BOX, REMOVED_BOX}},
        KeyCase{"Absent",
                [] { sim::RemoveKey(SAVER_KEY); },
                false,
                {QUESTION_BOX, REMOVED_BOX}},
        // The list itself is missing: nothing to remove either.
        KeyCase{"ListAbsent",
                [] { sim::RemoveKey(LIST_KEY); },
                false,
                {QUESTION_BOX, REMOVED_BOX},
                false},
        // setup.exe makes no subkey: a key with one holds what is not the
        // saver's, and is never deleted (the 95 family would delete the
        // subkeys with it).
        KeyCase{"WithASubkey",
                [] { sim::AddKey(SAVER_KEY + "\\Added"); },
                true,
                {QUESTION_BOX, KEPT_KEY_BOX, REMOVED_KEPT_BOX}},
        KeyCase{"WithASubkeyTooLongToList",
                [] { sim::AddKey(SAVER_KEY + "\\" + std::string(300, 'k')); },
                true,
                {QUESTION_BOX, KEPT_KEY_BOX, REMOVED_KEPT_BOX}},
        KeyCase{"SubkeysUnlisted",
                [] { sim::FailCall(sim::Operation::RegEnumKeyA, 1); },
                true,
                {QUESTION_BOX, KEY_ERROR_BOX, ERRORS_BOX}},
        KeyCase{"DeletionRefused",
                [] { sim::FailCall(sim::Operation::RegDeleteKeyA, 1); },
                true,
                {QUESTION_BOX, KEY_ERROR_BOX, ERRORS_BOX}},
        KeyCase{"KeyUnreadable",
                [] {
                  // The list is opened first, then the saver's key.
                  sim::FailCall(sim::Operation::RegOpenKeyExA, 2);
                },
                true,
                {QUESTION_BOX, KEY_ERROR_BOX, ERRORS_BOX}},
        KeyCase{"ListUnreadable",
                [] { sim::FailCall(sim::Operation::RegOpenKeyExA, 1); },
                true,
                {QUESTION_BOX, KEY_ERROR_BOX, ERRORS_BOX}},
        // The UninstallString names this uninstaller in each form that
        // setup.exe or the system may write it in.
        KeyCase{"Quoted",
                [] {
                  sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                "\"C:\\WINDOWS\\Quillabyuninstall.exe\"" +
                                    std::string(1, '\0'));
                },
                false,
                {QUESTION_BOX, REMOVED_BOX}},
        KeyCase{"ShortFormOtherCase",
                [] {
                  sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                "c:\\windows\\quilla~1.exe" +
                                    std::string(1, '\0'));
                },
                false,
                {QUESTION_BOX, REMOVED_BOX}},
        KeyCase{"QuotedShortForm",
                [] {
                  sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                "\"C:\\WINDOWS\\QUILLA~1.EXE\"" +
                                    std::string(1, '\0'));
                },
                false,
                {QUESTION_BOX, REMOVED_BOX}},
        // Another program's key of the saver's name: left with its values,
        // named, and said so at the close.
        KeyCase{"AnotherProgramsKey",
                [] {
                  sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                "C:\\Program Files\\Quillaby\\remove.exe" +
                                    std::string(1, '\0'));
                },
                true,
                {QUESTION_BOX, KEPT_KEY_BOX, REMOVED_KEPT_BOX}},
        KeyCase{"WithArguments",
                [] {
                  sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                                "C:\\WINDOWS\\Quillabyuninstall.exe /x" +
                                    std::string(1, '\0'));
                },
                true,
                {QUESTION_BOX, KEPT_KEY_BOX, REMOVED_KEPT_BOX}},
        KeyCase{"NoUninstallString",
                [] {
                  sim::RemoveKey(SAVER_KEY);
                  sim::SetValue(SAVER_KEY, "DisplayName", REG_SZ,
                                "Quillaby" + std::string(1, '\0'));
                },
                true,
                {QUESTION_BOX, KEPT_KEY_BOX, REMOVED_KEPT_BOX}},
        KeyCase{"UninstallStringOfAnotherType",
                [] {
                  sim::SetValue(SAVER_KEY, "UninstallString", 3,
                                "C:\\WINDOWS\\Quillabyuninstall.exe" +
                                    std::string(1, '\0'));
                },
                true,
                {QUESTION_BOX, KEPT_KEY_BOX, REMOVED_KEPT_BOX}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- The selection ---------------------------------------------------------

// A saver whose file has a short form of its own: "Night Sky.scr" is
// NIGHTS~1.SCR.
const char NIGHT_SKY_FILE[] = "C:\\WINDOWS\\Night Sky.scr";
const char NIGHT_SKY_SHORT[] = "C:\\WINDOWS\\NIGHTS~1.SCR";

struct SelectionCase {
  const char *label;
  const char *selected;  // NULL: no selection at all
  bool cleared;
};

class SelectionTest
    : public UninstallRunTest,
      public ::testing::WithParamInterface<std::tuple<DWORD, SelectionCase>> {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    sim::SetString(IDS_SAVER_NAME, "Night Sky");
    InstallSaver("Night Sky");
  }
};

const std::string SYSTEM_INI_HEAD = "[boot]\r\nshell=Explorer.exe\r\n";
const std::string SYSTEM_INI_TAIL =
    "drivers=mmsystem.dll\r\n[386Enh]\r\n"
    "SCRNSAVE.EXE=kept.scr\r\n";

TEST_P(SelectionTest, IsClearedOnlyWhereItNamesThisSaver) {
  DWORD platform = std::get<0>(GetParam());
  const SelectionCase &selection = std::get<1>(GetParam());
  sim::SetPlatform(platform);
  bool nt = platform == VER_PLATFORM_WIN32_NT;
  std::string selectionLine =
      selection.selected == nullptr
          ? ""
          : std::string("SCRNSAVE.EXE=") + selection.selected + "\r\n";
  if (nt && selection.selected != nullptr) {
    sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", REG_SZ,
                  std::string(selection.selected) + '\0');
  }
  sim::SetValue(DESKTOP_KEY, "ScreenSaveTimeOut", REG_SZ, "600");
  sim::SetValue(DESKTOP_KEY, "ScreenSaveActive", REG_SZ, "1");
  sim::SetValue(DESKTOP_KEY, "ScreenSaverIsSecure", REG_SZ, "1");
  sim::WriteFile(WINDOWS + "SYSTEM.INI",
                 SYSTEM_INI_HEAD + (nt ? "" : selectionLine) + SYSTEM_INI_TAIL);
  RunUninstall();
  bool left = nt ? sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value()
                 : sim::ReadFile(WINDOWS + "SYSTEM.INI") !=
                       SYSTEM_INI_HEAD + SYSTEM_INI_TAIL;
  EXPECT_EQ(selection.selected != nullptr && !selection.cleared, left);
  // The timeout and the lock stay as they were: the screen saver is not
  // switched off, neither in the registry nor through the system.
  EXPECT_EQ(0, sim::CallCount(sim::Operation::SystemParametersInfoA));
  EXPECT_EQ("600", sim::QueryValue(DESKTOP_KEY, "ScreenSaveTimeOut")->data);
  EXPECT_EQ("1", sim::QueryValue(DESKTOP_KEY, "ScreenSaveActive")->data);
  EXPECT_EQ("1", sim::QueryValue(DESKTOP_KEY, "ScreenSaverIsSecure")->data);
  if (!nt) {
    EXPECT_EQ(SYSTEM_INI_HEAD + (selection.cleared ? "" : selectionLine) +
                  SYSTEM_INI_TAIL,
              sim::ReadFile(WINDOWS + "SYSTEM.INI"));
  }
  EXPECT_EQ("Night Sky|Successfully Removed!|64", BoxSummaries().back());
  EXPECT_FALSE(sim::FileExists(NIGHT_SKY_FILE));
}

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, SelectionTest,
    ::testing::Combine(
        ::testing::Values(VER_PLATFORM_WIN32_NT, VER_PLATFORM_WIN32_WINDOWS),
        ::testing::Values(SelectionCase{"LongForm", NIGHT_SKY_FILE, true},
                          SelectionCase{"LongFormOtherCase",
                                        "c:\\windows\\NIGHT SKY.SCR", true},
                          SelectionCase{"ShortForm", NIGHT_SKY_SHORT, true},
                          SelectionCase{"ShortFormOtherCase",
                                        "c:\\windows\\nights~1.scr", true},
                          SelectionCase{"AnotherSaver",
                                        "C:\\WINDOWS\\Night Sky 2.scr", false},
                          SelectionCase{"SameNameElsewhere",
                                        "D:\\Night Sky.scr", false},
                          SelectionCase{"Empty", "", false},
                          SelectionCase{"None", nullptr, false})),
    [](const auto &caseInfo) {
      return std::string(std::get<0>(caseInfo.param) == VER_PLATFORM_WIN32_NT
                             ? "NT_"
                             : "Windows95_") +
             std::get<1>(caseInfo.param).label;
    });

// The selection is kept in the registry as REG_SZ or REG_EXPAND_SZ: an
// expandable one names the file it expands to; a value of another type names
// no file. A file of the saver's name that is another's is that one's
// selection, and stays.
struct SelectionValueCase {
  const char *label;
  DWORD type;
  const char *data;
  bool cleared;
  bool otherFile = false;
};

class SelectionValueTest
    : public UninstallRunTest,
      public ::testing::WithParamInterface<SelectionValueCase> {};

TEST_P(SelectionValueTest, IsComparedAsTheFileItNames) {
  const SelectionValueCase &c = GetParam();
  sim::SetEnvironment("SystemRoot", "C:\\WINDOWS");
  if (c.otherFile) {
    sim::WriteFile(SaverFile(SAVER_SCREEN_SAVER), "another screen saver");
  }
  sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", c.type,
                std::string(c.data) + '\0');
  RunUninstall();
  EXPECT_EQ(!c.cleared,
            sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Types, SelectionValueTest,
    ::testing::Values(
        SelectionValueCase{"Text", REG_SZ, "C:\\WINDOWS\\Quillaby.scr", true},
        SelectionValueCase{"Expandable", REG_EXPAND_SZ,
                           "%SystemRoot%\\Quillaby.scr", true},
        SelectionValueCase{"ExpandableShortForm", REG_EXPAND_SZ,
                           "%systemroot%\\QUILLABY.SCR", true},
        SelectionValueCase{"ExpandableWithoutVariables", REG_EXPAND_SZ,
                           "C:\\WINDOWS\\Quillaby.scr", true},
        SelectionValueCase{"ExpandableElsewhere", REG_EXPAND_SZ,
                           "%SystemRoot%\\System32\\Quillaby.scr", false},
        SelectionValueCase{"UnexpandedText", REG_SZ,
                           "%SystemRoot%\\Quillaby.scr", false},
        SelectionValueCase{"Binary", 3, "C:\\WINDOWS\\Quillaby.scr", false},
        SelectionValueCase{"AnotherFileOfTheName", REG_SZ,
                           "C:\\WINDOWS\\Quillaby.scr", false, true}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// An expandable selection too long once expanded names no file of the
// saver.
TEST_F(UninstallRunTest, ExpandedSelectionTooLongIsLeft) {
  sim::SetEnvironment("LONG", std::string(300, 'x'));
  sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", REG_EXPAND_SZ,
                "%LONG%" + std::string(1, '\0'));
  RunUninstall();
  EXPECT_TRUE(sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value());
  EXPECT_EQ(REMOVED_BOX, BoxSummaries().back());
}

// A selection that names the saver and cannot be cleared is reported.
struct ClearFailureCase {
  DWORD platform;
  sim::Operation failing;
  std::string box;
};

class ClearFailureTest
    : public UninstallRunTest,
      public ::testing::WithParamInterface<ClearFailureCase> {};

TEST_P(ClearFailureTest, IsReported) {
  sim::SetPlatform(GetParam().platform);
  sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", REG_SZ,
                SaverFile(SAVER_SCREEN_SAVER) + '\0');
  sim::WriteFile(
      WINDOWS + "SYSTEM.INI",
      "[boot]\r\nSCRNSAVE.EXE=" + SaverFile(SAVER_SCREEN_SAVER) + "\r\n");
  sim::FailCall(GetParam().failing, 1);
  RunUninstall();
  EXPECT_THAT(BoxSummaries(),
              ElementsAre(QUESTION_BOX, GetParam().box, ERRORS_BOX));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::SystemParametersInfoA));
  EXPECT_EQ(0, SaverFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, ClearFailureTest,
    ::testing::Values(
        ClearFailureCase{VER_PLATFORM_WIN32_NT, sim::Operation::RegDeleteValueA,
                         "Error Clearing Screen Saver Selection:|"
                         "HKEY_CURRENT_USER\\Control Panel\\Desktop\\"
                         "SCRNSAVE.EXE|16"},
        ClearFailureCase{VER_PLATFORM_WIN32_WINDOWS,
                         sim::Operation::WritePrivateProfileStringA,
                         "Error Clearing Screen Saver Selection:|SYSTEM.INI "
                         "[boot] SCRNSAVE.EXE|16"}));

// --- No, and nothing installed ---------------------------------------------

const std::vector<sim::Operation> CHANGES = {
    sim::Operation::SetFileAttributesA,
    sim::Operation::DeleteFileA,
    sim::Operation::MoveFileExA,
    sim::Operation::RegDeleteKeyA,
    sim::Operation::RegDeleteValueA,
    sim::Operation::WritePrivateProfileStringA,
    sim::Operation::WritePrivateProfileSectionA,
    sim::Operation::SystemParametersInfoA,
    sim::Operation::CreateDirectoryA,
    sim::Operation::CopyFileA,
    sim::Operation::CreateProcessA};

TEST_F(UninstallRunTest, AnsweringNoTouchesNothing) {
  sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", REG_SZ,
                SaverFile(SAVER_SCREEN_SAVER) + '\0');
  sim::AnswerNextBox(IDNO);
  RunUninstall();
  EXPECT_THAT(BoxSummaries(), ElementsAre(QUESTION_BOX));
  EXPECT_THAT(sim::TranscriptOf(CHANGES), IsEmpty());
  EXPECT_EQ(3, SaverFilesLeft());
  EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
  EXPECT_TRUE(sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value());
}

// Nothing of the saver is there: the question, then the notice; nothing is
// touched. Any one part of it left counts as installed.
struct InstalledCase {
  const char *label;
  int fileLeft;  // SAVER_FILES: none
  bool keyLeft;
};

class InstalledTest : public UninstallRunTest,
                      public ::testing::WithParamInterface<InstalledCase> {};

TEST_P(InstalledTest, DecidesBetweenRemovalAndNotice) {
  for (int file = 0; file < SAVER_FILES; ++file) {
    if (file != GetParam().fileLeft) {
      sim::RemoveFile(SaverFile(file));
    }
  }
  if (!GetParam().keyLeft) {
    sim::RemoveKey(SAVER_KEY);
  }
  bool installed = GetParam().fileLeft != SAVER_FILES || GetParam().keyLeft;
  RunUninstall();
  EXPECT_THAT(
      BoxSummaries(),
      ElementsAre(QUESTION_BOX, installed ? REMOVED_BOX : NOT_INSTALLED_BOX));
  // Only what is there is deleted.
  EXPECT_EQ(GetParam().fileLeft != SAVER_FILES ? 1 : 0,
            sim::CallCount(sim::Operation::DeleteFileA));
  EXPECT_EQ(GetParam().keyLeft ? 1 : 0,
            sim::CallCount(sim::Operation::RegDeleteKeyA));
  EXPECT_EQ(0, SaverFilesLeft());
  EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
}

INSTANTIATE_TEST_SUITE_P(
    WhatIsLeft, InstalledTest,
    ::testing::Values(
        InstalledCase{"Nothing", SAVER_FILES, false},
        InstalledCase{"OnlyTheScreenSaver", SAVER_SCREEN_SAVER, false},
        InstalledCase{"OnlyTheDataFile", SAVER_DATA_FILE, false},
        InstalledCase{"OnlyTheUninstaller", SAVER_UNINSTALLER, false},
        InstalledCase{"OnlyTheKey", SAVER_FILES, true}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// Nothing of the saver is there, only what has its name and is another's:
// each is named and left, and the notice says so. A saver named System on
// the 95 family meets the registry's own SYSTEM.DAT.
struct OthersOnlyCase {
  const char *label;
  const char *name;
  bool otherDataFile;
  bool otherKey;
};

class OthersOnlyTest : public UninstallRunTest,
                       public ::testing::WithParamInterface<OthersOnlyCase> {
};

TEST_P(OthersOnlyTest, AreLeftAndNamed) {
  const OthersOnlyCase &c = GetParam();
  std::string name = c.name;
  sim::Reset();
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  sim::SetString(IDS_SAVER_NAME, name);
  sim::SetModulePath("A:\\" + name + "uninstall.exe");
  sim::WriteFile("A:\\" + name + "uninstall.exe",
                 sim::Payload("uninstall.exe"));
  std::string dat = WINDOWS + name + ".dat";
  std::string key = LIST_KEY + "\\" + name;
  if (c.otherDataFile) {
    sim::WriteFile(dat, "the system's registry");
  }
  if (c.otherKey) {
    sim::SetValue(key, "UninstallString", REG_SZ,
                  "C:\\Other\\remove.exe" + std::string(1, '\0'));
  }
  RunUninstall();
  std::vector<std::string> boxes = {
      name + " Uninstall|Do you want to remove " + name + "?|4"};
  if (c.otherDataFile) {
    boxes.push_back("File Left in Place, Not This Screen Saver's:|" + dat +
                    "|48");
  }
  if (c.otherKey) {
    boxes.push_back("Registry Key Left in Place, Another Program's:|"
                    "HKEY_LOCAL_MACHINE\\" + key + "|48");
  }
  boxes.push_back(name + "|" + name + " is not installed." + KEPT_LINE +
                  "|64");
  EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes));
  EXPECT_EQ(c.otherDataFile, sim::FileExists(dat));
  if (c.otherDataFile) {
    EXPECT_EQ("the system's registry", sim::ReadFile(dat));
  }
  EXPECT_EQ(c.otherKey, sim::KeyExists(key));
  EXPECT_THAT(sim::TranscriptOf(CHANGES), IsEmpty());
  EXPECT_FALSE(sim::FileExists(WINDOWS + "WININIT.INI"));
}

INSTANTIATE_TEST_SUITE_P(
    NothingOfTheSaver, OthersOnlyTest,
    ::testing::Values(OthersOnlyCase{"SystemDat", "System", true, false},
                      OthersOnlyCase{"UserDat", "User", true, false},
                      OthersOnlyCase{"AnotherProgramsKey", "Quillaby", false,
                                     true},
                      OthersOnlyCase{"Both", "Quillaby", true, true}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- Names and paths -------------------------------------------------------

// Without string 1 the name is empty: its files would be ".scr" and so on,
// and its key the list itself. Nothing is touched, and the list and what it
// holds stay.
TEST_F(UninstallRunTest, EmptyNameTouchesNothing) {
  sim::RemoveString(IDS_SAVER_NAME);
  InstallSaver("");
  sim::AddKey(LIST_KEY + "\\Another Saver");
  RunUninstall();
  EXPECT_THAT(BoxSummaries(),
              ElementsAre(" Uninstall|Do you want to remove ?|4",
                          "| is not installed.|64"));
  EXPECT_THAT(sim::TranscriptOf(CHANGES), IsEmpty());
  EXPECT_EQ(0, sim::CallCount(sim::Operation::RegOpenKeyExA));
  for (const char *suffix : SUFFIXES) {
    EXPECT_TRUE(sim::FileExists(WINDOWS + suffix)) << suffix;
  }
  EXPECT_TRUE(sim::KeyExists(LIST_KEY + "\\Another Saver"));
  EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
}

// A path that does not fit its buffer names no file of the saver: it is
// never used, cut or whole; the paths that fit are removed, and the key.
struct LongPathCase {
  const char *label;
  size_t windowsFolderLength;  // a folder of this many bytes
  size_t nameLength;           // 0: Quillaby
  int usablePaths;             // the first this many fit
};

class LongPathTest : public UninstallRunTest,
                     public ::testing::WithParamInterface<LongPathCase> {};

TEST_P(LongPathTest, NoPathIsCut) {
  std::string folder =
      "C:\\" + std::string(GetParam().windowsFolderLength - 3, 'w');
  std::string name = GetParam().nameLength == 0
                         ? "Quillaby"
                         : std::string(GetParam().nameLength, 'n');
  sim::Reset();
  sim::SetWindowsFolder(folder);
  sim::SetString(IDS_SAVER_NAME, name);
  std::vector<std::string> paths;
  for (const char *suffix : SUFFIXES) {
    paths.push_back(folder + "\\" + name + suffix);
    sim::WriteFile(paths.back(), sim::Payload(suffix));
  }
  sim::SetModulePath("A:\\uninst.exe");
  sim::WriteFile("A:\\uninst.exe", sim::Payload("uninstall.exe"));
  sim::SetValue(LIST_KEY + "\\" + name, "UninstallString", REG_SZ,
                paths[SAVER_UNINSTALLER] + '\0');
  RunUninstall();
  std::vector<std::string> deleted;
  for (int file = 0; file < GetParam().usablePaths; ++file) {
    deleted.push_back("DeleteFileA(\"" + paths[file] + "\") = 1");
  }
  EXPECT_THAT(sim::TranscriptOf(sim::Operation::DeleteFileA),
              ElementsAreArray(deleted));
  for (int file = 0; file < SAVER_FILES; ++file) {
    EXPECT_EQ(file >= GetParam().usablePaths, sim::FileExists(paths[file]))
        << paths[file];
  }
  for (const std::string &line : sim::Transcript()) {
    EXPECT_LE(line.size(), 600u);
  }
  // Without the uninstaller's path nothing tells whose the key is: it stays.
  EXPECT_EQ(GetParam().usablePaths < SAVER_FILES,
            sim::KeyExists(LIST_KEY + "\\" + name));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::MoveFileExA));
}

// "\Quillaby.scr" and ".dat" add 13 bytes to the folder, "uninstall.exe"
// 22: a folder of 242 bytes is the longest for the first two, one of 233
// for all three. Beneath a folder of 10 bytes, 231 is the longest name for
// all three (the longest the build allows).
INSTANTIATE_TEST_SUITE_P(
    AtTheEdges, LongPathTest,
    ::testing::Values(LongPathCase{"AllFit", 233, 0, 3},
                      LongPathCase{"UninstallerPastTheEnd", 234, 0, 2},
                      LongPathCase{"TwoAtTheEnd", 242, 0, 2},
                      LongPathCase{"NoneFit", 243, 0, 0},
                      LongPathCase{"LongestName", 10, 231, 3},
                      LongPathCase{"NameTooLongForTheUninstaller", 10, 232, 2}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// Without the Windows folder (the system cannot deliver it, or it does not
// fit) nothing tells whether the saver's files are there, nor whether the
// key names its uninstaller: no file is touched, the key is reported and
// stays, and the removal closes as failed rather than claim the saver
// removed or never installed.
TEST_F(UninstallRunTest, WindowsFolderNotDeliveredTouchesNoFileAndFails) {
  const std::string folders[] = {"", "C:\\" + std::string(253, 'w')};
  for (const std::string &folder : folders) {
    for (bool keyThere : {true, false}) {
      sim::Reset();
      sim::SetWindowsFolder(folder);
      if (keyThere) {
        sim::SetValue(SAVER_KEY, "DisplayName", REG_SZ, "Quillaby");
      }
      RunUninstall();
      EXPECT_EQ(0, sim::CallCount(sim::Operation::DeleteFileA))
          << folder.size();
      EXPECT_EQ(0, sim::CallCount(sim::Operation::GetFileAttributesA));
      EXPECT_EQ(keyThere, sim::KeyExists(SAVER_KEY));
      EXPECT_EQ(0, sim::CallCount(sim::Operation::RegDeleteKeyA));
      std::vector<std::string> boxes = {QUESTION_BOX};
      if (keyThere) {
        boxes.push_back(KEY_ERROR_BOX);
      }
      boxes.push_back(ERRORS_BOX);
      EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes))
          << folder.size() << " " << keyThere;
    }
  }
}

// --- The platform ------------------------------------------------------------

TEST_F(UninstallRunTest, Win32sIsRefusedAndAnUnknownPlatformEndsQuietly) {
  sim::SetPlatform(VER_PLATFORM_WIN32s);
  RunUninstall();
  EXPECT_THAT(BoxSummaries(),
              ElementsAre("Error|This program is not designed to be run "
                          "under WIN32s.|16"));
  sim::Reset();
  SetUp();
  sim::SetPlatform(3);
  RunUninstall();
  EXPECT_THAT(sim::Transcript(), ElementsAre("GetVersionExA(148) = 1"));
  EXPECT_EQ(3, SaverFilesLeft());
}

}  // namespace
}  // namespace uninstall_test
