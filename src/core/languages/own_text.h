// The programs' own texts in a build with languages: the user's language
// from the build's string tables (languages.cpp; core.h says how).
#ifndef OWN_TEXT_H
#define OWN_TEXT_H

// The bytes a translated format may hold beyond the English one's around
// paths that its text must name whole (the copy failure's "%s to %s"):
// the buffers of such texts have this room more, and the build's check of
// the languages holds those formats to it (cmake/languages.py).
enum { OWN_TEXT_FORMAT_ROOM = 16 };

const char *OwnText(UINT key, const char *english);

#endif
