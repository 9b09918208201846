// What the removal takes for the saver's: the install record that setup.exe
// wrote into the saver's key first, this build's own digests second; the
// key that stays with an installed uninstaller that is not the saver's; the
// question that only Yes answers; and the edges of the survey that no other
// table holds (a deletion's missing path, the key gone before its deletion,
// texts stored without their NUL or past their buffer).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sha256_of.h"
#include "uninstall_fixture.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace uninstall_test {
namespace {

// The path of one of the saver's files in C:\WINDOWS.
std::string PathOf(int file) {
  return WINDOWS + "Quillaby" + SUFFIXES[file];
}

// Another build of the same saver: same name, other payload.
std::string OtherBuild(int file) {
  return sim::Payload(SUFFIXES[file]) + " of another build";
}

// The record's value of a file, as setup.exe writes it: named as the
// installed file, REG_BINARY, the 32 bytes of its digest.
void Record(int file, const std::string &bytes, DWORD type = REG_BINARY) {
  sim::SetValue(SAVER_KEY, std::string("Quillaby") + SUFFIXES[file], type,
                bytes);
}

// Each file installed with `contents` and on record with its digest.
void InstallOnRecord(std::string (*contents)(int)) {
  for (int file = 0; file < SAVER_FILES; ++file) {
    sim::WriteFile(PathOf(file), contents(file));
    Record(file, Sha256Of(contents(file)));
  }
}

std::string ThisBuild(int file) {
  return sim::Payload(SUFFIXES[file]);
}

enum Outcome { GONE, KEPT_AS_OTHERS, KEPT_AS_CHANGED, REPORTED };

struct RecordCase {
  const char *label;
  std::function<void()> arrange;
  Outcome outcome[SAVER_FILES];
  bool keyLeft;
  // The boxes between the question and the closing message.
  std::vector<std::string> boxes;
  std::string closing;
  int silentCode;
};

const std::string SCR = WINDOWS + "Quillaby.scr";
const std::string DAT = WINDOWS + "Quillaby.dat";
const std::string UNINSTALLER = WINDOWS + "Quillabyuninstall.exe";

const RecordCase RECORD_CASES[] = {
    // Finding: another build's uninstaller, run by hand, removes the
    // installed build whole when its files are the ones on record.
    {"AnotherBuildOnRecord",
     [] { InstallOnRecord(OtherBuild); },
     {GONE, GONE, GONE},
     false,
     {},
     REMOVED_BOX,
     EXIT_REMOVED},
    // Without a record (an entry of an earlier setup.exe) another build's
    // files are not this build's: they stay, and the key stays with them,
    // naming the uninstaller to run.
    {"AnotherBuildWithoutRecord",
     [] {
       for (int file = 0; file < SAVER_FILES; ++file) {
         sim::WriteFile(PathOf(file), OtherBuild(file));
       }
     },
     {KEPT_AS_OTHERS, KEPT_AS_OTHERS, KEPT_AS_OTHERS},
     true,
     {KeptFileBox(SCR), KeptFileBox(DAT), KeptFileBox(UNINSTALLER),
      KeyKeptWithBox(UNINSTALLER)},
     ERRORS_KEPT_BOX,
     EXIT_PARTS_REMAIN},
    // The user's settings: the data file on record, changed since.
    {"DataFileChangedSinceInstall",
     [] {
       InstallOnRecord(ThisBuild);
       sim::WriteFile(DAT, ThisBuild(SAVER_DATA_FILE) + "settings");
     },
     {GONE, KEPT_AS_CHANGED, GONE},
     false,
     {ChangedFileBox(DAT)},
     REMOVED_BOX,
     EXIT_KEPT_CHANGED},
    // An upgrade whose screen saver's copy failed: the older build's file is
    // still there, and so is the record that the older setup.exe wrote.
    {"OlderScreenSaverStillOnRecord",
     [] {
       InstallOnRecord(ThisBuild);
       sim::WriteFile(SCR, OtherBuild(SAVER_SCREEN_SAVER));
       Record(SAVER_SCREEN_SAVER, Sha256Of(OtherBuild(SAVER_SCREEN_SAVER)));
     },
     {GONE, GONE, GONE},
     false,
     {},
     REMOVED_BOX,
     EXIT_REMOVED},
    // This build's own file, whatever the record says of it.
    {"ThisBuildsFileOffTheRecord",
     [] {
       InstallOnRecord(ThisBuild);
       Record(SAVER_SCREEN_SAVER, Sha256Of("another"));
     },
     {GONE, GONE, GONE},
     false,
     {},
     REMOVED_BOX,
     EXIT_REMOVED},
    // A file with no value in a key that has a record for others: judged by
    // this build's digests alone, so "another's" when it differs.
    {"FileWithoutItsValue",
     [] {
       Record(SAVER_SCREEN_SAVER, Sha256Of(ThisBuild(SAVER_SCREEN_SAVER)));
       Record(SAVER_UNINSTALLER, Sha256Of(ThisBuild(SAVER_UNINSTALLER)));
       sim::WriteFile(DAT, OtherBuild(SAVER_DATA_FILE));
     },
     {GONE, KEPT_AS_OTHERS, GONE},
     false,
     {KeptFileBox(DAT)},
     REMOVED_KEPT_BOX,
     EXIT_KEPT_OTHERS},
    // A value of another type or length is no record.
    {"ValueOfAnotherType",
     [] {
       sim::WriteFile(DAT, OtherBuild(SAVER_DATA_FILE));
       Record(SAVER_DATA_FILE, Sha256Of(OtherBuild(SAVER_DATA_FILE)), REG_SZ);
     },
     {GONE, KEPT_AS_OTHERS, GONE},
     false,
     {KeptFileBox(DAT)},
     REMOVED_KEPT_BOX,
     EXIT_KEPT_OTHERS},
    {"ValueOneByteShort",
     [] {
       sim::WriteFile(DAT, OtherBuild(SAVER_DATA_FILE));
       Record(SAVER_DATA_FILE,
              Sha256Of(OtherBuild(SAVER_DATA_FILE)).substr(0, 31));
     },
     {GONE, KEPT_AS_OTHERS, GONE},
     false,
     {KeptFileBox(DAT)},
     REMOVED_KEPT_BOX,
     EXIT_KEPT_OTHERS},
    {"ValueOneByteLong",
     [] {
       sim::WriteFile(DAT, OtherBuild(SAVER_DATA_FILE));
       Record(SAVER_DATA_FILE, Sha256Of(OtherBuild(SAVER_DATA_FILE)) + "x");
     },
     {GONE, KEPT_AS_OTHERS, GONE},
     false,
     {KeptFileBox(DAT)},
     REMOVED_KEPT_BOX,
     EXIT_KEPT_OTHERS},
    // The installed uninstaller changed since its install: it stays, named
    // as changed, and the key with it.
    {"UninstallerChangedSinceInstall",
     [] {
       InstallOnRecord(ThisBuild);
       sim::WriteFile(UNINSTALLER, OtherBuild(SAVER_UNINSTALLER));
     },
     {GONE, GONE, KEPT_AS_CHANGED},
     true,
     {ChangedFileBox(UNINSTALLER), KeyKeptWithBox(UNINSTALLER)},
     ERRORS_BOX,
     EXIT_PARTS_REMAIN},
    // Only the saver's own key holds its record: values in another
    // program's key of the name tell nothing about the files.
    {"RecordInAnotherProgramsKey",
     [] {
       InstallOnRecord(OtherBuild);
       sim::SetValue(
           SAVER_KEY, "UninstallString", REG_SZ,
           "C:\\Program Files\\Quillaby\\remove.exe" + std::string(1, '\0'));
     },
     {KEPT_AS_OTHERS, KEPT_AS_OTHERS, KEPT_AS_OTHERS},
     true,
     {KeptFileBox(SCR), KeptFileBox(DAT), KeptFileBox(UNINSTALLER),
      KEPT_KEY_BOX},
     NOT_INSTALLED_KEPT_BOX,
     EXIT_KEPT_OTHERS},
    // The program cannot read its own file: the record still tells the
    // installed uninstaller; without one nothing does, and it stays,
    // reported, with the key.
    {"OwnFileUnreadableUninstallerOnRecord",
     [] {
       InstallOnRecord(ThisBuild);
       sim::SetLocked("A:\\Quillabyuninstall.exe", true);
     },
     {GONE, GONE, GONE},
     false,
     {},
     REMOVED_BOX,
     EXIT_REMOVED},
    {"OwnFileUnreadableWithoutRecord",
     [] { sim::SetLocked("A:\\Quillabyuninstall.exe", true); },
     {GONE, GONE, REPORTED},
     true,
     {FileErrorBox(UNINSTALLER), KeyKeptWithBox(UNINSTALLER)},
     ERRORS_BOX,
     EXIT_PARTS_REMAIN},
};

class RecordTest
    : public UninstallRunTest,
      public ::testing::WithParamInterface<std::tuple<DWORD, RecordCase>> {
 protected:
  void Arrange() {
    sim::Reset();
    UninstallRunTest::SetUp();
    sim::SetPlatform(std::get<0>(GetParam()));
    std::get<1>(GetParam()).arrange();
  }
};

TEST_P(RecordTest, DecidesWhatIsTheSaversAndSaysSo) {
  const RecordCase &c = std::get<1>(GetParam());
  // The files as they were before the run.
  Arrange();
  std::vector<std::string> before;
  for (int file = 0; file < SAVER_FILES; ++file) {
    before.push_back(sim::ReadFile(SaverFile(file)));
  }
  std::vector<sim::Value> keyBefore;
  for (const std::string &name : sim::ValueNames(SAVER_KEY)) {
    keyBefore.push_back(*sim::QueryValue(SAVER_KEY, name));
  }
  RunUninstall();
  std::vector<std::string> boxes = {QUESTION_BOX};
  boxes.insert(boxes.end(), c.boxes.begin(), c.boxes.end());
  boxes.push_back(c.closing);
  EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes));
  for (int file = 0; file < SAVER_FILES; ++file) {
    std::string path = SaverFile(file);
    if (c.outcome[file] == GONE) {
      EXPECT_FALSE(sim::FileExists(path)) << path;
    } else {
      ASSERT_TRUE(sim::FileExists(path)) << path;
      // Left exactly as it was, never made writable on the way.
      EXPECT_EQ(before[static_cast<size_t>(file)], sim::ReadFile(path));
    }
  }
  EXPECT_EQ(c.keyLeft, sim::KeyExists(SAVER_KEY));
  if (c.keyLeft) {
    std::vector<sim::Value> keyAfter;
    for (const std::string &name : sim::ValueNames(SAVER_KEY)) {
      keyAfter.push_back(*sim::QueryValue(SAVER_KEY, name));
    }
    ASSERT_EQ(keyBefore.size(), keyAfter.size());
    for (size_t i = 0; i < keyBefore.size(); ++i) {
      EXPECT_EQ(keyBefore[i].type, keyAfter[i].type);
      EXPECT_EQ(keyBefore[i].data, keyAfter[i].data);
    }
  }
  EXPECT_THAT(sim::PendingDeletions(), IsEmpty());
  EXPECT_EQ(0, sim::OpenKeyCount());
  EXPECT_EQ(0, sim::OpenFileCount());

  // The same removal, silent: no box, and its own exit code.
  Arrange();
  EXPECT_EQ(c.silentCode, ExitCodeOfRun("/S"));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(c.keyLeft, sim::KeyExists(SAVER_KEY));
}

INSTANTIATE_TEST_SUITE_P(
    BothFamilies, RecordTest,
    ::testing::Combine(::testing::Values(VER_PLATFORM_WIN32_NT,
                                         VER_PLATFORM_WIN32_WINDOWS),
                       ::testing::ValuesIn(RECORD_CASES)),
    [](const auto &caseInfo) {
      return std::string(std::get<0>(caseInfo.param) == VER_PLATFORM_WIN32_NT
                             ? "NT_"
                             : "Windows95_") +
             std::get<1>(caseInfo.param).label;
    });

// --- The question ----------------------------------------------------------

// Only Yes removes. A box that could not be shown answers 0 on Windows and
// -1 from Wine without a display; neither removes anything, and both say
// that the removal did not start.
struct AnswerCase {
  const char *label;
  int answer;  // 0 with failed: the box could not be shown
  bool failed;
  bool removes;
  int code;
};

class AnswerTest : public UninstallRunTest,
                   public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, OnlyYesRemoves) {
  if (GetParam().failed) {
    sim::FailCall(sim::Operation::MessageBoxA, 1, ERROR_INVALID_HANDLE);
  } else {
    sim::AnswerNextBox(GetParam().answer);
  }
  EXPECT_EQ(GetParam().code, ExitCodeOfRun());
  EXPECT_EQ(GetParam().removes ? 0 : 3, SaverFilesLeft());
  EXPECT_EQ(!GetParam().removes, sim::KeyExists(SAVER_KEY));
  // The question, and a closing message only after a removal.
  EXPECT_EQ(GetParam().removes ? 2u : 1u, sim::Boxes().size());
  EXPECT_EQ(GetParam().removes ? 1 : 0,
            sim::CallCount(sim::Operation::RegDeleteKeyA));
}

INSTANTIATE_TEST_SUITE_P(
    EachAnswer, AnswerTest,
    ::testing::Values(
        AnswerCase{"Yes", IDYES, false, true, 0},
        AnswerCase{"No", IDNO, false, false, 0},
        AnswerCase{"NotShown", 0, true, false, EXIT_NOT_STARTED},
        AnswerCase{"NoDisplay", -1, false, false, EXIT_NOT_STARTED},
        AnswerCase{"Cancel", IDCANCEL, false, false, EXIT_NOT_STARTED}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// --- The edges of the survey and the removal --------------------------------

struct EdgeCase {
  const char *label;
  std::function<void()> arrange;
  int filesLeft;
  bool keyLeft;
  std::vector<std::string> boxes;  // after the question
  int silentCode;
  bool selectionLeft = false;
};

const std::string SELECTED = "C:\\WINDOWS\\Quillaby.scr";

const EdgeCase EDGE_CASES[] = {
    // A deletion that finds no path is a file already gone.
    {"DeletionFindsNoPath",
     [] {
       sim::FailCall(sim::Operation::DeleteFileA, 1, ERROR_PATH_NOT_FOUND);
     },
     1,
     false,
     {REMOVED_BOX},
     EXIT_REMOVED},
    // The key gone between the survey and its deletion: nothing to remove.
    {"KeyGoneBeforeItsDeletion",
     [] {
       sim::FailCall(sim::Operation::RegDeleteKeyA, 1, ERROR_FILE_NOT_FOUND);
     },
     0,
     true,
     {REMOVED_BOX},
     EXIT_REMOVED},
    {"ListGoneBeforeTheKeysDeletion",
     [] {
       // The survey opens the list and the key, the selection the user's
       // desktop key; the fourth opens the list for the deletion.
       sim::FailCall(sim::Operation::RegOpenKeyExA, 4, ERROR_FILE_NOT_FOUND);
     },
     0,
     true,
     {REMOVED_BOX},
     EXIT_REMOVED},
    // Nothing of the saver installed: the selection that names its path
    // stays, as it names nothing of the saver's; with nothing at all there,
    // and with another program's file of the name.
    {"NothingInstalledSelectionStays",
     [] {
       for (int file = 0; file < SAVER_FILES; ++file) {
         sim::RemoveFile(PathOf(file));
       }
       sim::RemoveKey(SAVER_KEY);
     },
     0,
     false,
     {NOT_INSTALLED_BOX},
     EXIT_REMOVED,
     true},
    {"OnlyAnothersFileSelectionStays",
     [] {
       sim::RemoveFile(PathOf(SAVER_SCREEN_SAVER));
       sim::RemoveFile(PathOf(SAVER_UNINSTALLER));
       sim::WriteFile(PathOf(SAVER_DATA_FILE), "another program's");
       sim::RemoveKey(SAVER_KEY);
     },
     1,
     false,
     {KeptFileBox(DAT), NOT_INSTALLED_KEPT_BOX},
     EXIT_KEPT_OTHERS,
     true},
    // An unreadable file as the only thing there: reported, not removed,
    // and the removal says parts remain.
    {"OnlyAnUnreadableFile",
     [] {
       sim::RemoveFile(PathOf(SAVER_SCREEN_SAVER));
       sim::RemoveFile(PathOf(SAVER_UNINSTALLER));
       sim::RemoveKey(SAVER_KEY);
       sim::SetLocked(PathOf(SAVER_DATA_FILE), true);
     },
     1,
     false,
     {FileErrorBox(WINDOWS + "Quillaby.dat"), ERRORS_BOX},
     EXIT_PARTS_REMAIN},
    // An UninstallString longer than the buffer names no uninstaller of the
    // saver's: the key is another's.
    {"UninstallStringPastTheBuffer",
     [] {
       sim::SetValue(
           SAVER_KEY, "UninstallString", REG_SZ,
           "C:\\WINDOWS\\Quillabyuninstall.exe" + std::string(300, ' ') + '\0');
     },
     0,
     true,
     {KEPT_KEY_BOX, REMOVED_KEPT_BOX},
     EXIT_KEPT_OTHERS},
    // Stored without its NUL, each text is still read whole.
    {"UninstallStringWithoutNul",
     [] {
       sim::SetValue(SAVER_KEY, "UninstallString", REG_SZ,
                     "C:\\WINDOWS\\Quillabyuninstall.exe");
     },
     0,
     false,
     {REMOVED_BOX},
     EXIT_REMOVED},
    {"SelectionWithoutNul",
     [] { sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", REG_SZ, SELECTED); },
     0,
     false,
     {REMOVED_BOX},
     EXIT_REMOVED},
};

class EdgeTest : public UninstallRunTest,
                 public ::testing::WithParamInterface<EdgeCase> {
 protected:
  void Arrange() {
    sim::Reset();
    UninstallRunTest::SetUp();
    sim::SetValue(DESKTOP_KEY, "SCRNSAVE.EXE", REG_SZ, SELECTED + '\0');
    GetParam().arrange();
  }
};

TEST_P(EdgeTest, EndsAsTheCaseSays) {
  Arrange();
  RunUninstall();
  std::vector<std::string> boxes = {QUESTION_BOX};
  boxes.insert(boxes.end(), GetParam().boxes.begin(), GetParam().boxes.end());
  EXPECT_THAT(BoxSummaries(), ElementsAreArray(boxes));
  EXPECT_EQ(GetParam().filesLeft, SaverFilesLeft());
  EXPECT_EQ(GetParam().keyLeft, sim::KeyExists(SAVER_KEY));
  EXPECT_EQ(GetParam().selectionLeft,
            sim::QueryValue(DESKTOP_KEY, "SCRNSAVE.EXE").has_value());
  EXPECT_THAT(sim::PendingDeletions(), IsEmpty());
  Arrange();
  EXPECT_EQ(GetParam().silentCode, ExitCodeOfRun("/S"));
}

INSTANTIATE_TEST_SUITE_P(Edges, EdgeTest, ::testing::ValuesIn(EDGE_CASES),
                         [](const auto &caseInfo) {
                           return std::string(caseInfo.param.label);
                         });

// --- Subkeys ----------------------------------------------------------------

// A key with a subkey is never deleted, on either family: the 95 family's
// RegDeleteKeyA would take the subkey with it.
class SubkeyTest : public UninstallRunTest,
                   public ::testing::WithParamInterface<DWORD> {};

TEST_P(SubkeyTest, KeyAndSubkeyStay) {
  sim::SetPlatform(GetParam());
  sim::AddKey(SAVER_KEY + "\\Another Program's");
  sim::SetValue(SAVER_KEY + "\\Another Program's", "Setting", REG_SZ,
                std::string("kept") + '\0');
  RunUninstall();
  EXPECT_THAT(BoxSummaries(),
              ElementsAre(QUESTION_BOX, KEPT_KEY_BOX, REMOVED_KEPT_BOX));
  EXPECT_TRUE(sim::KeyExists(SAVER_KEY + "\\Another Program's"));
  EXPECT_TRUE(sim::QueryValue(SAVER_KEY, "UninstallString").has_value());
  EXPECT_EQ(0, sim::CallCount(sim::Operation::RegDeleteKeyA));
  EXPECT_EQ(0, SaverFilesLeft());
}

INSTANTIATE_TEST_SUITE_P(BothFamilies, SubkeyTest,
                         ::testing::Values(VER_PLATFORM_WIN32_NT,
                                           VER_PLATFORM_WIN32_WINDOWS));

}  // namespace
}  // namespace uninstall_test
