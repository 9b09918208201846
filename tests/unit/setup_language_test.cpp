// setup.exe with languages: the language picked for each user, the
// fallback to English text by text, and the texts themselves.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "language_file_texts.h"
#include "run_fixture.h"

namespace {

// The text of `key` in language `code` as the system shows it (English:
// "en"), from the build's own view of the language files.
std::string Text(const char *code, const char *program, const char *key) {
  const LanguageText *text = FindText(code, program, key);
  return text != nullptr ? text->Text : "";
}

// The confirmation as "caption|text|style", in language `code`.
std::string Confirmation(const char *code) {
  return Replaced(Text(code, "setup", "setup.caption"), "Quillaby") + "|" +
         Replaced(Text(code, "setup", "setup.question"), "Quillaby") + "|4";
}

class SetupLanguageTest : public SetupRunTest {
 protected:
  void SetUp() override {
    SetupRunTest::SetUp();
    ForgetOwnLanguage();
    LoadTables();
  }

  // The program's string tables: every language's texts at its strings,
  // but those of `missing` (a key, in every language).
  static void LoadTables(const char *missing = "") {
    LoadLanguageTables("setup", missing);
  }

  static int CallsOf(const char *name) {
    int calls = 0;
    for (const std::string &call : sim::Transcript()) {
      calls += call.rfind(name, 0) == 0 ? 1 : 0;
    }
    return calls;
  }
};

struct PickCase {
  const char *what;
  std::optional<LANGID> uiLanguage;  // nullopt: the system lacks the call
  LANGID systemLanguage;
  LANGID regionalLanguage;
  UINT ansiCodePage;
  const char *shown;  // the language of the confirmation
};

class PickTest : public SetupLanguageTest,
                 public ::testing::WithParamInterface<PickCase> {};

TEST_P(PickTest, ConfirmsInTheLanguagePicked) {
  const PickCase &param = GetParam();
  sim::SetLanguages(param.uiLanguage, param.systemLanguage,
                    param.regionalLanguage, param.ansiCodePage);
  sim::AnswerNextBox(IDNO);
  RunSetup();
  EXPECT_EQ(std::vector<std::string>{Confirmation(param.shown)},
            BoxSummaries())
      << param.what;
  // The regional format is never asked; the interface language only where
  // the system has it, and the system's language only where it has not.
  EXPECT_EQ(0, CallsOf("GetUserDefaultLangID")) << param.what;
  EXPECT_EQ(param.uiLanguage ? 1 : 0, CallsOf("GetUserDefaultUILanguage"))
      << param.what;
  EXPECT_EQ(param.uiLanguage ? 0 : 1, CallsOf("GetSystemDefaultLangID"))
      << param.what;
}

constexpr LANGID EN_US = 0x0409;

INSTANTIATE_TEST_SUITE_P(
    EveryKindOfUser, PickTest,
    ::testing::Values(
        PickCase{"English", EN_US, EN_US, EN_US, 1252, "en"},
        PickCase{"French", 0x040C, EN_US, EN_US, 1252, "fr"},
        PickCase{"French of Canada", 0x0C0C, 0x0C0C, 0x0C0C, 1252, "fr"},
        PickCase{"German of Austria", 0x0C07, 0x0C07, 0x0C07, 1252, "de"},
        PickCase{"German", 0x0407, 0x0407, 0x0407, 1252, "de"},
        PickCase{"Spanish of Mexico", 0x080A, 0x080A, 0x080A, 1252, "es"},
        PickCase{"Italian", 0x0410, 0x0410, 0x0410, 1252, "it"},
        PickCase{"Dutch of Belgium", 0x0813, 0x0813, 0x0813, 1252, "nl"},
        PickCase{"Portuguese of Brazil", 0x0416, 0x0416, 0x0416, 1252,
                 "pt-BR"},
        PickCase{"Portuguese of Portugal", 0x0816, 0x0816, 0x0816, 1252,
                 "pt-BR"},
        PickCase{"Polish", 0x0415, 0x0415, 0x0415, 1250, "pl"},
        PickCase{"Russian", 0x0419, 0x0419, 0x0419, 1251, "ru"},
        PickCase{"Japanese", 0x0411, 0x0411, 0x0411, 932, "ja"},
        PickCase{"Chinese of China", 0x0804, 0x0804, 0x0804, 936, "zh-CN"},
        PickCase{"Chinese of Singapore", 0x1004, 0x1004, 0x1004, 936,
                 "zh-CN"},
        // Traditional Chinese is another script: never the Simplified
        // texts, also where the code page could show them.
        PickCase{"Chinese of Taiwan", 0x0404, 0x0404, 0x0404, 950, "en"},
        PickCase{"Chinese of Hong Kong", 0x0C04, 0x0C04, 0x0C04, 950, "en"},
        PickCase{"Chinese of Taiwan, code page 936", 0x0404, 0x0404, 0x0404,
                 936, "en"},
        PickCase{"Korean, not in the build", 0x0412, 0x0412, 0x0412, 949,
                 "en"},
        // The interface language decides, never the regional format.
        PickCase{"English interface, French format", EN_US, EN_US, 0x040C,
                 1252, "en"},
        PickCase{"French interface, English format", 0x040C, EN_US, EN_US,
                 1252, "fr"},
        PickCase{"German interface, French system", 0x0407, 0x040C, 0x040C,
                 1252, "de"},
        // Without the interface language's call (the 95 family, NT 4.0):
        // the system's language.
        PickCase{"no call, French system", std::nullopt, 0x040C, EN_US, 1252,
                 "fr"},
        PickCase{"no call, English system, French format", std::nullopt,
                 EN_US, 0x040C, 1252, "en"},
        PickCase{"no call, Japanese system", std::nullopt, 0x0411, 0x0411,
                 932, "ja"},
        // A language the system's code page cannot show is not picked.
        PickCase{"Japanese on code page 1252", 0x0411, 0x0409, 0x0411, 1252,
                 "en"},
        PickCase{"Russian on code page 1252", 0x0419, 0x0409, 0x0419, 1252,
                 "en"},
        PickCase{"French on code page 932", 0x040C, 0x0411, 0x0411, 932,
                 "en"},
        PickCase{"Polish on code page 1252", 0x0415, 0x0415, 0x0415, 1252,
                 "en"}));

// Word for word, as the translation has it: the French confirmation, with
// the no-break space French puts before a question mark.
TEST_F(SetupLanguageTest, ConfirmsInFrenchWordForWord) {
  sim::SetLanguages(0x040C, 0x040C, 0x040C, 1252);
  sim::AnswerNextBox(IDNO);
  RunSetup();
  EXPECT_EQ(std::vector<std::string>{"Installation de Quillaby|"
                                     "Voulez-vous installer Quillaby\xA0?|4"},
            BoxSummaries());
}

// A whole install in German: both boxes in German, the language picked
// once for the run however many texts it shows.
TEST_F(SetupLanguageTest, PicksOnceARun) {
  sim::SetLanguages(0x0407, 0x0407, 0x0407, 1252);
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_EQ((std::vector<std::string>{
                Confirmation("de"),
                "Quillaby|" + Text("de", "setup", "setup.installed") + "|64"}),
            BoxSummaries());
  EXPECT_EQ(1, CallsOf("GetUserDefaultUILanguage"));
  EXPECT_EQ(1, CallsOf("GetACP"));
}

// A registry failure's box: its text and its caption, both the program's
// own, are both in German, each from a buffer of its own (neither taken
// over by the other, which is fetched after it for the same box).
TEST_F(SetupLanguageTest, RegistryFailureShowsTextAndCaptionTranslated) {
  sim::SetLanguages(0x0407, 0x0407, 0x0407, 1252);
  PutSaverFiles("A:\\");
  sim::FailCall(sim::Operation::RegCreateKeyExA, 1);
  RunSetup();
  const std::vector<std::string> boxes = BoxSummaries();
  ASSERT_LE(2u, boxes.size());
  EXPECT_EQ(Confirmation("de"), boxes[0]);
  EXPECT_EQ(Text("de", "setup", "setup.fatal_error") + "|" +
                Text("de", "setup", "setup.key_create_failed") + "|0",
            boxes[1]);
}

// Each text that the French table lacks is the English one, text by text:
// the texts around it stay French.
class MissingTextTest : public SetupLanguageTest,
                        public ::testing::WithParamInterface<const char *> {};

TEST_P(MissingTextTest, IsTheEnglishOne) {
  const char *missing = GetParam();
  sim::Reset();
  ForgetOwnLanguage();
  LoadTables(missing);
  sim::SetLanguages(0x040C, 0x040C, 0x040C, 1252);
  for (const LanguageText &text : LANGUAGE_TEXTS) {
    if (std::strcmp(text.Code, "en") != 0 ||
        std::strcmp(text.Program, "setup") != 0) {
      continue;
    }
    const std::string shown = OwnText(text.Number, text.Text);
    EXPECT_EQ(std::strcmp(text.Key, missing) == 0
                  ? std::string(text.Text)
                  : Text("fr", "setup", text.Key),
              shown)
        << text.Key << " with " << missing << " missing";
  }
}

INSTANTIATE_TEST_SUITE_P(
    EverySetupText, MissingTextTest,
    ::testing::Values("shared.win32s", "shared.error",
                      "shared.name_not_usable", "setup.question",
                      "setup.caption", "setup.installed", "setup.failed",
                      "setup.copy_failure", "setup.copy_failure_caption",
                      "setup.no_uninstall", "setup.fatal_error",
                      "setup.key_open_failed", "setup.key_create_failed",
                      "setup.value_set_failed"));

// In a whole run: the French confirmation whose caption the table lacks
// shows the English caption over the French question, never an empty one.
TEST_F(SetupLanguageTest, MissingCaptionInARunIsEnglish) {
  sim::Reset();
  ForgetOwnLanguage();
  LoadTables("setup.caption");
  sim::SetLanguages(0x040C, 0x040C, 0x040C, 1252);
  sim::AnswerNextBox(IDNO);
  RunSetup();
  EXPECT_EQ(std::vector<std::string>{"Quillaby Setup|" +
                                     Replaced(Text("fr", "setup",
                                                   "setup.question"),
                                              "Quillaby") +
                                     "|4"},
            BoxSummaries());
}

// The copy failure names both paths whole in every language, also where
// each is of the longest (255 bytes) and the language's format is longer
// than the English one: its buffer has the room.
struct CopyFailureCase {
  const char *code;
  LANGID language;
  UINT codePage;
};

class LongestPathsTest
    : public SetupLanguageTest,
      public ::testing::WithParamInterface<CopyFailureCase> {};

TEST_P(LongestPathsTest, CopyFailureNamesBothWhole) {
  const CopyFailureCase &param = GetParam();
  sim::SetLanguages(param.language, param.language, param.language,
                    param.codePage);
  const std::string sourceFolder = "A:\\" + std::string(239, 'd') + "\\";
  const std::string windowsFolder = "C:\\" + std::string(239, 'w');
  sim::SetCommandLine(sourceFolder + "setup.exe");
  sim::SetWindowsFolder(windowsFolder);
  PutSaverFiles(sourceFolder);
  sim::RemoveFile(sourceFolder + "Quillaby.dat");
  const std::string source = sourceFolder + "Quillaby.dat";
  const std::string destination = windowsFolder + "\\Quillaby.dat";
  ASSERT_EQ(255u, source.size());
  ASSERT_EQ(255u, destination.size());
  RunSetup();
  std::string text = Text(param.code, "setup", "setup.copy_failure");
  text = Replaced(text, source);
  text = text.replace(text.find("%s"), 2, destination);
  const std::vector<std::string> boxes = BoxSummaries();
  ASSERT_LE(2u, boxes.size());
  EXPECT_EQ(Text(param.code, "setup", "setup.copy_failure_caption") + "|" +
                text + "|16",
            boxes[1]);
}

INSTANTIATE_TEST_SUITE_P(
    EveryLanguage, LongestPathsTest,
    ::testing::Values(CopyFailureCase{"en", 0x0409, 1252},
                      CopyFailureCase{"de", 0x0407, 1252},
                      CopyFailureCase{"es", 0x0C0A, 1252},
                      CopyFailureCase{"fr", 0x040C, 1252},
                      CopyFailureCase{"it", 0x0410, 1252},
                      CopyFailureCase{"ja", 0x0411, 932},
                      CopyFailureCase{"nl", 0x0413, 1252},
                      CopyFailureCase{"pl", 0x0415, 1250},
                      CopyFailureCase{"pt-BR", 0x0416, 1252},
                      CopyFailureCase{"ru", 0x0419, 1251},
                      CopyFailureCase{"zh-CN", 0x0804, 936}));

// The keys the program passes are those of the language files: each key
// of en.txt has the number the program gives its text, and the English
// that the file holds is the program's own (shown where no language is).

TEST(SetupTextKeys, AreNumberedAsTheLanguageFiles) {
  const KeyCase keys[] = {{"shared.win32s", TEXT_WIN32S},
                          {"shared.error", TEXT_ERROR},
                          {"shared.name_not_usable", TEXT_NAME_NOT_USABLE},
                          {"setup.question", TEXT_SETUP_QUESTION},
                          {"setup.caption", TEXT_SETUP_CAPTION},
                          {"setup.installed", TEXT_INSTALLED},
                          {"setup.failed", TEXT_INSTALL_FAILED},
                          {"setup.copy_failure", TEXT_COPY_FAILURE},
                          {"setup.copy_failure_caption",
                           TEXT_COPY_FAILURE_CAPTION},
                          {"setup.no_uninstall", TEXT_NO_UNINSTALL},
                          {"setup.fatal_error", TEXT_FATAL_ERROR},
                          {"setup.key_open_failed", TEXT_KEY_OPEN_FAILED},
                          {"setup.key_create_failed", TEXT_KEY_CREATE_FAILED},
                          {"setup.value_set_failed", TEXT_VALUE_SET_FAILED}};
  ExpectNumberedAsTheLanguageFiles("setup", keys);
}

// The English of en.txt is the program's: the closing messages and the
// confirmation of an English run are en.txt's texts.
TEST_F(SetupLanguageTest, EnglishIsTheLanguageFilesEnglish) {
  PutSaverFiles("A:\\");
  RunSetup();
  EXPECT_EQ((std::vector<std::string>{
                Confirmation("en"),
                "Quillaby|" + Text("en", "setup", "setup.installed") + "|64"}),
            BoxSummaries());
  EXPECT_EQ(SUCCESS_BOX, BoxSummaries().back());
}

}  // namespace
