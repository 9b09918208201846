// The wide build's start-up check on the 95 family, and what its boxes can
// show.
#include "saver_code_pages.h"
#include "wide.h"

const UINT NAME_CODE_PAGES[] = {SAVER_NAME_CODE_PAGES};

const char NAME_REFUSAL_TEXT[] =
    "This screen saver's name holds characters that this version of Windows "
    "cannot use with its language setting. It installs on Windows NT, 2000, "
    "XP and later.";

// A text of the program's own as the 95 family's box shows it: `own`
// (OwnText's answer, UTF-8) in the system's code page, in `ansi`
// (TEXT_BUFFER_SIZE bytes); `english` itself where `own` is it (ASCII,
// which every code page holds as it is) or where the code page cannot hold
// `own` exactly.
static const char *InSystemCodePage(const char *own, const char *english,
                                    char *ansi) {
  return own == english || !AnsiOf(own, ansi, TEXT_BUFFER_SIZE) ? english
                                                               : ansi;
}

// The version query of CheckPlatform, which every run of both programs
// makes first: on the 95 family, where the system's code page does not hold
// the name, the run is refused there and then, before anything is touched.
// The query then answers with no platform (the record's platform is none
// that exists), which ends the run as a platform it does not know: exit 3
// when silent. Silent as the run itself reads it, from its command tail.
// The box is in the user's language where the build has it and the code
// page shows it (OwnText), each text in the system's code page, as the
// ANSI box takes it. The caption shows the name as that code page shows
// it: the ANSI string table's text, what it cannot hold replaced.
BOOL WINAPI WideGetVersionExA(LPOSVERSIONINFOA version) {
  BOOL known = GetVersionExA(version);
  if (!known || version->dwPlatformId != VER_PLATFORM_WIN32_WINDOWS ||
      CodePageHoldsName(GetACP(), NAME_CODE_PAGES)) {
    return known;
  }
  version->dwPlatformId = 0xFFFFFFFF;
  if (!IsSilentRun(CommandTail(WideGetCommandLineA()))) {
    char name[TEXT_BUFFER_SIZE];
    char format[TEXT_BUFFER_SIZE];
    char caption[TEXT_BUFFER_SIZE];
    char text[TEXT_BUFFER_SIZE];
    name[0] = '\0';
    LoadStringA(GetModuleHandleA(NULL), IDS_SAVER_NAME, name, sizeof name);
    FormatText(caption, sizeof caption,
               InSystemCodePage(OwnText(NAME_REFUSAL_CAPTION_KEY,
                                        NAME_REFUSAL_CAPTION),
                                NAME_REFUSAL_CAPTION, format),
               name);
    MessageBoxA(NULL,
                InSystemCodePage(OwnText(TEXT_NAME_NOT_USABLE,
                                         NAME_REFUSAL_TEXT),
                                 NAME_REFUSAL_TEXT, text),
                caption, MB_ICONERROR);
  }
  return FALSE;
}

bool SystemShowsCodePage(UINT codePage) {
  return WideOnNt() || GetACP() == codePage;
}
