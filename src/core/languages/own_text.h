// The programs' own texts in a build with languages: the user's language
// from the build's string tables (languages.cpp; core.h says how).
#ifndef OWN_TEXT_H
#define OWN_TEXT_H

const char *OwnText(UINT key, const char *english);

#endif
