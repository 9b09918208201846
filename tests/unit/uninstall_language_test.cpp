// The uninstaller with languages: its question and closing messages in the
// language picked, text by text English where its table lacks one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "language_file_texts.h"
#include "uninstall_fixture.h"

namespace {

using namespace uninstall_test;

// The uninstaller's text of `key` in language `code`.
std::string Text(const char *code, const char *key) {
  const LanguageText *text = FindText(code, "uninstall", key);
  return text != nullptr ? text->Text : "";
}

class UninstallLanguageTest : public UninstallRunTest {
 protected:
  void SetUp() override {
    UninstallRunTest::SetUp();
    ForgetOwnLanguage();
  }

  static void LoadTables(const char *missing = "") {
    LoadLanguageTables("uninstall", missing);
  }
};

struct RemovalCase {
  const char *code;
  LANGID language;
  UINT codePage;
  const char *missing;  // a key the tables lack, or ""
};

class RemovalLanguageTest
    : public UninstallLanguageTest,
      public ::testing::WithParamInterface<RemovalCase> {};

// The question, and the closing message of a removal that leaves another
// program's file of the saver's name (the appended line), in the
// language; where a text is missing, that text alone in English.
TEST_P(RemovalLanguageTest, ShowsEveryBoxInTheLanguage) {
  const RemovalCase &param = GetParam();
  LoadTables(param.missing);
  sim::SetLanguages(param.language, param.language, param.language,
                    param.codePage);
  sim::WriteFile(SaverFile(SAVER_DATA_FILE), "another program's data");
  RunUninstall();
  auto text = [&](const char *key) {
    return std::strcmp(key, param.missing) == 0 ? Text("en", key)
                                                 : Text(param.code, key);
  };
  EXPECT_EQ((std::vector<std::string>{
                Replaced(text("uninstall.caption"), "Quillaby") + "|" +
                    Replaced(text("uninstall.question"), "Quillaby") + "|4",
                text("uninstall.file_kept_other") + "|" +
                    SaverFile(SAVER_DATA_FILE) + "|48",
                "Quillaby|" + Replaced(text("uninstall.removed"), "") +
                    text("uninstall.kept_line") + "|64"}),
            BoxSummaries());
}

INSTANTIATE_TEST_SUITE_P(
    LanguagesAndMissingTexts, RemovalLanguageTest,
    ::testing::Values(
        RemovalCase{"en", 0x0409, 1252, ""},
        RemovalCase{"fr", 0x040C, 1252, ""},
        RemovalCase{"de", 0x0407, 1252, ""},
        RemovalCase{"ja", 0x0411, 932, ""},
        RemovalCase{"ru", 0x0419, 1251, ""},
        RemovalCase{"zh-CN", 0x0804, 936, ""},
        RemovalCase{"fr", 0x040C, 1252, "uninstall.caption"},
        RemovalCase{"fr", 0x040C, 1252, "uninstall.question"},
        RemovalCase{"fr", 0x040C, 1252, "uninstall.file_kept_other"},
        RemovalCase{"fr", 0x040C, 1252, "uninstall.removed"},
        RemovalCase{"fr", 0x040C, 1252, "uninstall.kept_line"}));

// The French question word for word.
TEST_F(UninstallLanguageTest, AsksInFrenchWordForWord) {
  LoadTables();
  sim::SetLanguages(0x040C, 0x040C, 0x040C, 1252);
  sim::AnswerNextBox(IDNO);
  RunUninstall();
  EXPECT_EQ(std::vector<std::string>{"D\xE9sinstallation de Quillaby|"
                                     "Voulez-vous supprimer Quillaby\xA0?|4"},
            BoxSummaries());
}

// The keys the uninstaller passes are those of the language files.
TEST(UninstallTextKeys, AreNumberedAsTheLanguageFiles) {
  const KeyCase keys[] = {
      {"shared.win32s", TEXT_WIN32S},
      {"shared.error", TEXT_ERROR},
      {"shared.name_not_usable", TEXT_NAME_NOT_USABLE},
      {"uninstall.question", TEXT_REMOVAL_QUESTION},
      {"uninstall.caption", TEXT_UNINSTALL_CAPTION},
      {"uninstall.kept_line", TEXT_KEPT_LINE},
      {"uninstall.not_installed", TEXT_NOT_INSTALLED},
      {"uninstall.failed", TEXT_REMOVAL_FAILED},
      {"uninstall.removed", TEXT_REMOVED},
      {"uninstall.restart_line", TEXT_RESTART_LINE},
      {"uninstall.remove_file_failed", TEXT_REMOVE_FILE_FAILED},
      {"uninstall.file_kept_other", TEXT_FILE_KEPT_OTHER},
      {"uninstall.file_kept_changed", TEXT_FILE_KEPT_CHANGED},
      {"uninstall.key_kept_other", TEXT_KEY_KEPT_OTHER},
      {"uninstall.key_kept_remove_with", TEXT_KEY_KEPT_REMOVE_WITH},
      {"uninstall.remove_key_failed", TEXT_REMOVE_KEY_FAILED},
      {"uninstall.start_failed", TEXT_START_FAILED},
      {"uninstall.selection_failed", TEXT_SELECTION_FAILED}};
  ExpectNumberedAsTheLanguageFiles("uninstall", keys);
}

}  // namespace
