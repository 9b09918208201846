// The tests' view of the languages' texts for the wide build with
// languages, whose machine keeps every text in UTF-8: each language's texts
// (language_texts.h has them in the language's code page) converted, and
// the program's string tables of every language loaded so.
#ifndef WIDE_LANGUAGE_TEXTS_H
#define WIDE_LANGUAGE_TEXTS_H

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "core.h"
#include "language_file_texts.h"
#include "sim.h"
#include "wide_machine.h"

// `ansi` in code page `codePage`, in UTF-8, as the machine keeps its texts.
inline std::string Utf8Of(const std::string &ansi, UINT codePage) {
  iconv_t converter =
      iconv_open("UTF-8", ("CP" + std::to_string(codePage)).c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "no converter from CP" << codePage;
    return "";
  }
  std::string in = ansi;
  std::string out(4 * in.size() + 4, '\0');
  char *from = in.data();
  char *to = out.data();
  size_t left = in.size();
  size_t room = out.size();
  if (iconv(converter, &from, &left, &to, &room) == static_cast<size_t>(-1)) {
    ADD_FAILURE() << "not CP" << codePage << ": " << ansi;
  }
  iconv_close(converter);
  out.resize(out.size() - room);
  return out;
}

// The code page of the build's language whose texts start at `first`.
inline UINT CodePageOf(unsigned first) {
  for (int i = 0; i < BUILD_LANGUAGE_COUNT; ++i) {
    if (BUILD_LANGUAGES[i].FirstString == first) {
      return BUILD_LANGUAGES[i].CodePage;
    }
  }
  ADD_FAILURE() << "no language at string " << first;
  return 0;
}

// The text of `key` in language `code` ("en": English), in UTF-8.
inline std::string Text(const char *code, const char *program,
                        const char *key) {
  const LanguageText *text = FindText(code, program, key);
  if (text == nullptr) {
    return "";
  }
  return text->String == 0
             ? text->Text
             : Utf8Of(text->Text, CodePageOf(text->String - text->Number));
}

// Every language's texts of `program`, at its strings, as the machine
// keeps them.
inline void LoadTables(const char *program) {
  for (const LanguageText &text : LANGUAGE_TEXTS) {
    if (text.String != 0 && std::strcmp(text.Program, program) == 0) {
      sim::SetString(text.String,
                     Utf8Of(text.Text, CodePageOf(text.String - text.Number)));
    }
  }
}

// A fresh machine for a run of `program` (setup or uninstall) with
// languages: the wide layer and the program's language remembering nothing
// of an earlier run, every language's texts at its strings, and `name` the
// saver's.
inline void StartWithLanguages(const char *program, const std::string &name) {
  sim::Reset();
  WideForget();
  ForgetOwnLanguage();
  LoadTables(program);
  sim::SetString(1, name);
}

#endif
