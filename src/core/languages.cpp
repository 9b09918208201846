// The programs' own texts in the user's language, in a build with
// languages. Each language's texts are a string table in its own LANGUAGE,
// at strings of its own (FirstString on), so that LoadStringA finds a
// language's text by its number alone. The language is the user's
// interface language, never the regional format; picked once a run.
#include "core.h"

typedef LANGID(WINAPI *UiLanguageCall)();

// Windows 2000 and later: looked up by name, so that the program still
// starts where KERNEL32 lacks it (the 95 family, NT 4.0).
static const char GET_USER_DEFAULT_UI_LANGUAGE[]
    __attribute__((section(".lookup"))) = "GetUserDefaultUILanguage";

enum { PRIMARY_LANGUAGE_MASK = 0x3FF, SERVES_EVERY_VARIANT = 0 };

// The translations handed out, in turn: memory only, no byte of the file.
static char Slots[OWN_TEXT_SLOTS][TEXT_BUFFER_SIZE]
    __attribute__((section(".bss")));
static UINT NextSlot __attribute__((section(".bss")));
static bool Picked __attribute__((section(".bss")));
static UINT PickedFirstString __attribute__((section(".bss")));

// The language the user reads the system in: the interface language where
// the system says it, else the system's default language (the 95 family,
// NT 4.0), which is what their interface shows.
static LANGID UserLanguage() {
  FARPROC found = FindKernelCall(GET_USER_DEFAULT_UI_LANGUAGE);
  if (found != NULL) {
    return reinterpret_cast<UiLanguageCall>(
        reinterpret_cast<void (*)()>(found))();
  }
  return GetSystemDefaultLangID();
}

// The build's language for `user`: its own identifier first, or one it
// serves by name (Chinese of Singapore, which writes Simplified Chinese);
// else one of the same primary language that serves every variant of it
// (Portuguese of Portugal gets Brazil's). NULL: none, English.
static const BuildLanguage *MatchLanguage(LANGID user) {
  for (int i = 0; i < BUILD_LANGUAGE_COUNT; ++i) {
    const BuildLanguage &language = BUILD_LANGUAGES[i];
    if (language.Id == user ||
        (language.Serves != SERVES_EVERY_VARIANT && language.Serves == user)) {
      return &language;
    }
  }
  for (int i = 0; i < BUILD_LANGUAGE_COUNT; ++i) {
    const BuildLanguage &language = BUILD_LANGUAGES[i];
    if (language.Serves == SERVES_EVERY_VARIANT &&
        ((language.Id ^ user) & PRIMARY_LANGUAGE_MASK) == 0) {
      return &language;
    }
  }
  return NULL;
}

// The first string of the language picked, 0 for English: also where the
// system could not show the user's language.
static UINT PickFirstString() {
  const BuildLanguage *language = MatchLanguage(UserLanguage());
  return language != NULL && SystemShowsCodePage(language->CodePage)
             ? language->FirstString
             : 0;
}

const char *OwnText(UINT key, const char *english) {
  if (!Picked) {
    PickedFirstString = PickFirstString();
    Picked = true;
  }
  if (PickedFirstString == 0) {
    return english;
  }
  char *slot = Slots[NextSlot++ % OWN_TEXT_SLOTS];
  return LoadStringA(GetModuleHandleA(NULL), PickedFirstString + key, slot,
                     TEXT_BUFFER_SIZE) > 0
             ? slot
             : english;
}

void ForgetOwnLanguage() {
  Picked = false;
}
