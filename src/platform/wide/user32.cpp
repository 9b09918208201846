// The wide layer's USER32 routines: the string table and the boxes.
#include "wide.h"

// `units` UTF-16 units into `text` (`size` bytes), cut after the last
// whole character that fits, as LoadStringA cuts; the bytes before the NUL.
static int GiveCut(const WCHAR *wide, int units, char *text, int size) {
  if (size <= 0) {
    return 0;
  }
  int bytes = Utf16ToUtf8(wide, units, text, size);
  if (bytes >= size) {
    bytes = size - 1;
    while (bytes > 0 && (text[bytes] & 0xC0) == 0x80) {
      --bytes;
    }
  }
  text[bytes] = '\0';
  return bytes;
}

int WINAPI WideLoadStringA(HINSTANCE instance, UINT id, LPSTR text,
                           int size) {
  WCHAR wide[WIDE_TEXT_UNITS];
  int units;
  if (WideOnNt()) {
    units = LoadStringW(instance, id, wide, WIDE_TEXT_UNITS);
  } else {
    char ansi[WIDE_TEXT_UNITS];
    units = LoadStringA(instance, id, ansi, WIDE_TEXT_UNITS) == 0
                ? 0
                : MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide,
                                      WIDE_TEXT_UNITS) -
                      1;
  }
  return units <= 0 ? 0 : GiveCut(wide, units, text, size);
}

// A box whose texts cannot be given is not shown: 0, as for a box the
// system could not show.
int WINAPI WideMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption,
                           UINT style) {
  if (WideOnNt()) {
    WCHAR wideText[WIDE_TEXT_UNITS];
    WCHAR wideCaption[WIDE_TEXT_UNITS];
    bool given =
        Utf8ToUtf16(text, wideText, WIDE_TEXT_UNITS) != 0 &&
        (caption == NULL ||
         Utf8ToUtf16(caption, wideCaption, WIDE_TEXT_UNITS) != 0);
    return given ? MessageBoxW(owner, wideText,
                               caption == NULL ? NULL : wideCaption, style)
                 : 0;
  }
  char ansiText[WIDE_TEXT_UNITS];
  char ansiCaption[WIDE_TEXT_UNITS];
  bool given = AnsiOf(text, ansiText, WIDE_TEXT_UNITS) &&
               (caption == NULL ||
                AnsiOf(caption, ansiCaption, WIDE_TEXT_UNITS));
  return given ? MessageBoxA(owner, ansiText,
                             caption == NULL ? NULL : ansiCaption, style)
               : 0;
}
