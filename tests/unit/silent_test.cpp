// The unattended run (setup.exe /S): no box at all, the outcome in the exit
// code; and the switch as the command line must spell it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "run_fixture.h"

using ::testing::IsEmpty;

namespace {

const char SAVER_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby";

class SilentRunTest : public SetupRunTest {
 protected:
  // Runs the program once as "A:\SETUP.EXE /S" and returns its exit code.
  static int RunSilently(const std::string &commandLine = "A:\\SETUP.EXE /S") {
    sim::SetCommandLine(commandLine);
    std::string line = commandLine;  // the tail, as the start-up finds it
    return WinMain(sim::Module(), nullptr, CommandTail(line.data()),
                   SW_SHOWDEFAULT);
  }
};

// The switch: "/S" or "/s" alone after the program's own path, however that
// path is written; anything else is an interactive run, which shows its
// question (answered No here) and exits 0.
struct SwitchCase {
  const char *label;
  std::string commandLine;
  bool silent;
};

class SwitchTest : public SilentRunTest,
                   public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchTest, MakesTheRunUnattendedOnlyWhenSpelledSo) {
  PutSaverFiles("A:\\");
  if (!GetParam().silent) {
    sim::AnswerNextBox(IDNO);
  }
  int code = RunSilently(GetParam().commandLine);
  if (GetParam().silent) {
    EXPECT_EQ(0, sim::CallCount(sim::Operation::MessageBoxA));
    EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
  } else {
    EXPECT_EQ(1, sim::CallCount(sim::Operation::MessageBoxA));
    EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
  }
  EXPECT_EQ(0, code);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, SwitchTest,
    ::testing::Values(
        SwitchCase{"Upper", "A:\\SETUP.EXE /S", true},
        SwitchCase{"Lower", "A:\\SETUP.EXE /s", true},
        SwitchCase{"QuotedPath", R"("A:\SETUP.EXE" /S)", true},
        SwitchCase{"QuotedPathNoSpace", R"("A:\SETUP.EXE"/S)", true},
        SwitchCase{"SpacesAndTabsAround", "A:\\SETUP.EXE  \t/S \t ", true},
        SwitchCase{"NoSwitch", "A:\\SETUP.EXE", false},
        SwitchCase{"OtherSwitch", "A:\\SETUP.EXE /x", false},
        SwitchCase{"Dash", "A:\\SETUP.EXE -S", false},
        SwitchCase{"Longer", "A:\\SETUP.EXE /Silent", false},
        SwitchCase{"Doubled", "A:\\SETUP.EXE /S /S", false},
        SwitchCase{"WithAnArgument", R"(A:\SETUP.EXE /s "x y")", false},
        SwitchCase{"SlashAlone", "A:\\SETUP.EXE /", false},
        SwitchCase{"InsideTheQuotedPath", R"("A:\x /S\SETUP.EXE")", false},
        SwitchCase{"QuotedSwitch", R"(A:\SETUP.EXE "/S")", false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// Every outcome of the table, with no box at all on any road.
TEST_F(SilentRunTest, InstalledAndRegisteredIsZero) {
  PutSaverFiles("A:\\");
  EXPECT_EQ(0, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(sim::Payload(".dat"), sim::ReadFile("C:\\WINDOWS\\Quillaby.dat"));
  EXPECT_TRUE(sim::QueryValue(SAVER_KEY, "QuietUninstallString"));
}

TEST_F(SilentRunTest, FailedCopyIsOne) {
  PutSaverFiles("A:\\");
  sim::RemoveFile("A:\\Quillaby.dat");
  EXPECT_EQ(1, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_TRUE(sim::KeyExists(SAVER_KEY));
}

TEST_F(SilentRunTest, CopyThatIsNotTheBuildsIsOne) {
  PutSaverFiles("A:\\");
  sim::WriteFile("A:\\Quillaby.scr", "not the screen saver");
  EXPECT_EQ(1, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
}

TEST_F(SilentRunTest, MissingUninstallerIsOneAndNothingIsRegistered) {
  PutSaverFiles("A:\\");
  sim::RemoveFile("A:\\Quillabyuninstall.exe");
  EXPECT_EQ(1, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(0, sim::CallCount(sim::Operation::RegOpenKeyExA));
}

TEST_F(SilentRunTest, FailedRegistrationIsTwo) {
  PutSaverFiles("A:\\");
  sim::FailCall(sim::Operation::RegOpenKeyExA, 5);
  EXPECT_EQ(2, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\Quillabyuninstall.exe"));
}

TEST_F(SilentRunTest, FailedDescriptionIsTwo) {
  PutSaverFiles("A:\\");
  sim::FailCall(sim::Operation::RegSetValueExA, 9);  // NoRepair
  EXPECT_EQ(2, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
}

// Each value added after the entry's two, the record's among them: its
// failure shows no box, and the exit code says it.
class SilentAddedValueTest : public SilentRunTest,
                             public ::testing::WithParamInterface<int> {};

TEST_P(SilentAddedValueTest, FailedAddedValueIsTwo) {
  PutSaverFiles("A:\\");
  sim::FailCall(sim::Operation::RegSetValueExA, GetParam());
  EXPECT_EQ(2, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(12, sim::CallCount(sim::Operation::RegSetValueExA));
}

// 3 QuietUninstallString, 9 NoRepair, 10 to 12 the record's three.
INSTANTIATE_TEST_SUITE_P(EachAddedValue, SilentAddedValueTest,
                         ::testing::Values(3, 9, 10, 11, 12));

// Another program's entry under the saver's name is left alone: the files
// are installed, the saver is not registered.
TEST_F(SilentRunTest, AnotherProgramsEntryIsTwo) {
  PutSaverFiles("A:\\");
  sim::AddKey(SAVER_KEY);
  sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                std::string("C:\\Other\\remove.exe") + '\0');
  EXPECT_EQ(2, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(std::string("C:\\Other\\remove.exe") + '\0',
            sim::QueryValue(SAVER_KEY, "UninstallString")->data);
  EXPECT_THAT(sim::ValueNames(SAVER_KEY),
              ::testing::ElementsAre("UninstallString"));
  EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\Quillabyuninstall.exe"));
}

TEST_F(SilentRunTest, FailedCopyAndRegistrationIsOne) {
  PutSaverFiles("A:\\");
  sim::RemoveFile("A:\\Quillaby.scr");
  sim::FailAllCalls(sim::Operation::RegSetValueExA);
  EXPECT_EQ(1, RunSilently());
  EXPECT_THAT(sim::Boxes(), IsEmpty());
}

// Win32s is refused without its box; so is an unknown platform, and a
// version query that fails.
struct PlatformCase {
  const char *label;
  DWORD platformId;
  bool queryFails;
};

class SilentPlatformTest
    : public SilentRunTest,
      public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(SilentPlatformTest, RefusedPlatformIsThreeWithoutABox) {
  PutSaverFiles("A:\\");
  sim::SetPlatform(GetParam().platformId);
  if (GetParam().queryFails) {
    sim::FailCall(sim::Operation::GetVersionExA, 1);
  }
  EXPECT_EQ(3, RunSilently());
  EXPECT_EQ(0, sim::CallCount(sim::Operation::MessageBoxA));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::CopyFileA));
}

INSTANTIATE_TEST_SUITE_P(
    Refused, SilentPlatformTest,
    ::testing::Values(PlatformCase{"Win32s", VER_PLATFORM_WIN32s, false},
                      PlatformCase{"Unknown", 3, false},
                      PlatformCase{"QueryFails", VER_PLATFORM_WIN32s, true}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// Without /S the same faults keep their boxes and exit 0.
TEST_F(SilentRunTest, InteractiveRunsExitZeroWhateverFailed) {
  PutSaverFiles("A:\\");
  sim::FailCall(sim::Operation::RegOpenKeyExA, 5);
  sim::RemoveFile("A:\\Quillaby.dat");
  EXPECT_EQ(0, RunSilently("A:\\SETUP.EXE"));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
  sim::Reset();
  sim::SetPlatform(VER_PLATFORM_WIN32s);
  EXPECT_EQ(0, RunSilently("A:\\SETUP.EXE"));
  EXPECT_EQ(1, sim::CallCount(sim::Operation::MessageBoxA));
}

}  // namespace
