// The uninstaller built for a saver name beyond ASCII and with languages:
// its confirmation in the user's language through the wide box on the NT
// family, and on the 95 family through the ANSI one where the code page
// shows the language; the refusal of a name the 95 family's code page
// cannot hold in the user's language too, else in English. This build's
// name is "極光" (932, 936 and 950 hold it; 1252 does not).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim.h"
#include "uninstall.h"
#include "wide.h"
#include "wide_language_texts.h"

namespace {

const std::string NAME = "極光";
const std::string KEY = LIST_KEY + "\\" + NAME;

struct LanguageCase {
  const char *what;
  DWORD platform;
  UINT codePage;
  std::optional<LANGID> uiLanguage;  // nullopt: the system lacks the call
  LANGID systemLanguage;
  bool refused;
  const char *shown;  // the language of the box
};

class WideUninstallLanguageTest
    : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void SetUp() override {
    StartWithLanguages("uninstall", NAME);
  }

  // What setup.exe leaves: the three files, and the key with its values
  // in the family's own form; and this uninstaller in the distribution
  // folder.
  static void InstallSaver(bool nt) {
    PutInstalledSaver(NAME, WINDOWS + NAME + "uninstall.exe", nt);
    sim::SetModulePath("A:\\" + NAME + "uninstall.exe");
    sim::WriteFile("A:\\" + NAME + "uninstall.exe",
                   sim::Payload("uninstall.exe"));
  }
};

// The run's first box, answered No: the confirmation in the language
// picked, or the refusal; either way nothing is removed.
TEST_P(WideUninstallLanguageTest, AsksInTheLanguagePicked) {
  const LanguageCase &c = GetParam();
  bool nt = c.platform == VER_PLATFORM_WIN32_NT;
  SetSystem(c.platform, c.uiLanguage, c.systemLanguage, c.codePage);
  InstallSaver(nt);
  sim::AnswerNextBox(IDNO);
  RunWinMain();
  std::string caption = Text(c.shown, "uninstall", "uninstall.caption");
  if (c.refused) {
    EXPECT_EQ((std::vector<std::string>{
                  "A " + Replaced(caption, "??") + "|" +
                  Text(c.shown, "uninstall", "shared.name_not_usable") +
                  "|16"}),
              BoxSummaries())
        << c.what;
  } else {
    EXPECT_EQ((std::vector<std::string>{
                  (nt ? "W " : "A ") + Replaced(caption, NAME) + "|" +
                  Replaced(Text(c.shown, "uninstall", "uninstall.question"),
                           NAME) +
                  "|4"}),
              BoxSummaries())
        << c.what;
  }
  for (const char *suffix : SUFFIXES) {
    EXPECT_TRUE(sim::FileExists(WINDOWS + NAME + suffix))
        << c.what << ": " << suffix;
  }
  EXPECT_TRUE(sim::KeyExists(KEY)) << c.what;
}

constexpr DWORD NT = VER_PLATFORM_WIN32_NT;
constexpr DWORD W95 = VER_PLATFORM_WIN32_WINDOWS;
constexpr LANGID EN_US = 0x0409;
constexpr LANGID FRENCH = 0x040C;
constexpr LANGID JAPANESE = 0x0411;

INSTANTIATE_TEST_SUITE_P(
    EachFamilyAndCodePage, WideUninstallLanguageTest,
    ::testing::Values(
        LanguageCase{"NT, 1252, Japanese", NT, 1252, JAPANESE, EN_US, false,
                     "ja"},
        LanguageCase{"NT, 1252, French", NT, 1252, FRENCH, EN_US, false,
                     "fr"},
        LanguageCase{"95, 1252, French", W95, 1252, std::nullopt, FRENCH,
                     true, "fr"},
        LanguageCase{"95, 1252, Japanese", W95, 1252, std::nullopt, JAPANESE,
                     true, "en"},
        LanguageCase{"95, 932, Japanese", W95, 932, std::nullopt, JAPANESE,
                     false, "ja"},
        LanguageCase{"95, 932, French", W95, 932, std::nullopt, FRENCH,
                     false, "en"}));

}  // namespace
