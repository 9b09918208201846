// The uninstall registration: the entry's eight registry calls and the
// seven of its description, always all of them, each failure shown under
// "Fatal Error" and turning the closing message into the failure message.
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

// The description's seven sets, each failing beneath a lost key.
const std::vector<std::string> DESCRIPTION_FAILURES(7, SET_FAILURE);

std::vector<std::string> Concatenated(std::vector<std::string> first,
                                      const std::vector<std::string> &then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The seven calls that describe the entry of the key shown as `key`, for
// the uninstaller `path` and its command `command` (quoted as the
// UninstallString is), each ending in ` = status`, as the transcript shows
// them.
std::vector<std::string> DescriptionCalls(const std::string &key,
                                          const std::string &path,
                                          const std::string &command,
                                          const std::string &status) {
  auto set = [&](const std::string &name, int type, const std::string &data,
                 size_t size) {
    return "RegSetValueExA(" + key + ", \"" + name + "\", 0, " +
           std::to_string(type) + ", \"" + data + "\", " +
           std::to_string(size) + ") = " + status;
  };
  std::string quiet = command + " /S";
  std::string shownQuiet;
  for (char c : quiet) {
    shownQuiet += c == '"' ? std::string("\\\"") : std::string(1, c);
  }
  return {set("QuietUninstallString", 1, shownQuiet + "\\0", quiet.size() + 1),
          set("DisplayIcon", 1, path + "\\0", path.size() + 1),
          set("DisplayVersion", 1, "1.0.0.5\\0", 8),
          set("Publisher", 1, "Tessfield Orbolt\\0", 17),
          set("EstimatedSize", 4, "G\\0\\0\\0", 4),
          set("NoModify", 4, "\\x01\\0\\0\\0", 4),
          set("NoRepair", 4, "\\x01\\0\\0\\0", 4)};
}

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
  EXPECT_EQ(9, sim::CallCount(sim::Operation::RegSetValueExA));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

INSTANTIATE_TEST_SUITE_P(
    EachRegistryCall, SingleRegistryFailureTest,
    ::testing::Values(
        SingleFailureCase{
            "Open1",
            sim::Operation::RegOpenKeyExA,
            1,
            Concatenated({OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
             OPEN_FAILURE, CREATE_FAILURE, SET_FAILURE, SET_FAILURE}, DESCRIPTION_FAILURES)},
        SingleFailureCase{
            "Open2",
            sim::Operation::RegOpenKeyExA,
            2,
            Concatenated({OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
             CREATE_FAILURE, SET_FAILURE, SET_FAILURE}, DESCRIPTION_FAILURES)},
        SingleFailureCase{"Open3",
                          sim::Operation::RegOpenKeyExA,
                          3,
                          Concatenated({OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
                           CREATE_FAILURE, SET_FAILURE, SET_FAILURE}, DESCRIPTION_FAILURES)},
        SingleFailureCase{"Open4",
                          sim::Operation::RegOpenKeyExA,
                          4,
                          Concatenated({OPEN_FAILURE, OPEN_FAILURE, CREATE_FAILURE,
                           SET_FAILURE, SET_FAILURE}, DESCRIPTION_FAILURES)},
        SingleFailureCase{
            "Open5",
            sim::Operation::RegOpenKeyExA,
            5,
            Concatenated({OPEN_FAILURE, CREATE_FAILURE, SET_FAILURE, SET_FAILURE}, DESCRIPTION_FAILURES)},
        SingleFailureCase{"Create",
                          sim::Operation::RegCreateKeyExA,
                          1,
                          Concatenated({CREATE_FAILURE, SET_FAILURE, SET_FAILURE}, DESCRIPTION_FAILURES)},
        SingleFailureCase{
            "SetDisplayName", sim::Operation::RegSetValueExA, 1, {SET_FAILURE}},
        SingleFailureCase{"SetUninstallString",
                          sim::Operation::RegSetValueExA,
                          2,
                          {SET_FAILURE}},
        SingleFailureCase{"SetQuietUninstallString",
                          sim::Operation::RegSetValueExA,
                          3,
                          {SET_FAILURE}},
        SingleFailureCase{
            "SetDisplayIcon", sim::Operation::RegSetValueExA, 4, {SET_FAILURE}},
        SingleFailureCase{"SetDisplayVersion",
                          sim::Operation::RegSetValueExA,
                          5,
                          {SET_FAILURE}},
        SingleFailureCase{
            "SetPublisher", sim::Operation::RegSetValueExA, 6, {SET_FAILURE}},
        SingleFailureCase{"SetEstimatedSize",
                          sim::Operation::RegSetValueExA,
                          7,
                          {SET_FAILURE}},
        SingleFailureCase{
            "SetNoModify", sim::Operation::RegSetValueExA, 8, {SET_FAILURE}},
        SingleFailureCase{
            "SetNoRepair", sim::Operation::RegSetValueExA, 9, {SET_FAILURE}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// What a failed call leaves in its out-key is not promised (the simulated
// Windows leaves a closed key's handle there): the program nulls the key
// itself, so each later call is made beneath a null key.
struct NullKeyCase {
  const char *label;
  sim::Operation operation;
  int nth;
  std::vector<std::string> calls;  // up to the entry's two values
  std::vector<std::string> description;
};

const std::vector<std::string> NULL_KEY_DESCRIPTION =
    DescriptionCalls("NULL", R"(C:\WINDOWS\Quillabyuninstall.exe)",
                     R"(C:\WINDOWS\Quillabyuninstall.exe)", "6");

class FailedCallTest : public RegistrationTest,
                       public ::testing::WithParamInterface<NullKeyCase> {};

TEST_P(FailedCallTest, LaterCallsGetANullKey) {
  sim::FailCall(GetParam().operation, GetParam().nth);
  RunSetup();
  EXPECT_THAT(RegistryCalls(),
              ElementsAreArray(
                  Concatenated(GetParam().calls, GetParam().description)));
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
             R"(RegSetValueExA(NULL, "UninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 6)"},
            NULL_KEY_DESCRIPTION},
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
             R"(RegSetValueExA(NULL, "UninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 6)"},
            NULL_KEY_DESCRIPTION}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

TEST_F(RegistrationTest, AllFailingShowABoxEachThenTheFailureMessage) {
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
          CREATE_FAILURE, SET_FAILURE, SET_FAILURE, SET_FAILURE, SET_FAILURE,
          SET_FAILURE, SET_FAILURE, SET_FAILURE, SET_FAILURE, SET_FAILURE));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

// The entry's two values first, then its description: the unattended
// removal's command, the installed uninstaller as its icon, the version,
// the publisher, the size of the three files in KiB (71,938 bytes: 71),
// and neither a change nor a repair.
TEST_F(RegistrationTest, WritesOneKeyWithTheEntryThenItsDescription) {
  RunSetup();
  std::string key = std::string(UNINSTALL_KEY) + "\\Quillaby";
  EXPECT_EQ("String", sim::KeyClass(key));
  EXPECT_THAT(sim::ValueNames(key),
              ElementsAre("DisplayName", "UninstallString",
                          "QuietUninstallString", "DisplayIcon",
                          "DisplayVersion", "Publisher", "EstimatedSize",
                          "NoModify", "NoRepair"));
  const std::string path = R"(C:\WINDOWS\Quillabyuninstall.exe)";
  auto text = [&](const char *name) {
    std::optional<sim::Value> value = sim::QueryValue(key, name);
    return value && value->type == REG_SZ ? value->data : "(none)";
  };
  auto number = [&](const char *name) -> long {
    std::optional<sim::Value> value = sim::QueryValue(key, name);
    if (!value || value->type != REG_DWORD || value->data.size() != 4) {
      return -1;
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(
        value->data.data());
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24;
  };
  EXPECT_EQ(path + " /S" + '\0', text("QuietUninstallString"));
  EXPECT_EQ(path + '\0', text("DisplayIcon"));
  EXPECT_EQ(std::string("1.0.0.5") + '\0', text("DisplayVersion"));
  EXPECT_EQ(std::string("Tessfield Orbolt") + '\0', text("Publisher"));
  EXPECT_EQ(71, number("EstimatedSize"));
  EXPECT_EQ(1, number("NoModify"));
  EXPECT_EQ(1, number("NoRepair"));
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
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "UninstallString", 0, 1, "\"C:\WINDOWS\Night Skyuninstall.exe\"\0", 36) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "QuietUninstallString", 0, 1, "\"C:\WINDOWS\Night Skyuninstall.exe\" /S\0", 39) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "DisplayIcon", 0, 1, "C:\WINDOWS\Night Skyuninstall.exe\0", 34) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "DisplayVersion", 0, 1, "1.0.0.5\0", 8) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "Publisher", 0, 1, "Tessfield Orbolt\0", 17) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "EstimatedSize", 0, 4, "G\0\0\0", 4) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "NoModify", 0, 4, "\x01\0\0\0", 4) = 0)",
          R"(RegSetValueExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\Night Sky, "NoRepair", 0, 4, "\x01\0\0\0", 4) = 0)"));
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
  std::optional<sim::Value> quiet = sim::QueryValue(
      std::string(UNINSTALL_KEY) + "\\Quillaby", "QuietUninstallString");
  ASSERT_TRUE(quiet);
  EXPECT_EQ("\"" + path + "\" /S" + '\0', quiet->data);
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
