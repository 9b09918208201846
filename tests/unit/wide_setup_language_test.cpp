// setup.exe built for a saver name beyond ASCII and with languages: the
// boxes in the user's language on either family, through the wide layer.
// On the NT family the boxes are wide, so every language shows whatever
// the code page; on the 95 family a language is shown only where the
// system's code page is its own, and the refusal of a name that page cannot
// hold is in that language too. This build's name is "極光" (932, 936 and
// 950 hold it; 1252 and 1251 do not).
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "setup.h"
#include "sim.h"
#include "wide.h"
#include "wide_language_texts.h"

namespace {

const std::string NAME = "極光";

enum Outcome { INSTALLED, REFUSED };

struct LanguageCase {
  const char *what;
  DWORD platform;
  UINT codePage;
  std::optional<LANGID> uiLanguage;  // nullopt: the system lacks the call
  LANGID systemLanguage;
  Outcome outcome;
  const char *shown;       // the language of the boxes
  const char *shownName;   // the name in the refusal's caption
};

class WideSetupLanguageTest : public ::testing::TestWithParam<LanguageCase> {
 protected:
  void SetUp() override {
    StartWithLanguages("setup", NAME);
    for (const char *suffix : SUFFIXES) {
      sim::WriteFile("A:\\" + NAME + suffix, sim::Payload(suffix));
    }
  }
};

// The boxes of the run in the language picked, each through the family's
// own call: the confirmation and the success where the name installs, the
// one refusal where it does not (and nothing installed).
TEST_P(WideSetupLanguageTest, ShowsEachBoxInTheLanguagePicked) {
  const LanguageCase &c = GetParam();
  SetSystem(c.platform, c.uiLanguage, c.systemLanguage, c.codePage);
  std::vector<std::string> filesBefore = sim::FileNames();
  EXPECT_EQ(0, RunWinMain()) << c.what;
  std::string family = c.platform == VER_PLATFORM_WIN32_NT ? "W " : "A ";
  if (c.outcome == INSTALLED) {
    EXPECT_EQ((std::vector<std::string>{
                  family + Replaced(Text(c.shown, "setup", "setup.caption"), NAME) +
                      "|" + Replaced(Text(c.shown, "setup", "setup.question"), NAME) +
                      "|4",
                  family + NAME + "|" + Text(c.shown, "setup", "setup.installed") +
                      "|64"}),
              BoxSummaries())
        << c.what;
    for (const char *suffix : SUFFIXES) {
      EXPECT_TRUE(sim::FileExists("C:\\WINDOWS\\" + NAME + suffix))
          << c.what << ": " << suffix;
    }
  } else {
    EXPECT_EQ((std::vector<std::string>{
                  "A " + Replaced(Text(c.shown, "setup", "setup.caption"),
                                  c.shownName) +
                  "|" + Text(c.shown, "setup", "shared.name_not_usable") + "|16"}),
              BoxSummaries())
        << c.what;
    EXPECT_EQ(filesBefore, sim::FileNames()) << c.what;
    EXPECT_FALSE(sim::KeyExists(LIST_KEY + "\\" + NAME)) << c.what;
    EXPECT_EQ(0, sim::CallCount(sim::Operation::CopyFileA)) << c.what;
    EXPECT_EQ(0, sim::CallCount(sim::Operation::RegCreateKeyExA)) << c.what;
  }
}

constexpr DWORD NT = VER_PLATFORM_WIN32_NT;
constexpr DWORD W95 = VER_PLATFORM_WIN32_WINDOWS;
constexpr LANGID EN_US = 0x0409;
constexpr LANGID FRENCH = 0x040C;
constexpr LANGID GERMAN = 0x0407;
constexpr LANGID JAPANESE = 0x0411;
constexpr LANGID RUSSIAN = 0x0419;

INSTANTIATE_TEST_SUITE_P(
    EachFamilyAndCodePage, WideSetupLanguageTest,
    ::testing::Values(
        // The NT family: wide boxes show every language on a Western system.
        LanguageCase{"NT, 1252, Japanese", NT, 1252, JAPANESE, EN_US,
                     INSTALLED, "ja", ""},
        LanguageCase{"NT, 1252, French", NT, 1252, FRENCH, EN_US, INSTALLED,
                     "fr", ""},
        LanguageCase{"NT, 1251, German", NT, 1251, GERMAN, RUSSIAN,
                     INSTALLED, "de", ""},
        LanguageCase{"NT, 932, English", NT, 932, EN_US, JAPANESE, INSTALLED,
                     "en", ""},
        // The 95 family, whose code page cannot hold the name: refused in
        // the user's language where that page shows it, else in English.
        LanguageCase{"95, 1252, French", W95, 1252, std::nullopt, FRENCH,
                     REFUSED, "fr", "??"},
        LanguageCase{"95, 1252, German", W95, 1252, std::nullopt, GERMAN,
                     REFUSED, "de", "??"},
        LanguageCase{"95, 1252, Japanese", W95, 1252, std::nullopt, JAPANESE,
                     REFUSED, "en", "??"},
        LanguageCase{"95, 1251, Russian", W95, 1251, std::nullopt, RUSSIAN,
                     REFUSED, "ru", "??"},
        // The 95 family whose code page holds the name: installed, in the
        // user's language where that page shows it.
        LanguageCase{"95, 932, Japanese", W95, 932, std::nullopt, JAPANESE,
                     INSTALLED, "ja", ""},
        LanguageCase{"95, 932, French", W95, 932, std::nullopt, FRENCH,
                     INSTALLED, "en", ""}));

}  // namespace
