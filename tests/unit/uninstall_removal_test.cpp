// The removal: the saver's three files, its key in the list of removable
// programs and its selection as the user's screen saver, each in every
// state it can meet, with the closing message that the run ends with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "uninstall_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace uninstall_test {
namespace {

// The whole road of a removal started by hand, call by call: the check
// whether this is the installed uninstaller comes before the question, the
// selection before the files, the key last.
TEST_F(UninstallRunTest, PlainRemovalMakesExactlyTheseCalls) {
  RunUninstall();
  EXPECT_THAT(
      sim::Transcript(),
      ElementsAre(
          "GetVersionExA(148) = 1", "LoadStringA(setup, 1, 256) = 8",
          "GetWindowsDirectoryA(256) = 10",
          "GetModuleFileNameA(NULL, 256) = 24",
          R"(GetShortPathNameA("A:\Quillabyuninstall.exe", 256) = 15, "A:\QUILLA~1.EXE")",
          R"(GetShortPathNameA("C:\WINDOWS\Quillabyuninstall.exe", 256) = 23, "C:\WINDOWS\QUILLA~1.EXE")",
          R"(lstrcmpiA("A:\QUILLA~1.EXE", "C:\WINDOWS\QUILLA~1.EXE") = -1)",
          R"(MessageBoxA(NULL, "Do you want to remove Quillaby?", "Quillaby Uninstall", 0x4) = 6)",
          R"(GetFileAttributesA("C:\WINDOWS\Quillaby.scr") = 0x20)",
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
                        : sim::Operation::WritePrivateProfileSectionA);
}

// --- Each file in each state, on both families ----------------------------

enum class FileState { Present, Absent, ReadOnly, InUse, Undeletable };

struct FileStateCase {
  const char *label;
  FileState state;
  bool leftBehind;
  bool scheduled;
  bool errorBox;
  std::string closing;
};

const FileStateCase FILE_STATES[] = {
    {"Present", FileState::Present, false, false, false, REMOVED_BOX},
    {"Absent", FileState::Absent, false, false, false, REMOVED_BOX},
    {"ReadOnly", FileState::ReadOnly, false, false, false, REMOVED_BOX},
    {"InUse", FileState::InUse, true, true, false, RESTART_BOX},
    {"Undeletable", FileState::Undeletable, true, false, true, ERRORS_BOX},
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
    sim::SetLocked(path, true);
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
  boxes.push_back(state.closing);
  EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes));
  EXPECT_EQ(state.leftBehind, sim::FileExists(path));
  EXPECT_EQ(state.leftBehind ? 1 : 0, SaverFilesLeft());
  std::vector<std::string> scheduled;
  if (state.scheduled) {
    scheduled.push_back(platform == VER_PLATFORM_WIN32_NT ? path
                                                          : SHORT_PATHS[file]);
  }
  EXPECT_EQ(scheduled, PendingDeletions(platform));
  EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
}

INSTANTIATE_TEST_SUITE_P(
    BothFamiliesEachFileEachState, FileStateTest,
    ::testing::Combine(::testing::Values(VER_PLATFORM_WIN32_NT,
                                         VER_PLATFORM_WIN32_WINDOWS),
                       ::testing::Range(0, static_cast<int>(SAVER_FILES)),
                       ::testing::Range(0, 5)),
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

// On the 95 family a [rename] section too long for the buffer is left as it
// is: other programs' lines are never cut to make room, and the file in use
// is reported instead of scheduled.
TEST_F(UninstallRunTest, FullRenameSectionIsLeftAsItIs) {
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  std::string section = "[rename]\r\n";
  for (int i = 0; i < 100; ++i) {
    section += "NUL=C:\\OTHER\\FILE" + std::to_string(i) + ".TMP\r\n";
  }
  sim::WriteFile(WINDOWS + "WININIT.INI", section);
  std::string path = SaverFile(SAVER_SCREEN_SAVER);
  sim::SetLocked(path, true);
  RunUninstall();
  EXPECT_EQ(section, sim::ReadFile(WINDOWS + "WININIT.INI"));
  EXPECT_TRUE(sim::FileExists(path));
  EXPECT_THAT(BoxSummaries(),
              ElementsAre(QUESTION_BOX, FileErrorBox(path), ERRORS_BOX));
}

// A file that fails and one in use, together: the failure decides the
// closing message, and the other file still waits for the restart.
TEST_F(UninstallRunTest, FailureOutweighsTheRestart) {
  sim::SetLocked(SaverFile(SAVER_DATA_FILE), true);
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
        // The NT family deletes no key that has subkeys.
        KeyCase{"WithASubkey",
                [] { sim::AddKey(SAVER_KEY + "\\Added"); },
                true,
                {QUESTION_BOX, KEY_ERROR_BOX, ERRORS_BOX}},
        KeyCase{"DeletionRefused",
                [] { sim::FailCall(sim::Operation::RegDeleteKeyA, 1); },
                true,
                {QUESTION_BOX, KEY_ERROR_BOX, ERRORS_BOX}},
        KeyCase{"ListUnreadable",
                [] {
                  // The selection's key is opened first, then the list.
                  sim::FailCall(sim::Operation::RegOpenKeyExA, 2);
                },
                true,
                {QUESTION_BOX, KEY_ERROR_BOX, ERRORS_BOX}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- The selection ---------------------------------------------------------

// A saver whose file has a short form of its own: "Night Sky.scr" is
// NIGHTS~1.SCR.
const char NIGHT_SKY_FILE[] = "C:\\WINDOWS\\Night Sky.scr";
const char NIGHT_SKY_SHORT[] = "C:\\WINDOWS\\NIGHTS~1.SCR";
const char SWITCH_OFF[] = "SystemParametersInfoA(0x11, 0, NULL, 0x3) = 1";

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
  sim::WriteFile(WINDOWS + "SYSTEM.INI",
                 SYSTEM_INI_HEAD + (nt ? "" : selectionLine) + SYSTEM_INI_TAIL);
  RunUninstall();
  bool left = nt ? sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value()
                 : sim::ReadFile(WINDOWS + "SYSTEM.INI") !=
                       SYSTEM_INI_HEAD + SYSTEM_INI_TAIL;
  EXPECT_EQ(selection.selected != nullptr && !selection.cleared, left);
  EXPECT_EQ(selection.cleared ? 1 : 0,
            sim::CallCount(sim::Operation::SystemParametersInfoA));
  if (selection.cleared) {
    EXPECT_THAT(sim::TranscriptOf(sim::Operation::SystemParametersInfoA),
                ElementsAre(SWITCH_OFF));
  }
  // The selection's neighbours stay.
  EXPECT_TRUE(sim::QueryValue(DESKTOP_KEY, "ScreenSaveTimeOut").has_value());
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

// The selection is kept in the registry as REG_SZ or REG_EXPAND_SZ; a value
// of another type names no file.
TEST_F(UninstallRunTest, SelectionOfAnotherTypeIsLeftAlone) {
  const DWORD types[] = {REG_EXPAND_SZ, 3 /* REG_BINARY */};
  for (DWORD type : types) {
    sim::Reset();
    SetUp();
    sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", type,
                  SaverFile(SAVER_SCREEN_SAVER) + '\0');
    RunUninstall();
    EXPECT_EQ(type != REG_EXPAND_SZ,
              sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value())
        << type;
  }
}

// A selection that names the saver and cannot be cleared is reported, and
// the screen saver is still switched off.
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
  EXPECT_THAT(sim::TranscriptOf(sim::Operation::SystemParametersInfoA),
              ElementsAre(SWITCH_OFF));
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
  EXPECT_EQ(installed ? 3 : 0, sim::CallCount(sim::Operation::DeleteFileA));
  EXPECT_EQ(installed ? 1 : 0, sim::CallCount(sim::Operation::RegDeleteKeyA));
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
    sim::WriteFile(paths.back(), "file");
  }
  sim::SetValue(LIST_KEY + "\\" + name, "DisplayName", REG_SZ, name + '\0');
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
  EXPECT_FALSE(sim::KeyExists(LIST_KEY + "\\" + name));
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

// A Windows folder that the system cannot deliver, or that does not fit:
// no file is touched, the key still goes.
// Without the Windows folder nothing tells whether the saver's files are
// there: none is touched, the key still goes, and the removal closes as
// failed rather than claim the saver removed or never installed.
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
      EXPECT_FALSE(sim::KeyExists(SAVER_KEY));
      EXPECT_THAT(BoxSummaries(), ElementsAre(QUESTION_BOX, ERRORS_BOX))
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
