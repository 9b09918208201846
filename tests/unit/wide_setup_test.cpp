// setup.exe built for a saver name beyond ASCII (the wide build): on the NT
// family every path, the key, its values and the boxes through the wide
// calls, whatever the system's code page; on the 95 family through the
// ANSI calls in a code page that holds the name, and refused before
// anything is touched in one that does not. This build's name, for the
// 95 family's code pages, is "Aurore Boréale" (the host's wide build).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "setup.h"
#include "sim.h"
#include "wide.h"
#include "wide_machine.h"

namespace {

const std::string WESTERN = "Aurore Boréale";
const std::string GERMAN = "Nordlicht über Köln";
const std::string JAPANESE = "極光";
const std::string REFUSAL_TEXT =
    "This screen saver's name holds characters that this version of Windows "
    "cannot use with its language setting. It installs on Windows NT, 2000, "
    "XP and later.";

void PutSaverFiles(const std::string &folder, const std::string &name) {
  for (const char *suffix : SUFFIXES) {
    sim::WriteFile(folder + name + suffix, sim::Payload(suffix));
  }
}

struct NtCase {
  std::string name;
  UINT codePage;
  bool silent;
};

class WideSetupOnNt
    : public FreshWideMachine<::testing::TestWithParam<NtCase>> {};

// Each file, the key with its two values in UTF-16, the record's value
// names and the boxes, whatever the code page: no ANSI call ever carries
// the name.
TEST_P(WideSetupOnNt, InstallsTheNameThroughTheWideCalls) {
  const NtCase &c = GetParam();
  sim::SetCodePage(c.codePage);
  sim::SetString(1, c.name);
  PutSaverFiles("A:\\", c.name);
  if (c.silent) {
    sim::SetCommandLine("A:\\SETUP.EXE /S");
  }
  EXPECT_EQ(0, RunWinMain(c.silent ? "/S" : ""));
  for (const char *suffix : SUFFIXES) {
    std::string installed = "C:\\WINDOWS\\" + c.name + suffix;
    ASSERT_TRUE(sim::FileExists(installed)) << installed;
    EXPECT_EQ(sim::Payload(suffix), sim::ReadFile(installed));
  }
  std::string key = LIST_KEY + "\\" + c.name;
  ASSERT_TRUE(sim::KeyExists(key));
  std::string uninstaller = "C:\\WINDOWS\\" + c.name + "uninstall.exe";
  std::string command =
      c.name.find(' ') != std::string::npos ? "\"" + uninstaller + "\""
                                            : uninstaller;
  std::optional<sim::Value> shown = sim::QueryValue(key, "DisplayName");
  ASSERT_TRUE(shown.has_value());
  EXPECT_TRUE(shown->wide);
  EXPECT_EQ(sim::Utf16Bytes(c.name), shown->data);
  std::optional<sim::Value> removal = sim::QueryValue(key, "UninstallString");
  ASSERT_TRUE(removal.has_value());
  EXPECT_TRUE(removal->wide);
  EXPECT_EQ(sim::Utf16Bytes(command), removal->data);
  EXPECT_EQ(sim::Utf16Bytes(command + " /S"),
            sim::QueryValue(key, "QuietUninstallString")->data);
  EXPECT_EQ(sim::Utf16Bytes(uninstaller),
            sim::QueryValue(key, "DisplayIcon")->data);
  for (const char *suffix : SUFFIXES) {
    std::optional<sim::Value> record =
        sim::QueryValue(key, c.name + suffix);
    ASSERT_TRUE(record.has_value()) << c.name + suffix;
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), record->type);
    EXPECT_EQ(32u, record->data.size());
  }
  std::vector<std::string> values = sim::ValueNames(key);
  EXPECT_NE(values.end(),
            std::find(values.begin(), values.end(), c.name + ".scr"));
  if (c.silent) {
    EXPECT_TRUE(sim::Boxes().empty());
  } else {
    EXPECT_EQ((std::vector<std::string>{
                  "W " + c.name + " Setup|Do you want to install " + c.name +
                      "?|4",
                  "W " + c.name +
                      "|Successfully Installed!\nTo Activate this screen "
                      "saver simply select it in display properties.|64"}),
              BoxSummaries());
  }
  for (sim::Operation ansi :
       {sim::Operation::CopyFileA, sim::Operation::CreateFileA,
        sim::Operation::RegCreateKeyExA, sim::Operation::RegSetValueExA,
        sim::Operation::MessageBoxA, sim::Operation::LoadStringA}) {
    EXPECT_EQ(0, sim::CallCount(ansi));
  }
  EXPECT_EQ(3, sim::CallCount(sim::Operation::CopyFileW));
}

INSTANTIATE_TEST_SUITE_P(
    ThreeNames, WideSetupOnNt,
    ::testing::Values(NtCase{WESTERN, 1252, false}, NtCase{WESTERN, 932, true},
                      NtCase{GERMAN, 1252, false}, NtCase{GERMAN, 1251, true},
                      NtCase{JAPANESE, 1252, false},
                      NtCase{JAPANESE, 932, true},
                      NtCase{JAPANESE, 1251, false}));

class WideSetupTest : public FreshWideMachine<> {};

// A download folder whose path the code page cannot hold: the command
// line and the sources through the wide calls.
TEST_F(WideSetupTest, InstallsFromAFolderBeyondTheCodePage) {
  sim::SetCodePage(1252);
  sim::SetString(1, WESTERN);
  const std::string folder = "C:\\Users\\Юлия\\Downloads\\Quillaby-setup\\";
  sim::AddFolder("C:\\Users\\Юлия\\Downloads\\Quillaby-setup");
  PutSaverFiles(folder, WESTERN);
  sim::SetCommandLine("\"" + folder + "setup.exe\" /S");
  sim::SetModulePath(folder + "setup.exe");
  EXPECT_EQ(EXIT_INSTALLED, RunWinMain("/S"));
  for (const char *suffix : SUFFIXES) {
    EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\" + WESTERN + suffix));
  }
  std::vector<std::string> copies =
      sim::TranscriptOf(sim::Operation::CopyFileW);
  ASSERT_EQ(3u, copies.size());
  EXPECT_NE(std::string::npos, copies[0].find("Users\\\\xD0\\xAE"))
      << copies[0];
}

// A Windows folder whose UTF-8 is longer than the core's buffer, though
// its UTF-16 would fit it: the folder is not delivered, never cut, and
// nothing is copied.
TEST_F(WideSetupTest, AFolderThatDoesNotFitIsNeverCut) {
  std::string windows = "C:\\";
  for (int i = 0; i < 90; ++i) {
    windows += "極";  // 3 bytes, 1 unit
  }
  sim::SetWindowsFolder(windows);
  sim::SetString(1, WESTERN);
  PutSaverFiles("A:\\", WESTERN);
  sim::SetCommandLine("A:\\SETUP.EXE /S");
  EXPECT_EQ(EXIT_COPY_FAILED, RunWinMain("/S"));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::CopyFileW));
  char folder[TEXT_BUFFER_SIZE];
  EXPECT_FALSE(GetWindowsFolder(folder));
}

struct NinetyFiveCase {
  UINT codePage;
  bool holds;
  bool silent;
  std::string shownName;  // in the refusal's caption
};

class WideSetupOn95
    : public FreshWide95Machine<::testing::TestWithParam<NinetyFiveCase>> {};

// A code page that holds the name installs through the ANSI calls (the
// machine then keeps the same UTF-8 name); one that does not is refused
// with one box, or exit 3 when silent, and the machine is as it was.
TEST_P(WideSetupOn95, InstallsOnlyWhereTheCodePageHoldsTheName) {
  const NinetyFiveCase &c = GetParam();
  sim::SetCodePage(c.codePage);
  sim::SetString(1, WESTERN);
  PutSaverFiles("A:\\", WESTERN);
  if (c.silent) {
    sim::SetCommandLine("A:\\SETUP.EXE /S");
  }
  std::vector<std::string> before = FilesAndListState();
  int code = RunWinMain(c.silent ? "/S" : "");
  if (c.holds) {
    EXPECT_EQ(0, code);
    for (const char *suffix : SUFFIXES) {
      EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\" + WESTERN + suffix));
    }
    std::optional<sim::Value> shown =
        sim::QueryValue(LIST_KEY + "\\" + WESTERN, "DisplayName");
    ASSERT_TRUE(shown.has_value());
    EXPECT_FALSE(shown->wide);
    EXPECT_EQ(WESTERN + '\0', shown->data);
    EXPECT_EQ(0, sim::CallCount(sim::Operation::CopyFileW));
    EXPECT_EQ(3, sim::CallCount(sim::Operation::CopyFileA));
    return;
  }
  EXPECT_EQ(c.silent ? EXIT_PLATFORM_REFUSED : 0, code);
  EXPECT_EQ(before, FilesAndListState());
  EXPECT_EQ(c.silent ? std::vector<std::string>{}
                     : std::vector<std::string>{"A " + c.shownName +
                                                " Setup|" + REFUSAL_TEXT +
                                                "|16"},
            BoxSummaries());
  for (sim::Operation touch :
       {sim::Operation::CopyFileA, sim::Operation::CreateFileA,
        sim::Operation::SetFileAttributesA, sim::Operation::RegOpenKeyExA,
        sim::Operation::RegCreateKeyExA, sim::Operation::GetWindowsDirectoryA}) {
    EXPECT_EQ(0, sim::CallCount(touch));
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, WideSetupOn95,
    ::testing::Values(NinetyFiveCase{1252, true, false, ""},
                      NinetyFiveCase{1252, true, true, ""},
                      NinetyFiveCase{936, true, false, ""},
                      NinetyFiveCase{1250, true, true, ""},
                      NinetyFiveCase{932, false, false, "Aurore Bor?ale"},
                      NinetyFiveCase{932, false, true, ""},
                      NinetyFiveCase{1251, false, false, "Aurore Bor?ale"},
                      NinetyFiveCase{1253, false, true, ""}));

}  // namespace
