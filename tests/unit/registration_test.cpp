// The uninstall registration: the entry's eight registry calls, always all
// of them, each failure shown under "Fatal Error" and turning the closing
// message into the failure message; then, only into a key that the create
// gave, the seven values of its description and the install record, whose
// failures show no box.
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

const char SAVER_KEY[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby";

// The installed files' names, as the record names its values.
const char *const RECORD_NAMES[] = {"Quillaby.scr", "Quillaby.dat",
                                    "Quillabyuninstall.exe"};
const char *const SUFFIXES[] = {".scr", ".dat", "uninstall.exe"};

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

// One failing open or create makes every later call of the entry fail as
// well, since each works beneath the key that the failed call did not give;
// each shows its own box, and no added value is written at all. A failed
// set of the entry shows its box; a failed added value (the description's
// seven, the record's three) shows none and leaves the closing message as
// the entry's outcome decides it.
struct SingleFailureCase {
  const char *label;
  sim::Operation operation;
  int nth;
  std::vector<std::string> boxes;
  int sets;  // how many sets the run makes
  bool closesWithSuccess;
};

class SingleRegistryFailureTest
    : public RegistrationTest,
      public ::testing::WithParamInterface<SingleFailureCase> {};

// Every call of the entry is still made.
TEST_P(SingleRegistryFailureTest, IsShownOnlyWhenItIsTheEntrys) {
  sim::FailCall(GetParam().operation, GetParam().nth);
  RunSetup();
  EXPECT_THAT(RegistrationBoxes(), ElementsAreArray(GetParam().boxes));
  // The saver's key is looked for beneath the Uninstall key, once that
  // was opened.
  EXPECT_EQ(GetParam().operation == sim::Operation::RegOpenKeyExA ? 5 : 6,
            sim::CallCount(sim::Operation::RegOpenKeyExA));
  EXPECT_EQ(1, sim::CallCount(sim::Operation::RegCreateKeyExA));
  EXPECT_EQ(GetParam().sets, sim::CallCount(sim::Operation::RegSetValueExA));
  EXPECT_EQ(GetParam().closesWithSuccess ? SUCCESS_BOX : FAILURE_BOX,
            BoxSummaries().back());
}

SingleFailureCase AddedValueFails(const char *label, int nth) {
  return {label, sim::Operation::RegSetValueExA, nth, {}, 12, true};
}

INSTANTIATE_TEST_SUITE_P(
    EachRegistryCall, SingleRegistryFailureTest,
    ::testing::Values(
        SingleFailureCase{"Open1",
                          sim::Operation::RegOpenKeyExA,
                          1,
                          {OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
                           OPEN_FAILURE, OPEN_FAILURE, CREATE_FAILURE,
                           SET_FAILURE, SET_FAILURE},
                          2,
                          false},
        SingleFailureCase{"Open2",
                          sim::Operation::RegOpenKeyExA,
                          2,
                          {OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
                           OPEN_FAILURE, CREATE_FAILURE, SET_FAILURE,
                           SET_FAILURE},
                          2,
                          false},
        SingleFailureCase{"Open3",
                          sim::Operation::RegOpenKeyExA,
                          3,
                          {OPEN_FAILURE, OPEN_FAILURE, OPEN_FAILURE,
                           CREATE_FAILURE, SET_FAILURE, SET_FAILURE},
                          2,
                          false},
        SingleFailureCase{"Open4",
                          sim::Operation::RegOpenKeyExA,
                          4,
                          {OPEN_FAILURE, OPEN_FAILURE, CREATE_FAILURE,
                           SET_FAILURE, SET_FAILURE},
                          2,
                          false},
        SingleFailureCase{"Open5",
                          sim::Operation::RegOpenKeyExA,
                          5,
                          {OPEN_FAILURE, CREATE_FAILURE, SET_FAILURE,
                           SET_FAILURE},
                          2,
                          false},
        SingleFailureCase{"Create",
                          sim::Operation::RegCreateKeyExA,
                          1,
                          {CREATE_FAILURE, SET_FAILURE, SET_FAILURE},
                          2,
                          false},
        SingleFailureCase{"SetDisplayName",
                          sim::Operation::RegSetValueExA,
                          1,
                          {SET_FAILURE},
                          12,
                          false},
        SingleFailureCase{"SetUninstallString",
                          sim::Operation::RegSetValueExA,
                          2,
                          {SET_FAILURE},
                          12,
                          false},
        AddedValueFails("SetQuietUninstallString", 3),
        AddedValueFails("SetDisplayIcon", 4),
        AddedValueFails("SetDisplayVersion", 5),
        AddedValueFails("SetPublisher", 6),
        AddedValueFails("SetEstimatedSize", 7),
        AddedValueFails("SetNoModify", 8),
        AddedValueFails("SetNoRepair", 9),
        AddedValueFails("RecordScreenSaver", 10),
        AddedValueFails("RecordDataFile", 11),
        AddedValueFails("RecordUninstaller", 12)),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// The Uninstall key itself missing (a damaged registry): its open fails,
// and so do the create and the entry's two values beneath the null key;
// four boxes, none for the values added after them, which are not written.
TEST_F(RegistrationTest, MissingUninstallKeyShowsFourBoxes) {
  sim::RemoveKey(UNINSTALL_KEY);
  RunSetup();
  EXPECT_THAT(RegistrationBoxes(), ElementsAre(OPEN_FAILURE, CREATE_FAILURE,
                                               SET_FAILURE, SET_FAILURE));
  EXPECT_EQ(2, sim::CallCount(sim::Operation::RegSetValueExA));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

// What a failed call leaves in its out-key is not promised (the simulated
// Windows leaves a closed key's handle there): the program nulls the key
// itself, so each later call is made beneath a null key.
struct NullKeyCase {
  const char *label;
  sim::Operation operation;
  int nth;
  std::vector<std::string> calls;  // every registry call of the run
};

class FailedCallTest : public RegistrationTest,
                       public ::testing::WithParamInterface<NullKeyCase> {};

// The entry's later calls are made beneath the null key; no added value is
// written beneath it.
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
             R"(RegOpenKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby", 0, 0x1) = 2)",
             R"(RegCreateKeyExA(HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall, "Quillaby", 0, "String", 0x0, 0xF003F, NULL) = 5)",
             R"(RegSetValueExA(NULL, "DisplayName", 0, 1, "Quillaby\0", 9) = 6)",
             R"(RegSetValueExA(NULL, "UninstallString", 0, 1, "C:\WINDOWS\Quillabyuninstall.exe\0", 33) = 6)"}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// Eight boxes, one for each call of the entry, whatever else fails.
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
          CREATE_FAILURE, SET_FAILURE, SET_FAILURE));
  EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
}

// The entry's two values first, then its description: the unattended
// removal's command, the installed uninstaller as its icon, the version,
// the publisher, the size of the three files in KiB (71,938 bytes: 71),
// and neither a change nor a repair; then the record: each installed
// file's SHA-256, read back here from the file in the Windows folder.
TEST_F(RegistrationTest, WritesOneKeyWithTheEntryThenItsDescription) {
  RunSetup();
  std::string key = std::string(UNINSTALL_KEY) + "\\Quillaby";
  EXPECT_EQ("String", sim::KeyClass(key));
  EXPECT_THAT(sim::ValueNames(key),
              ElementsAre("DisplayName", "UninstallString",
                          "QuietUninstallString", "DisplayIcon",
                          "DisplayVersion", "Publisher", "EstimatedSize",
                          "NoModify", "NoRepair", "Quillaby.scr",
                          "Quillaby.dat", "Quillabyuninstall.exe"));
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
  for (const char *file : RECORD_NAMES) {
    std::optional<sim::Value> record = sim::QueryValue(key, file);
    ASSERT_TRUE(record) << file;
    EXPECT_EQ(REG_BINARY, record->type) << file;
    EXPECT_EQ(Sha256Of(sim::ReadFile(std::string("C:\\WINDOWS\\") + file)),
              record->data)
        << file;
  }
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
  std::vector<std::string> sets =
      sim::TranscriptOf(sim::Operation::RegSetValueExA);
  ASSERT_EQ(12u, sets.size());
  sets.resize(9);  // the record's three, named by file, follow
  EXPECT_THAT(
      sets,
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
  for (const char *suffix : SUFFIXES) {
    std::optional<sim::Value> record =
        sim::QueryValue(key, std::string("Night Sky") + suffix);
    ASSERT_TRUE(record) << suffix;
    EXPECT_EQ(Sha256Of(sim::Payload(suffix)), record->data) << suffix;
  }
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

// The record over an earlier install's: a file that this run copied and
// checked gets its digest; one whose copy failed (refused, not the build's
// file, unreadable when read back, a link) keeps what the earlier install
// recorded for it, byte for byte, which still describes what is there.
struct RecordCase {
  const char *label;
  int file;  // the copy that fails, 0 to 2
  void (*arrange)(const std::string &source);
  bool failsCopyFileA;
};

const std::string EARLIER_DIGEST(32, '\xAB');

class RecordTest : public RegistrationTest,
                   public ::testing::WithParamInterface<RecordCase> {};

TEST_P(RecordTest, HoldsWhatThisRunCheckedAndKeepsTheRest) {
  for (const char *name : RECORD_NAMES) {
    sim::SetValue(SAVER_KEY, name, REG_BINARY, EARLIER_DIGEST);
  }
  sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                std::string("C:\\WINDOWS\\Quillabyuninstall.exe") + '\0');
  const RecordCase &c = GetParam();
  std::string source = std::string("A:\\Quillaby") + SUFFIXES[c.file];
  if (c.arrange != nullptr) {
    c.arrange(source);
  }
  if (c.failsCopyFileA) {
    sim::FailCall(sim::Operation::CopyFileA, c.file + 1);
  }
  RunSetup();
  for (int file = 0; file < 3; ++file) {
    std::optional<sim::Value> record =
        sim::QueryValue(SAVER_KEY, RECORD_NAMES[file]);
    ASSERT_TRUE(record) << RECORD_NAMES[file];
    EXPECT_EQ(REG_BINARY, record->type);
    EXPECT_EQ(file == c.file ? EARLIER_DIGEST : Sha256Of(sim::Payload(SUFFIXES[file])),
              record->data)
        << RECORD_NAMES[file];
  }
}

INSTANTIATE_TEST_SUITE_P(
    FailedCopies, RecordTest,
    ::testing::Values(
        RecordCase{"ScreenSaverRefused", 0, nullptr, true},
        RecordCase{"DataFileNotTheBuilds", 1,
                   [](const std::string &source) {
                     sim::WriteFile(source, "the user's own settings");
                   },
                   false},
        RecordCase{"DataFileUnreadable", 1,
                   [](const std::string &) {
                     // the second file opened: the data file's read-back
                     sim::FailCall(sim::Operation::CreateFileA, 2);
                   },
                   false},
        RecordCase{"ScreenSaverLinked", 0,
                   [](const std::string &source) {
                     sim::SetReparsePoint(source);
                   },
                   false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// A key of the saver's name that is there already is written only when its
// UninstallString names this uninstaller in the Windows folder, as every
// build of the saver writes it: the saver's own entry, updated as always.
// Any other is another program's entry, left byte for byte as it was: its
// class, values and subkeys; neither the create (which would rewrite the
// class under Wine) nor any set is made, and the run closes with the
// failure message (the saver is installed, but not in the list), with no
// box of its own.
struct ExistingKeyCase {
  const char *label;
  const char *saver;
  std::string uninstallString;  // empty: no such value
  DWORD type;
  bool queryFails;
  bool saversOwn;
};

class ExistingKeyTest : public RegistrationTest,
                        public ::testing::WithParamInterface<ExistingKeyCase> {
 protected:
  // The key as text: its class, each value's type and bytes, its subkeys.
  static std::string Snapshot(const std::string &key) {
    std::string text = "class " + sim::KeyClass(key) + ";";
    for (const std::string &name : sim::ValueNames(key)) {
      std::optional<sim::Value> value = sim::QueryValue(key, name);
      text += name + "=" + std::to_string(value->type) + ":" + value->data + ";";
    }
    for (const std::string &name : sim::SubkeyNames(key)) {
      text += "subkey " + name + ";";
    }
    return text;
  }
};

TEST_P(ExistingKeyTest, IsWrittenOnlyWhenItIsTheSaversOwn) {
  const ExistingKeyCase &c = GetParam();
  sim::SetString(IDS_SAVER_NAME, c.saver);
  PutSaverFiles("A:\\", c.saver);
  std::string key = std::string(UNINSTALL_KEY) + "\\" + c.saver;
  sim::AddKey(key);
  sim::SetValue(key, "DisplayName", REG_SZ, std::string("Other") + '\0');
  if (!c.uninstallString.empty()) {
    sim::SetValue(key, "UninstallString", c.type, c.uninstallString + '\0');
  }
  sim::SetValue(key, "InstallLocation", REG_SZ,
                std::string("C:\\Program Files\\Other") + '\0');
  sim::AddKey(key + "\\Parts");
  if (c.queryFails) {
    sim::FailCall(sim::Operation::RegQueryValueExA, 1);
  }
  std::string before = Snapshot(key);
  RunSetup();
  std::string name = c.saver;
  if (c.saversOwn) {
    EXPECT_EQ(12, sim::CallCount(sim::Operation::RegSetValueExA));
    EXPECT_EQ(name + '\0', sim::QueryValue(key, "DisplayName")->data);
    EXPECT_TRUE(sim::QueryValue(key, name + ".scr"));
    EXPECT_EQ("Quillaby" == name ? SUCCESS_BOX
                                 : name + "|Successfully Installed!\nTo "
                                          "Activate this screen saver simply "
                                          "select it in display properties.|64",
              BoxSummaries().back());
  } else {
    EXPECT_EQ(before, Snapshot(key));
    EXPECT_EQ(0, sim::CallCount(sim::Operation::RegCreateKeyExA));
    EXPECT_EQ(0, sim::CallCount(sim::Operation::RegSetValueExA));
    EXPECT_EQ(2u, sim::Boxes().size()) << "a box besides the closing one";
    EXPECT_EQ(FAILURE_BOX, BoxSummaries().back());
    EXPECT_EQ(sim::Payload("uninstall.exe"),
              sim::ReadFile("C:\\WINDOWS\\Quillabyuninstall.exe"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ExistingKeyTest,
    ::testing::Values(
        ExistingKeyCase{"SaversOwn", "Quillaby",
                        R"(C:\WINDOWS\Quillabyuninstall.exe)", REG_SZ, false,
                        true},
        ExistingKeyCase{"SaversOwnQuoted", "Night Sky",
                        R"("C:\WINDOWS\Night Skyuninstall.exe")", REG_SZ,
                        false, true},
        ExistingKeyCase{"AnotherProgram", "Quillaby",
                        R"(C:\Program Files\Other\remove.exe)", REG_SZ,
                        false, false},
        ExistingKeyCase{"NoUninstallString", "Quillaby", "", REG_SZ, false,
                        false},
        ExistingKeyCase{"AnotherWindowsFolder", "Quillaby",
                        R"(C:\WINNT\Quillabyuninstall.exe)", REG_SZ, false,
                        false},
        ExistingKeyCase{"WithArguments", "Quillaby",
                        R"(C:\WINDOWS\Quillabyuninstall.exe /S)", REG_SZ,
                        false, false},
        ExistingKeyCase{"AnotherType", "Quillaby",
                        R"(C:\WINDOWS\Quillabyuninstall.exe)", REG_EXPAND_SZ,
                        false, false},
        // The saver's command, then more bytes after its NUL: not the value
        // any build writes.
        ExistingKeyCase{"BytesAfterItsNul", "Quillaby",
                        std::string(R"(C:\WINDOWS\Quillabyuninstall.exe)") +
                            '\0' + R"(C:\Program Files\Other\remove.exe)",
                        REG_SZ, false, false},
        ExistingKeyCase{"LongerThanAnyOfOurs", "Quillaby",
                        std::string(300, 'x'), REG_SZ, false, false},
        ExistingKeyCase{"UnreadableUninstallString", "Quillaby",
                        R"(C:\WINDOWS\Quillabyuninstall.exe)", REG_SZ, true,
                        false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// An empty name (string 1 missing) names the Uninstall key itself, which is
// there and is no entry of the saver's: nothing is written into it.
TEST_F(RegistrationTest, EmptyNameWritesNothingIntoTheUninstallKey) {
  sim::RemoveString(IDS_SAVER_NAME);
  PutSaverFiles("A:\\", "");
  RunSetup();
  EXPECT_THAT(sim::ValueNames(UNINSTALL_KEY), ::testing::IsEmpty());
  EXPECT_EQ(0, sim::CallCount(sim::Operation::RegCreateKeyExA));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::RegSetValueExA));
  EXPECT_EQ("|There were errors in this installation.  Your screen saver may "
            "not work properly.|48",
            BoxSummaries().back());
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
