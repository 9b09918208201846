// The programs' own texts in a build without languages (a build with them
// finds src/core/languages/own_text.h first): the English text
// as the code has it, the call compiled away where it is made, so that the
// code is that of a program that never had one (core.h says what OwnText
// does in a build with languages).
#ifndef OWN_TEXT_H
#define OWN_TEXT_H

// The bytes a translated format may hold beyond the English one's around
// paths that its text must name whole: none, as there is no translation.
enum { OWN_TEXT_FORMAT_ROOM = 0 };

// Always inlined, and so at once, before any other optimisation sees a call.
__attribute__((always_inline)) inline const char *OwnText(UINT,
                                                          const char *english) {
  return english;
}

#endif
