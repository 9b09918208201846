// The source folder that the system's ANSI code page cannot hold: on the NT
// family the command line and the program's path are UTF-16, and the ANSI
// command line shows each character the code page has no byte for as a
// question mark (or, where it has one, as its best fit, a plain letter).
// From such a folder the program's own folder is made the current folder
// through the wide calls and the files are taken by their bare names; from
// any other the run makes the calls it always made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run_fixture.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The calls that only the fallback makes.
const std::vector<sim::Operation> WIDE_FOLDER_CALLS = {
    sim::Operation::GetModuleFileNameW, sim::Operation::SetCurrentDirectoryW};

// Lookups of the two wide calls, found or not.
std::vector<std::string> WideLookups() {
  std::vector<std::string> lookups;
  for (const std::string &line :
       sim::TranscriptOf(sim::Operation::GetProcAddress)) {
    if (line.find("GetModuleFileNameW") != std::string::npos ||
        line.find("SetCurrentDirectoryW") != std::string::npos) {
      lookups.push_back(line);
    }
  }
  return lookups;
}

// A text as the transcript shows it: each byte beyond ASCII escaped.
std::string Shown(const std::string &text) {
  std::string shown;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

// How many UTF-16 units a UTF-8 text takes: one a character, two for one
// beyond the basic plane (four bytes in UTF-8).
size_t Utf16Length(const std::string &utf8) {
  size_t units = 0;
  for (char c : utf8) {
    unsigned char byte = static_cast<unsigned char>(c);
    units += (byte & 0xC0) != 0x80;
    units += byte >= 0xF0;
  }
  return units;
}

const std::string CYRILLIC_USER = "\xD0\xAE\xD0\xBB\xD0\xB8\xD1\x8F";

// A saver unpacked where Explorer's "Extract All" puts it, in a user's
// downloads folder; the user's name is `user` (UTF-8), the system's code
// page Western.
std::string DownloadFolder(const std::string &user) {
  return "C:\\Users\\" + user + "\\Downloads\\Quillaby-setup\\";
}

struct FolderCase {
  const char *label;
  std::string user;           // in UTF-8
  std::string commandTail;    // after the quoted program path
  bool lostCharacters;        // the ANSI folder shows a question mark
  bool installs;
};

// A Western system (code page 1252) running `program` from `folder`, the
// saver's files beside it, its command line the quoted program and `tail`.
void StartFrom(const std::string &folder, const std::string &program,
               const std::string &tail = "") {
  sim::SetCodePage(1252);
  sim::AddFolder(folder);
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    sim::WriteFile(folder + "Quillaby" + suffix, sim::Payload(suffix));
  }
  sim::SetModulePath(program);
  sim::SetCommandLine("\"" + program + "\"" + tail);
}

class SourceFolderTest : public SetupRunTest,
                         public ::testing::WithParamInterface<FolderCase> {
 protected:
  // The program started from the folder, the saver's files beside it.
  void StartFromFolder(const std::string &user, const std::string &tail) {
    std::string folder = DownloadFolder(user);
    StartFrom(folder, folder + "setup.exe", tail);
  }
};

TEST_P(SourceFolderTest, InstallsFromTheFolderTheCommandLineNames) {
  const FolderCase &param = GetParam();
  StartFromFolder(param.user, param.commandTail);
  std::string ansiFolder = sim::ThroughCodePage(DownloadFolder(param.user));
  ASSERT_EQ(param.lostCharacters,
            ansiFolder.find('?') != std::string::npos)
      << ansiFolder;
  char tail[] = "";
  int exitCode = WinMain(sim::Module(), nullptr, tail, SW_SHOWDEFAULT);
  EXPECT_EQ(0, exitCode);
  for (const char *suffix : {".scr", ".dat", "uninstall.exe"}) {
    std::string installed = std::string("C:\\WINDOWS\\Quillaby") + suffix;
    EXPECT_EQ(param.installs, sim::FileExists(installed)) << installed;
  }
  EXPECT_EQ(param.installs ? SUCCESS_BOX : FAILURE_BOX, BoxSummaries().back());
  std::vector<std::string> copies = sim::TranscriptOf(sim::Operation::CopyFileA);
  ASSERT_EQ(3u, copies.size());
  if (param.lostCharacters) {
    // The program's own folder, by the system's UTF-16 path, then each file
    // by its bare name from there.
    EXPECT_THAT(sim::TranscriptOf(WIDE_FOLDER_CALLS),
                ElementsAre("GetModuleFileNameW(NULL, 256) = " +
                                std::to_string(Utf16Length(
                                    DownloadFolder(param.user) + "setup.exe")),
                            "SetCurrentDirectoryW(\"" +
                                Shown(DownloadFolder(param.user)) + "\") = 1"));
    EXPECT_EQ(
        R"(CopyFileA("Quillaby.scr", "C:\WINDOWS\Quillaby.scr", 0) = 1)",
        copies[0]);
  } else {
    // Not a call more than a run has always made, the folder as the ANSI
    // command line names it.
    EXPECT_THAT(sim::TranscriptOf(WIDE_FOLDER_CALLS), IsEmpty());
    EXPECT_THAT(WideLookups(), IsEmpty());
    EXPECT_EQ("CopyFileA(\"" + Shown(ansiFolder) +
                  "Quillaby.scr\", \"C:\\WINDOWS\\Quillaby.scr\", 0) = " +
                  (param.installs ? "1" : "0"),
              copies[0]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    UserNames, SourceFolderTest,
    ::testing::Values(
        // Held by the Western code page: the road of every run before.
        FolderCase{"Western", "Julia", "", false, true},
        FolderCase{"WesternAccented", "J\xC3\xA9r\xC3\xB4me", "", false, true},
        // Cyrillic and Japanese: question marks in the ANSI folder.
        FolderCase{"Cyrillic", CYRILLIC_USER, "", true,
                   true},
        FolderCase{"CyrillicUnattended", CYRILLIC_USER,
                   " /S", true, true},
        FolderCase{"Japanese", "\xE6\xA5\xB5\xE5\x85\x89", "", true, true},
        FolderCase{"OutsideTheBasicPlane", "\xF0\x9F\x8C\x8C", "", true, true},
        // A character the code page shows as a look-alike letter leaves no
        // mark: the ANSI folder names another folder, which is not there,
        // and the copies fail as they always did.
        FolderCase{"BestFit", "\xC5\x81ukasz", "", false, false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// Unattended, the outcome is the exit code, and no box is shown.
TEST_F(SetupRunTest, UnattendedRunFromAFolderBeyondTheCodePageInstalls) {
  std::string folder = DownloadFolder(CYRILLIC_USER);
  StartFrom(folder, folder + "setup.exe", " /S");
  char tail[] = "/S";
  EXPECT_EQ(EXIT_INSTALLED,
            WinMain(sim::Module(), nullptr, tail, SW_SHOWDEFAULT));
  EXPECT_THAT(sim::Boxes(), IsEmpty());
  EXPECT_EQ(sim::Payload("uninstall.exe"),
            sim::ReadFile("C:\\WINDOWS\\Quillabyuninstall.exe"));
  std::optional<sim::Value> record = sim::QueryValue(
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillaby",
      "Quillaby.scr");
  ASSERT_TRUE(record);
  EXPECT_EQ(Sha256Of(sim::Payload(".scr")), record->data);
}

// The fallback's calls come after the run's own folder calls, and before
// the first copy.
TEST_F(SetupRunTest, FolderFallbackFollowsTheFolderCalls) {
  std::string folder = DownloadFolder(CYRILLIC_USER);
  StartFrom(folder, folder + "setup.exe");
  RunSetup();
  std::vector<std::string> transcript = sim::Transcript();
  ASSERT_GE(transcript.size(), 12u);
  EXPECT_THAT(
      std::vector<std::string>(transcript.begin() + 3,
                               transcript.begin() + 12),
      ElementsAre(
          R"(GetCommandLineA() = "\"C:\Users\????\Downloads\Quillaby-setup\setup.exe\"")",
          "GetWindowsDirectoryA(256) = 10",
          R"(GetModuleHandleA("kernel32.dll") = kernel32)",
          R"(GetProcAddress(kernel32, "GetModuleFileNameW") = found)",
          R"(GetModuleHandleA("kernel32.dll") = kernel32)",
          R"(GetProcAddress(kernel32, "SetCurrentDirectoryW") = found)",
          "GetModuleFileNameW(NULL, 256) = 48",
          "SetCurrentDirectoryW(\"" + Shown(folder) + "\") = 1",
          R"(GetModuleHandleA("kernel32.dll") = kernel32)"));
}

// The copy stage's checks hold for a file taken by its bare name: a link is
// never copied, a copy that is not the build's is removed, and each failure
// names the file as it was looked for, beside the program.
TEST_F(SetupRunTest, CopyChecksHoldInTheWideFolder) {
  std::string folder = DownloadFolder(CYRILLIC_USER);
  StartFrom(folder, folder + "setup.exe");
  sim::SetReparsePoint(folder + "Quillaby.scr");
  sim::WriteFile(folder + "Quillaby.dat", "not the data file");
  RunSetup();
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.scr"));
  EXPECT_FALSE(sim::FileExists("C:\\WINDOWS\\Quillaby.dat"));
  EXPECT_THAT(
      BoxSummaries(),
      ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                  CopyFailureBox("Quillaby.scr", R"(C:\WINDOWS\Quillaby.scr)"),
                  CopyFailureBox("Quillaby.dat", R"(C:\WINDOWS\Quillaby.dat)"),
                  FAILURE_BOX));
}

// Where the fallback cannot be taken, the folder stays as the ANSI command
// line names it, and every copy fails as it did before: the program's path
// longer than the buffer, either wide call failing, or the 95 family, whose
// KERNEL32 hands out neither (a question mark there names no folder).
struct NoFallbackCase {
  const char *label;
  DWORD platform;
  sim::Operation failing;  // GetVersionExA: none fails
  size_t extraNameLength;  // more characters in the program's name
  std::vector<std::string> wideCalls;
};

class NoFallbackTest : public SetupRunTest,
                       public ::testing::WithParamInterface<NoFallbackCase> {
};

TEST_P(NoFallbackTest, LeavesTheAnsiFolder) {
  const NoFallbackCase &param = GetParam();
  std::string folder = DownloadFolder(CYRILLIC_USER);
  sim::SetPlatform(param.platform);
  if (param.failing != sim::Operation::GetVersionExA) {
    sim::FailCall(param.failing, 1);
  }
  std::string program =
      folder + std::string(param.extraNameLength, 's') + "setup.exe";
  StartFrom(folder, program);
  RunSetup();
  EXPECT_EQ(param.wideCalls, sim::TranscriptOf(WIDE_FOLDER_CALLS));
  std::string ansiFolder = Shown(sim::ThroughCodePage(folder));
  EXPECT_THAT(
      BoxSummaries(),
      ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                  CopyFailureBox(ansiFolder + "Quillaby.scr",
                                 R"(C:\WINDOWS\Quillaby.scr)"),
                  CopyFailureBox(ansiFolder + "Quillaby.dat",
                                 R"(C:\WINDOWS\Quillaby.dat)"),
                  CopyFailureBox(ansiFolder + "Quillabyuninstall.exe",
                                 R"(C:\WINDOWS\Quillabyuninstall.exe)"),
                  NO_UNINSTALL_BOX, FAILURE_BOX));
}

const std::string SET_FOLDER_REFUSED =
    "SetCurrentDirectoryW(\"" +
    Shown(DownloadFolder(CYRILLIC_USER)) + "\") = 0";

INSTANTIATE_TEST_SUITE_P(
    Refusals, NoFallbackTest,
    ::testing::Values(
        NoFallbackCase{"ProgramPathOf256Characters", VER_PLATFORM_WIN32_NT,
                       sim::Operation::GetVersionExA, 256 - 48,
                       {"GetModuleFileNameW(NULL, 256) = 256"}},
        NoFallbackCase{"ProgramPathFailing", VER_PLATFORM_WIN32_NT,
                       sim::Operation::GetModuleFileNameW, 0,
                       {"GetModuleFileNameW(NULL, 256) = 0"}},
        NoFallbackCase{"CurrentFolderRefused", VER_PLATFORM_WIN32_NT,
                       sim::Operation::SetCurrentDirectoryW, 0,
                       {"GetModuleFileNameW(NULL, 256) = 48",
                        SET_FOLDER_REFUSED}},
        NoFallbackCase{"Windows95Family", VER_PLATFORM_WIN32_WINDOWS,
                       sim::Operation::GetVersionExA, 0, {}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// A KERNEL32 that lacks one of the two wide calls (its lookup fails): the
// other is never called, and the folder stays as the ANSI command line
// names it. The lookup to fail is found in a first run, which has both.
class MissingWideCallTest : public SetupRunTest,
                            public ::testing::WithParamInterface<const char *> {
};

TEST_P(MissingWideCallTest, LeavesTheAnsiFolder) {
  std::string folder = DownloadFolder(CYRILLIC_USER);
  StartFrom(folder, folder + "setup.exe");
  RunSetup();
  const std::vector<std::string> lookups =
      sim::TranscriptOf(sim::Operation::GetProcAddress);
  int nth = 0;
  for (size_t i = 0; i < lookups.size() && nth == 0; ++i) {
    if (lookups[i].find(std::string("\"") + GetParam() + "\"") !=
        std::string::npos) {
      nth = static_cast<int>(i) + 1;
    }
  }
  ASSERT_NE(0, nth) << GetParam() << " was never looked up";
  sim::Reset();
  StartFrom(folder, folder + "setup.exe");
  sim::FailCall(sim::Operation::GetProcAddress, nth);
  RunSetup();
  EXPECT_THAT(sim::TranscriptOf(WIDE_FOLDER_CALLS), IsEmpty());
  std::string ansiFolder = Shown(sim::ThroughCodePage(folder));
  EXPECT_THAT(
      BoxSummaries(),
      ElementsAre("Quillaby Setup|Do you want to install Quillaby?|4",
                  CopyFailureBox(ansiFolder + "Quillaby.scr",
                                 R"(C:\WINDOWS\Quillaby.scr)"),
                  CopyFailureBox(ansiFolder + "Quillaby.dat",
                                 R"(C:\WINDOWS\Quillaby.dat)"),
                  CopyFailureBox(ansiFolder + "Quillabyuninstall.exe",
                                 R"(C:\WINDOWS\Quillabyuninstall.exe)"),
                  NO_UNINSTALL_BOX, FAILURE_BOX));
}

INSTANTIATE_TEST_SUITE_P(EachWideCall, MissingWideCallTest,
                         ::testing::Values("GetModuleFileNameW",
                                           "SetCurrentDirectoryW"));

// The longest program path the buffer holds whole, 255 characters, still
// gives the folder.
TEST_F(SetupRunTest, ProgramPathOf255CharactersGivesItsFolder) {
  std::string folder = DownloadFolder(CYRILLIC_USER);
  std::string program = folder + std::string(255 - 48, 's') + "setup.exe";
  StartFrom(folder, program);
  RunSetup();
  EXPECT_THAT(sim::TranscriptOf(WIDE_FOLDER_CALLS),
              ElementsAre("GetModuleFileNameW(NULL, 256) = 255",
                          "SetCurrentDirectoryW(\"" + Shown(folder) +
                              "\") = 1"));
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

// The one question mark a real path holds, the prefix \\?\, takes the same
// road to the same folder.
TEST_F(SetupRunTest, PrefixedProgramPathInstallsFromItsFolder) {
  StartFrom("C:\\dl\\", "C:\\dl\\setup.exe");
  sim::SetCommandLine(R"("\\?\C:\dl\setup.exe")");
  RunSetup();
  EXPECT_THAT(sim::TranscriptOf(WIDE_FOLDER_CALLS),
              ElementsAre("GetModuleFileNameW(NULL, 256) = 15",
                          R"(SetCurrentDirectoryW("C:\dl\") = 1)"));
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

}  // namespace
