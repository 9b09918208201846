// The uninstaller built for a saver name beyond ASCII (the wide build): on
// the NT family the files, the key, the selection and its own way out of
// the Windows folder through the wide calls, whatever the code page; on the
// 95 family through the ANSI calls where the code page holds the name
// ("Aurore Boréale", the host's wide build), refused before anything is
// touched where it does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "sim.h"
#include "uninstall.h"
#include "wide.h"
#include "wide_machine.h"

namespace {

static_assert(sizeof SUFFIXES / sizeof SUFFIXES[0] == SAVER_FILES,
              "one suffix a file of the saver");
const std::string DESKTOP_KEY = "HKEY_CURRENT_USER\\Control Panel\\Desktop";
const std::string WESTERN = "Aurore Boréale";
const std::string GERMAN = "Nordlicht über Köln";
const std::string JAPANESE = "極光";
const std::string REFUSAL_TEXT =
    "This screen saver's name holds characters that this version of Windows "
    "cannot use with its language setting. It installs on Windows NT, 2000, "
    "XP and later.";

// What setup.exe leaves on the NT family: the three files, and the key
// with its values in UTF-16.
void InstallSaver(const std::string &name) {
  std::string uninstaller = WINDOWS + name + "uninstall.exe";
  PutInstalledSaver(name,
                    name.find(' ') == std::string::npos
                        ? uninstaller
                        : "\"" + uninstaller + "\"",
                    true);
}

int FilesLeft(const std::string &name) {
  int left = 0;
  for (const char *suffix : SUFFIXES) {
    left += sim::FileExists(WINDOWS + name + suffix) ? 1 : 0;
  }
  return left;
}

std::vector<std::string> MachineState() {
  std::vector<std::string> state = FilesAndListState();
  for (const std::string &value : sim::ValueNames(DESKTOP_KEY)) {
    state.push_back("desktop:" + value + "=" +
                    sim::QueryValue(DESKTOP_KEY, value)->data);
  }
  return state;
}

struct NtCase {
  std::string name;
  UINT codePage;
  bool silent;
};

class WideUninstallOnNt
    : public FreshWideMachine<::testing::TestWithParam<NtCase>> {};

// Started by hand from the distribution folder: the files, the key and
// the user's selection of the saver go, the boxes wide.
TEST_P(WideUninstallOnNt, RemovesTheNameThroughTheWideCalls) {
  const NtCase &c = GetParam();
  sim::SetCodePage(c.codePage);
  sim::SetString(1, c.name);
  InstallSaver(c.name);
  sim::SetWideText(DESKTOP_KEY, "SCRNSAVE.EXE", REG_SZ,
                   WINDOWS + c.name + ".scr");
  sim::SetModulePath("A:\\" + c.name + "uninstall.exe");
  sim::WriteFile("A:\\" + c.name + "uninstall.exe",
                 sim::Payload("uninstall.exe"));
  if (c.silent) {
    sim::SetCommandLine("A:\\" + c.name + "uninstall.exe /S");
  }
  EXPECT_EQ(0, RunWinMain(c.silent ? "/S" : ""));
  EXPECT_EQ(0, FilesLeft(c.name));
  EXPECT_FALSE(sim::KeyExists(LIST_KEY + "\\" + c.name));
  EXPECT_FALSE(sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value());
  if (c.silent) {
    EXPECT_TRUE(sim::Boxes().empty());
  } else {
    EXPECT_EQ((std::vector<std::string>{
                  "W " + c.name + " Uninstall|Do you want to remove " +
                      c.name + "?|4",
                  "W " + c.name + "|Successfully Removed!|64"}),
              BoxSummaries());
  }
  for (sim::Operation ansi :
       {sim::Operation::DeleteFileA, sim::Operation::CreateFileA,
        sim::Operation::RegOpenKeyExA, sim::Operation::RegDeleteKeyA,
        sim::Operation::MessageBoxA, sim::Operation::LoadStringA}) {
    EXPECT_EQ(0, sim::CallCount(ansi));
  }
}

INSTANTIATE_TEST_SUITE_P(
    ThreeNames, WideUninstallOnNt,
    ::testing::Values(NtCase{WESTERN, 1252, false}, NtCase{WESTERN, 932, true},
                      NtCase{GERMAN, 1252, true}, NtCase{GERMAN, 1251, false},
                      NtCase{JAPANESE, 1252, false},
                      NtCase{JAPANESE, 932, true}));

class WideUninstallTest : public FreshWideMachine<> {};

// The installed uninstaller, started from the list: its own file leaves
// the Windows folder last, renamed into a removal folder through
// MoveFileExW, and that file and folder alone wait for the restart.
TEST_F(WideUninstallTest, TheInstalledUninstallerRenamesItselfOut) {
  sim::SetCodePage(1252);
  sim::SetString(1, JAPANESE);
  InstallSaver(JAPANESE);
  std::string own = WINDOWS + JAPANESE + "uninstall.exe";
  sim::SetModulePath(own);
  sim::SetCommandLine(own + " /S");
  EXPECT_EQ(EXIT_REMOVED, RunWinMain("/S"));
  EXPECT_EQ(0, FilesLeft(JAPANESE));
  EXPECT_FALSE(sim::KeyExists(LIST_KEY + "\\" + JAPANESE));
  const std::vector<std::string> &pending = sim::PendingDeletions();
  ASSERT_EQ(2u, pending.size());
  EXPECT_EQ(0u, pending[0].rfind(WINDOWS + "Temp\\uninstall-", 0));
  EXPECT_EQ(pending[1] + "\\" + JAPANESE + "uninstall.exe", pending[0]);
  EXPECT_TRUE(sim::FileExists(pending[0]));
  EXPECT_EQ(3, sim::CallCount(sim::Operation::MoveFileExW));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::MoveFileExA));
}

// The 95 family's way out, through the ANSI calls in a code page that
// holds the name: the installed uninstaller copies itself into a removal
// folder and starts the copy; the copy, once the original has ended,
// deletes the installed file and leaves its own to the restart, its short
// path in WININIT.INI.
TEST_F(WideUninstallTest, The95FamilysCopyTakesTheInstalledFileAway) {
  sim::SetPlatform(VER_PLATFORM_WIN32_WINDOWS);
  sim::SetCodePage(1252);
  sim::SetString(1, WESTERN);
  std::string key = LIST_KEY + "\\" + WESTERN;
  std::string own = WINDOWS + WESTERN + "uninstall.exe";
  PutInstalledSaver(WESTERN, "\"" + own + "\"", false);
  sim::SetModulePath(own);
  sim::SetCommandLine("\"" + own + "\" /S");
  EXPECT_EQ(EXIT_REMOVED, RunWinMain("/S"));
  EXPECT_FALSE(sim::KeyExists(key));
  EXPECT_EQ(1, FilesLeft(WESTERN));  // its own, for the copy
  ASSERT_EQ(1u, sim::StartedProcesses().size());
  std::string copy = sim::StartedProcesses()[0].application;
  EXPECT_EQ(0u, copy.rfind(WINDOWS + "Temp\\uninstall-", 0)) << copy;
  EXPECT_EQ(WESTERN + "uninstall.exe", copy.substr(copy.rfind('\\') + 1));
  ASSERT_TRUE(sim::FileExists(copy));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::CopyFileW));

  // The copy, started as the original started it.
  std::string line = sim::StartedProcesses()[0].commandLine;
  std::string marker = "*removal-copy* ";
  ASSERT_NE(std::string::npos, line.find(marker)) << line;
  sim::SetModulePath(copy);
  sim::SetCommandLine(line);
  std::string tail =
      marker + [] {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%lX",
                      static_cast<unsigned long>(
                          reinterpret_cast<uintptr_t>(sim::AddEndedProcess())));
        return std::string(digits);
      }();
  EXPECT_EQ(0, RunWinMain(tail));
  EXPECT_EQ(0, FilesLeft(WESTERN));
  std::string wininit = sim::ReadFile(WINDOWS + "WININIT.INI");
  EXPECT_EQ(0u, wininit.find("[rename]\r\nNUL=C:\\WINDOWS\\Temp\\"))
      << wininit;
  EXPECT_NE(std::string::npos, wininit.find("\\AURORE~1.EXE\r\n")) << wininit;
}

struct NinetyFiveCase {
  UINT codePage;
  bool holds;
  bool silent;
};

class WideUninstallOn95
    : public FreshWide95Machine<::testing::TestWithParam<NinetyFiveCase>> {};

// What setup.exe leaves on the 95 family (the key's texts in the machine's
// own form), removed where the code page holds the name, and refused with
// nothing touched where it does not.
TEST_P(WideUninstallOn95, RemovesOnlyWhereTheCodePageHoldsTheName) {
  const NinetyFiveCase &c = GetParam();
  sim::SetCodePage(c.codePage);
  sim::SetString(1, WESTERN);
  std::string key = LIST_KEY + "\\" + WESTERN;
  PutInstalledSaver(WESTERN, "\"" + WINDOWS + WESTERN + "uninstall.exe\"",
                    false);
  sim::SetModulePath("A:\\" + WESTERN + "uninstall.exe");
  sim::WriteFile("A:\\" + WESTERN + "uninstall.exe",
                 sim::Payload("uninstall.exe"));
  if (c.silent) {
    sim::SetCommandLine("A:\\UNINST.EXE /S");
  }
  std::vector<std::string> before = MachineState();
  int code = RunWinMain(c.silent ? "/S" : "");
  if (c.holds) {
    EXPECT_EQ(0, code);
    EXPECT_EQ(0, FilesLeft(WESTERN));
    EXPECT_FALSE(sim::KeyExists(key));
    EXPECT_EQ(0, sim::CallCount(sim::Operation::DeleteFileW));
    return;
  }
  EXPECT_EQ(c.silent ? EXIT_PLATFORM : 0, code);
  EXPECT_EQ(before, MachineState());
  EXPECT_EQ(c.silent ? std::vector<std::string>{}
                     : std::vector<std::string>{"A Aurore Bor?ale Uninstall|" +
                                                REFUSAL_TEXT + "|16"},
            BoxSummaries());
  for (sim::Operation touch :
       {sim::Operation::DeleteFileA, sim::Operation::CreateFileA,
        sim::Operation::RegOpenKeyExA, sim::Operation::GetWindowsDirectoryA,
        sim::Operation::WritePrivateProfileStringA}) {
    EXPECT_EQ(0, sim::CallCount(touch));
  }
}

INSTANTIATE_TEST_SUITE_P(CodePages, WideUninstallOn95,
                         ::testing::Values(NinetyFiveCase{1252, true, false},
                                           NinetyFiveCase{1257, true, true},
                                           NinetyFiveCase{932, false, false},
                                           NinetyFiveCase{1251, false, true}));


// The layer's calls that only the uninstaller makes, on either family (the
// 95 family's code page 1252 holds the name): each keeps its ANSI call's
// bounds, and a text it cannot give matches nothing.
class WideRemovalCalls
    : public FreshWideMachine<::testing::TestWithParam<DWORD>> {
 protected:
  void SetUp() override {
    FreshWideMachine<::testing::TestWithParam<DWORD>>::SetUp();
    sim::SetPlatform(GetParam());
    sim::SetCodePage(1252);
  }
};

TEST_P(WideRemovalCalls, ATextThatCannotBeGivenMatchesNothing) {
  std::string tooLong(WIDE_TEXT_UNITS, 'x');
  EXPECT_EQ(0, WideLstrcmpiA("C:\\WINDOWS\\A.SCR", "c:\\windows\\a.scr"));
  EXPECT_NE(0, WideLstrcmpiA(tooLong.c_str(), tooLong.c_str()));
  EXPECT_NE(0, WideLstrcmpiA("Bor\xE9", "Bor\xE9"));  // not UTF-8
  if (GetParam() == VER_PLATFORM_WIN32_WINDOWS) {
    EXPECT_NE(0, WideLstrcmpiA(JAPANESE.c_str(), JAPANESE.c_str()));
  }
}

// Its own path: the length where it fits with its NUL, else `size`.
TEST_P(WideRemovalCalls, TheModulesPathFitsWholeOrIsTheBuffersSize) {
  std::string path = WINDOWS + WESTERN + "uninstall.exe";
  sim::SetModulePath(path);
  DWORD length = static_cast<DWORD>(path.size());
  char name[TEXT_BUFFER_SIZE];
  EXPECT_EQ(length, WideGetModuleFileNameA(nullptr, name, length + 1));
  EXPECT_EQ(path, std::string(name));
  EXPECT_EQ(length, WideGetModuleFileNameA(nullptr, name, length));
}

// A profile entry that does not fit is none: 0, the buffer empty.
TEST_P(WideRemovalCalls, AProfileEntryThatDoesNotFitIsNone) {
  std::string value = WINDOWS + WESTERN + ".scr";
  ASSERT_TRUE(WideWritePrivateProfileStringA("boot", "SCRNSAVE.EXE",
                                             value.c_str(), "system.ini"));
  char found[TEXT_BUFFER_SIZE];
  DWORD length = static_cast<DWORD>(value.size());
  EXPECT_EQ(length, WideGetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "",
                                                 found, length + 1,
                                                 "system.ini"));
  EXPECT_EQ(value, std::string(found));
  EXPECT_EQ(0u, WideGetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "",
                                             found, length, "system.ini"));
  EXPECT_EQ("", std::string(found));
}

// A profile text that cannot be given writes nothing: the call fails.
TEST_P(WideRemovalCalls, AProfileTextThatCannotBeGivenWritesNothing) {
  const char *given = GetParam() == VER_PLATFORM_WIN32_NT ? "Bor\xE9"  // not UTF-8
                                                          : "\xE6\xA5\xB5";  // 極
  EXPECT_FALSE(WideWritePrivateProfileStringA("boot", "SCRNSAVE.EXE", given,
                                              "system.ini"));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
  EXPECT_FALSE(WideWritePrivateProfileStringA("boot", given, "x.scr",
                                              "system.ini"));
  char found[TEXT_BUFFER_SIZE];
  EXPECT_EQ(4u, WideGetPrivateProfileStringA("boot", "SCRNSAVE.EXE", "none",
                                             found, sizeof found,
                                             "system.ini"));
  EXPECT_EQ("none", std::string(found));
  for (const std::string &file : sim::FileNames()) {
    EXPECT_EQ(std::string::npos, file.find("system.ini")) << file;
  }
}

// A subkey's name takes its bytes and the NUL; one byte fewer is
// ERROR_MORE_DATA.
TEST_P(WideRemovalCalls, ASubkeysNameFitsWithItsNulOrIsMoreData) {
  sim::SetWideText(LIST_KEY + "\\" + WESTERN, "DisplayName", REG_SZ, WESTERN);
  HKEY list = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, WideRegOpenKeyExA(HKEY_LOCAL_MACHINE,
                                             LIST_KEY.c_str(), 0, KEY_READ,
                                             &list));
  char name[TEXT_BUFFER_SIZE];
  DWORD length = static_cast<DWORD>(WESTERN.size());
  EXPECT_EQ(ERROR_SUCCESS, WideRegEnumKeyA(list, 0, name, length + 1));
  EXPECT_EQ(WESTERN, std::string(name));
  EXPECT_EQ(ERROR_MORE_DATA, WideRegEnumKeyA(list, 0, name, length));
  RegCloseKey(list);
}

// A value read: a text whole with its NUL in UTF-8, or ERROR_MORE_DATA with
// the size it needs; any other value as it is, nothing written where it
// does not fit.
TEST_P(WideRemovalCalls, AValueFitsWholeOrIsMoreData) {
  std::string key = LIST_KEY + "\\" + WESTERN;
  std::string path = WINDOWS + WESTERN + "uninstall.exe";
  if (GetParam() == VER_PLATFORM_WIN32_NT) {
    sim::SetWideText(key, "UninstallString", REG_SZ, path);
  } else {
    sim::SetValue(key, "UninstallString", REG_SZ, path + '\0');
  }
  sim::SetValue(key, "NoModify", REG_DWORD, std::string("\1\0\0\0", 4));
  HKEY saver = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, WideRegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(),
                                             0, KEY_READ, &saver));
  char text[TEXT_BUFFER_SIZE];
  DWORD needed = static_cast<DWORD>(path.size()) + 1;
  DWORD type = REG_NONE;
  DWORD size = needed;
  EXPECT_EQ(ERROR_SUCCESS,
            WideRegQueryValueExA(saver, "UninstallString", nullptr, &type,
                                 reinterpret_cast<BYTE *>(text), &size));
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
  EXPECT_EQ(needed, size);
  EXPECT_EQ(path, std::string(text));
  size = needed - 1;
  EXPECT_EQ(ERROR_MORE_DATA,
            WideRegQueryValueExA(saver, "UninstallString", nullptr, &type,
                                 reinterpret_cast<BYTE *>(text), &size));
  EXPECT_LT(needed - 1, size);
  BYTE data[4] = {9, 9, 9, 9};
  size = 3;
  EXPECT_EQ(ERROR_MORE_DATA, WideRegQueryValueExA(saver, "NoModify", nullptr,
                                                  &type, data + 1, &size));
  EXPECT_EQ(9, data[1]);
  size = 4;
  EXPECT_EQ(ERROR_SUCCESS, WideRegQueryValueExA(saver, "NoModify", nullptr,
                                                &type, data, &size));
  EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
  EXPECT_EQ(1, data[0]);
  RegCloseKey(saver);
}

// A text value stored without its NUL comes back without one: its bytes
// alone, and nothing after them read.
TEST_P(WideRemovalCalls, ATextValueWithoutItsNulComesBackWithoutOne) {
  std::string key = LIST_KEY + "\\" + WESTERN;
  sim::SetValue(key, "DisplayName", REG_SZ, WESTERN);
  HKEY saver = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, WideRegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(),
                                             0, KEY_READ, &saver));
  char text[TEXT_BUFFER_SIZE];
  std::fill(text, text + sizeof text, 'x');
  DWORD size = sizeof text;
  EXPECT_EQ(ERROR_SUCCESS,
            WideRegQueryValueExA(saver, "DisplayName", nullptr, nullptr,
                                 reinterpret_cast<BYTE *>(text), &size));
  EXPECT_EQ(WESTERN, std::string(text, size));
  RegCloseKey(saver);
}

INSTANTIATE_TEST_SUITE_P(Families, WideRemovalCalls,
                         ::testing::Values(VER_PLATFORM_WIN32_NT,
                                           VER_PLATFORM_WIN32_WINDOWS));

}  // namespace
