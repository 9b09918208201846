// The language files' texts as the build's own view holds them
// (language_texts.h, made when configuring), for the tests of both
// programs with languages, in either build: a text's entry by its key, a
// format filled in, the program's string tables, and the check that a
// program numbers its texts as the files do.
#ifndef LANGUAGE_FILE_TEXTS_H
#define LANGUAGE_FILE_TEXTS_H

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "language_texts.h"
#include "sim.h"

// The entry of `key` of `program` in language `code` ("en": English); none
// (and the test fails) where the files lack it.
inline const LanguageText *FindText(const char *code, const char *program,
                                    const char *key) {
  for (const LanguageText &text : LANGUAGE_TEXTS) {
    if (std::strcmp(text.Code, code) == 0 &&
        std::strcmp(text.Program, program) == 0 &&
        std::strcmp(text.Key, key) == 0) {
      return &text;
    }
  }
  ADD_FAILURE() << "no text " << code << " " << program << " " << key;
  return nullptr;
}

// `format` with its "%s" replaced by `name`.
inline std::string Replaced(std::string format, const std::string &name) {
  size_t at = format.find("%s");
  return at == std::string::npos ? format : format.replace(at, 2, name);
}

// The program's string tables as the build holds them: every language's
// texts of `program` at its strings, in the language's code page, but
// those of `missing` (a key, in every language).
inline void LoadLanguageTables(const char *program, const char *missing) {
  for (const LanguageText &text : LANGUAGE_TEXTS) {
    if (text.String != 0 && std::strcmp(text.Program, program) == 0 &&
        std::strcmp(text.Key, missing) != 0) {
      sim::SetString(text.String, text.Text);
    }
  }
}

// A key of the language files, and the number the program gives its text.
struct KeyCase {
  const char *key;
  unsigned number;
};

// Each key of `program` in en.txt is one of `keys`, with the number the
// program gives it, and `keys` holds no other.
template <size_t N>
void ExpectNumberedAsTheLanguageFiles(const char *program,
                                      const KeyCase (&keys)[N]) {
  int english = 0;
  for (const LanguageText &text : LANGUAGE_TEXTS) {
    if (std::strcmp(text.Code, "en") != 0 ||
        std::strcmp(text.Program, program) != 0) {
      continue;
    }
    ++english;
    bool found = false;
    for (const KeyCase &key : keys) {
      if (std::strcmp(key.key, text.Key) == 0) {
        found = true;
        EXPECT_EQ(key.number, text.Number) << text.Key;
      }
    }
    EXPECT_TRUE(found) << text.Key << " has no key in the program";
  }
  EXPECT_EQ(static_cast<int>(N), english);
}

#endif
