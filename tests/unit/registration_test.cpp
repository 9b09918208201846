// The uninstall registration: eight registry calls, always all eight, each
// failure shown under "Fatal Error" and none changing the outcome.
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

const std::string OPEN_FAILURE = "Fatal Error|Unable to open registry key.|0";
const std::string CREATE_FAILURE =
    "Fatal Error|Unable to create registry key.|0";
const std::string SET_FAILURE =
    "Fatal Error|Unable to set val of registry key.|0";

class RegistrationTest : public SetupRunTest {
 protected:
  void SetUp() override {
    SetupRunTest::SetUp();
    PutSaverFiles("A:\\");
  }

  static std::vector<std::string> RegistryCalls() {
    std::vector<std::string> calls;
    for (sim::Operation operation :
         {sim::Operation::RegOpenKeyExA, sim::Operation::RegCreateKeyExA,
          sim::Operation::RegSetValueExA}) {
      for (const std::string &line : sim::TranscriptOf(operation)) {
        calls.push_back(line);
      }
    }
    return calls;
  }

  // The boxes between the confirmation and the closing message.
  static std::vector<std::string> RegistrationBoxes() {
    std::vector<std::string> boxes = BoxSummaries();
    return std::vector<std::string>(boxes.begin() + 1, boxes.end() - 1);
  }
};

// One failing call makes every later open, create or set fail as well,
// since each of them works beneath the key that the failed call did not
// give; each shows its own box.
struct SingleFailureCase {
  const char *label;
  sim::Operation operation;
  int nth;
  std::vector<std::string> boxes;
};

class SingleRegistryFailureTest
    : public RegistrationTest,
      public ::testing::WithParamInterface<SingleFailureCase> {};

// Every call is still made, and the run closes with the failure message: a
// saver that is not (fully) in the list cannot be removed through it, so
// the install did not succeed.
TEST_P(SingleRegistryFailureTest, IsShownAndTheRunClosesWithTheFailureText) {
  sim::FailCall(GetParam().operation, GetParam().nth);
  RunSetup();
  EXPECT_THAT(RegistrationBoxes(), ElementsAreArray(GetParam().boxes));
  EXPECT_EQ(5, sim::CallCount(sim::Operation::RegOpenKeyExA));
  EXPECT_EQ(1, sim::CallCount(sim::Operation::RegCreateKeyExA));
  EXPECT_EQ(2, sim::CallCount(sim::Operation::RegSetValueExA));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

INSTANTIATE_TEST_SUITE_P(
    EachOfTheEightCalls, SingleRegistryFailureTest,
    ::testing::Values(
        SingleFailureCase{
            "Open1",
            sim::Operation::RegOpenKeyExA,
            1,
            {OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
             OPEN_FAILURE, CREATE_FAILURE, SET_FAILURE, SET_FAILURE}},
        SingleFailureCase{
            "Open2",
            sim::Operation::RegOpenKeyExA,
            2,
            {OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
             CREATE_FAILURE, SET_FAILURE, SET_FAILURE}},
        SingleFailureCase{"Open3",
                          sim::Operation::RegOpenKeyExA,
                          3,
                          {OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
                           CREATE_FAILURE, SET_FAILURE, SET_FAILURE}},
        SingleFailureCase{"Open4",
                          sim::Operation::RegOpenKeyExA,
                          4,
                          {OPEN_FAILURE, OPEN_FAILURE, CREATE_FAILURE,
                           SET_FAILURE, SET_FAILURE}},
        SingleFailureCase{
            "Open5",
            sim::Operation::RegOpenKeyExA,
            5,
            {OPEN_FAILURE, CREATE_FAILURE, SET_FAILURE, SET_FAILURE}},
        SingleFailureCase{"Create",
                          sim::Operation::RegCreateKeyExA,
                          1,
                          {CREATE_FAILURE, SET_FAILURE, SET_FAILURE}},
        SingleFailureCase{
            "SetDisplayName", sim::Operation::RegSetValueExA, 1, {SET_FAILURE}},
        SingleFailureCase{"SetUninstallString",
                          sim::Operation::RegSetValueExA,
                          2,
                          {SET_FAILURE}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// What a failed call leaves in its out-key is not promised (the simulated
// Windows leaves a closed key's handle there): the program nulls the key
// itself, so each later call is made beneath a null key.
struct NullKeyCase {
  const char *label;
  sim::Operation operation;
  int nth;
  std::vector<std::string> calls;
};

class FailedCallTest : public RegistrationTest,
                       public ::testing::WithParamInterface<NullKeyCase> {};

TEST_P(FailedCallTest, LaterCallsGetANullKey) {
  sim::FailCall(GetParam().operation, GetParam().nth);
  RunSetup();
  EXPECT_THAT(RegistryCalls(), ElementsAreArray(GetParam().calls));
  EXPECT_FALSE(sim::KeyExists("SOFTWARE\\Microsoft\\Quillaby"));
  EXPECT_FALSE(sim::KeyExists("SOFTWARE\\Quillaby"));
}

INSTANTIATE_TEST_SUITE_P(
    OpenOrCreate, FailedCallTest,
    ::testing::Values(
        NullKeyCase{
            "Open3",
            sim::Operation::RegOpenKeyExA,
            3,
            {R"(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, 0x20019) = 0)",
             R"(RegOpenKeyExA(HKLM\SOFTWARE, "Microsoft", 0, 0x20019) = 0)",
             R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft, "Windows", 0, 0x20019) = 5)",
             R"(RegOpenKeyExA(NULL, "CurrentVersion", 0, 0x20019) = 6)",
             R"(RegOpenKeyExA(NULL, "Uninstall", 0, 0x20019) = 6)",
             R"(RegCreateKeyExA(NULL, "Quillaby", 0, "String", 0x0, 0xF003F, NULL) = 6)",
             R"(RegSetValueExA(NULL, "DisplayName", 0, 1, "Quillaby\0", 9) = 6)",
             R"(RegSetValueExA(NULL, "UninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 6)"}},
        NullKeyCase{
            "Create",
            sim::Operation::RegCreateKeyExA,
            1,
            {R"(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, 0x20019) = 0)",
             R"(RegOpenKeyExA(HKLM\SOFTWARE, "Microsoft", 0, 0x20019) = 0)",
             R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft, "Windows", 0, 0x20019) = 0)",
             R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows, "CurrentVersion", 0, 0x20019) = 0)",
             R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion, "Uninstall", 0, 0x20019) = 0)",
             R"(RegCreateKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby", 0, "String", 0x0, 0xF003F, NULL) = 5)",
             R"(RegSetValueExA(NULL, "DisplayName", 0, 1, "Quillaby\0", 9) = 6)",
             R"(RegSetValueExA(NULL, "UninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 6)"}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(RegistrationTest, AllEightFailingShowEightBoxesThenTheCopiesOutcome) {
  for (sim::Operation operation :
       {sim::Operation::RegOpenKeyExA, sim::Operation::RegCreateKeyExA,
        sim::Operation::RegSetValueExA}) {
    sim::FailAllCalls(operation);
  }
  sim::FailCall(sim::Operation::CopyFileA, 2);
  RunSetup();
  EXPECT_THAT(
      RegistrationBoxes(),
      ElementsAre(
          CopyFailureBox(R"(A:\Quillaby.dat)", R"(C:\WINDOWS\Quillaby.dat)"),
          OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
          CREATE_FAILURE, SET_FAILURE, SET_FAILURE));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

TEST_F(RegistrationTest, WritesOneKeyWithTwoTextValues) {
  RunSetup();
  std::string key = std::string(UNINSTALL_KEY) + "\\Quillaby";
  EXPECT_EQ("String", sim::KeyClass(key));
  EXPECT_THAT(sim::ValueNames(key),
              ElementsAre("DisplayName", "UninstallString"));
  std::optional<sim::Value> name = sim::QueryValue(key, "DisplayName");
  ASSERT_TRUE(name);
  EXPECT_EQ(REG_SZ, name->type);
  EXPECT_EQ(std::string("Quillaby") + '\0', name->data);
}

// The system runs UninstallString as a command line: unquoted, a path with
// a space would first be tried cut at the space.
TEST_F(RegistrationTest, NameWithSpacesGivesAQuotedUninstallString) {
  sim::SetString(IDS_SAVER_NAME, "Night Sky");
  PutSaverFiles("A:\\", "Night Sky");
  RunSetup();
  std::string key = std::string(UNINSTALL_KEY) + "\\Night Sky";
  EXPECT_THAT(sim::SubkeyNames(UNINSTALL_KEY), ElementsAre("Night Sky"));
  EXPECT_EQ(std::string("Night Sky") + '\0',
            sim::QueryValue(key, "DisplayName")->data);
  EXPECT_THAT(
      sim::TranscriptOf(sim::Operation::RegSetValueExA),
      ElementsAre(
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "DisplayName", 0, 1, "Night Sky\0", 10) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "UninstallString", 0, 1, "\"C:\WINDOWS\Night Skyuninstall.exe\"\0", 36) = 0)"));
  EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\Night Skyuninstall.exe"));
}

// The longest uninstaller path, with a space, still fits with its quotes.
TEST_F(RegistrationTest, LongestQuotedUninstallStringIsWrittenWhole) {
  std::string folder = "C:\\" + std::string(228, 'w') + " x";
  sim::SetWindowsFolder(folder);
  RunSetup();
  std::string path = folder + "\\Quillabyuninstall.exe";
  ASSERT_EQ(255u, path.size());
  std::optional<sim::Value> command = sim::QueryValue(
      std::string(UNINSTALL_KEY) + "\\Quillaby", "UninstallString");
  ASSERT_TRUE(command);
  EXPECT_EQ("\"" + path + "\"" + '\0', command->data);
}

TEST_F(RegistrationTest, TwoSaversGetTwoKeys) {
  RunSetup();
  sim::SetString(IDS_SAVER_NAME, "Lumenwick");
  PutSaverFiles("A:\\", "Lumenwick");
  RunSetup();
  EXPECT_THAT(sim::SubkeyNames(UNINSTALL_KEY),
              ElementsAre("Lumenwick", "Quillaby"));
  EXPECT_EQ(std::string("C:\\WINDOWS\\Lumenwickuninstall.exe") + '\0',
            sim::QueryValue(std::string(UNINSTALL_KEY) + "\\Lumenwick",
                            "UninstallString")
                ->data);
}

}  // namespace
