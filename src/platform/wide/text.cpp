// The wide layer's texts: UTF-8 and UTF-16 of its own, the 95 family's
// ANSI code page exactly, and which family it speaks to.
#include "wide.h"

int WideLength(const WCHAR *wide) {
  int length = 0;
  while (wide[length] != 0) {
    ++length;
  }
  return length;
}

// A character's bytes after its first: 10xxxxxx each.
static bool ReadContinuation(const unsigned char *&c, DWORD &code,
                             int count) {
  for (int i = 0; i < count; ++i) {
    if ((*c & 0xC0) != 0x80) {
      return false;
    }
    code = code << 6 | (*c++ & 0x3F);
  }
  return true;
}

// Strict UTF-8: no overlong form, nothing past U+10FFFF. A surrogate's
// three bytes are taken as they come (a file name on the NT family may hold
// a lone one, and its path read from the system must name it again).
int Utf8ToUtf16(const char *text, WCHAR *wide, int room) {
  const unsigned char *c = reinterpret_cast<const unsigned char *>(text);
  int units = 0;
  for (;;) {
    DWORD code = *c++;
    int more = code < 0x80 ? 0 : code >= 0xC2 && code < 0xE0 ? 1
               : code >= 0xE0 && code < 0xF0                 ? 2
               : code >= 0xF0 && code < 0xF5                 ? 3
                                                             : -1;
    if (more < 0) {
      return 0;
    }
    code &= more == 0 ? 0x7F : 0x7F >> (more + 1);
    DWORD least = more == 1 ? 0x80 : more == 2 ? 0x800 : 0x10000;
    if (!ReadContinuation(c, code, more) || (more > 1 && code < least) ||
        code > 0x10FFFF) {
      return 0;
    }
    int need = code >= 0x10000 ? 2 : 1;
    if (units + need > room) {
      return 0;
    }
    if (need == 2) {
      code -= 0x10000;
      wide[units++] = static_cast<WCHAR>(0xD800 | code >> 10);
      code = 0xDC00 | (code & 0x3FF);
    }
    wide[units++] = static_cast<WCHAR>(code);
    if (code == 0) {
      return units;
    }
  }
}

int Utf16ToUtf8(const WCHAR *wide, int units, char *text, int size) {
  int bytes = 0;
  for (int i = 0; i < units; ++i) {
    DWORD code = wide[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units &&
        wide[i + 1] >= 0xDC00 && wide[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (wide[++i] - 0xDC00);
    }
    int count = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
    static const BYTE LEAD[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (int k = count - 1; k >= 0; --k) {
      int shift = 6 * k;
      BYTE unit = k == count - 1 && count > 1
                      ? static_cast<BYTE>(LEAD[count] | code >> shift)
                  : count == 1 ? static_cast<BYTE>(code)
                               : static_cast<BYTE>(0x80 | (code >> shift & 0x3F));
      if (bytes < size) {
        text[bytes] = static_cast<char>(unit);
      }
      ++bytes;
    }
  }
  return bytes;
}

// 0 until asked; then 2 on the NT family, 1 on any other.
static DWORD platform __attribute__((section(".bss")));

bool WideOnNt() {
  if (platform == 0) {
    OSVERSIONINFOA version;
    version.dwOSVersionInfoSize = sizeof version;
    version.dwPlatformId = 1;
    GetVersionExA(&version);
    platform = version.dwPlatformId == VER_PLATFORM_WIN32_NT ? 2 : 1;
  }
  return platform == 2;
}

void WideForget() {
  platform = 0;
  WideForgetCommandLine();
}

// Through UTF-16, and back again to prove it exact: a code page may map a
// character it lacks onto a look-alike (its best fit), which would name
// another file.
bool AnsiOf(const char *text, char *ansi, int size) {
  WCHAR wide[WIDE_TEXT_UNITS];
  WCHAR back[WIDE_TEXT_UNITS];
  int units = Utf8ToUtf16(text, wide, WIDE_TEXT_UNITS);
  if (units == 0 || size <= 0 ||
      WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, size, NULL, NULL) == 0 ||
      MultiByteToWideChar(CP_ACP, 0, ansi, -1, back, WIDE_TEXT_UNITS) !=
          units) {
    return false;
  }
  for (int i = 0; i < units; ++i) {
    if (back[i] != wide[i]) {
      return false;
    }
  }
  return true;
}

int Utf8OfAnsi(const char *ansi, char *text, int size) {
  WCHAR wide[WIDE_TEXT_UNITS];
  int units = MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, WIDE_TEXT_UNITS);
  if (units == 0) {
    return -1;
  }
  int bytes = Utf16ToUtf8(wide, units, text, size);
  return bytes <= size ? bytes - 1 : -1;
}

bool CodePageHoldsName(UINT codePage, const UINT *codePages) {
  for (; *codePages != 0; ++codePages) {
    if (*codePages == codePage) {
      return true;
    }
  }
  return false;
}

// The routines' shared steps (wide.h).
// A text in the NT family's form (nothing for NULL); false where it cannot
// be one.
bool ToWide(const char *text, WCHAR *wide) {
  return text == NULL || Utf8ToUtf16(text, wide, WIDE_TEXT_UNITS) != 0;
}

const WCHAR *WideOrNull(const char *text, const WCHAR *wide) {
  return text == NULL ? NULL : wide;
}

// And in the 95 family's.
bool ToAnsi(const char *text, char *ansi) {
  return text == NULL || AnsiOf(text, ansi, WIDE_TEXT_UNITS);
}

const char *AnsiOrNull(const char *text, const char *ansi) {
  return text == NULL ? NULL : ansi;
}

// A call whose text cannot be given fails as the system fails one with a
// path too long.
BOOL Refuse() {
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return FALSE;
}

// A text the system gave, `units` of it with the NUL, into the caller's
// buffer of `size` bytes. Returns the bytes before the NUL, or where it
// does not fit, those with the NUL (as the ANSI calls tell the size they
// need), the buffer then empty.
DWORD GiveText(const WCHAR *wide, int units, char *text, DWORD size) {
  int bytes = Utf16ToUtf8(wide, units, text, static_cast<int>(size));
  if (static_cast<DWORD>(bytes) > size) {
    if (size != 0) {
      text[0] = '\0';
    }
    return static_cast<DWORD>(bytes);
  }
  return static_cast<DWORD>(bytes - 1);
}

// The same of an ANSI text.
DWORD GiveAnsi(const char *ansi, char *text, DWORD size) {
  int bytes = Utf8OfAnsi(ansi, text, static_cast<int>(size));
  if (bytes < 0) {
    if (size != 0) {
      text[0] = '\0';
    }
    return size + 1;
  }
  return static_cast<DWORD>(bytes);
}

// The calls that tell the size they need where the buffer is too small:
// GetWindowsDirectoryA, GetShortPathNameA, ExpandEnvironmentStringsA.
// `got` is what the wide or ANSI call returned into the layer's buffer.
DWORD GiveSized(const WCHAR *wide, const char *ansi, DWORD got,
                       char *text, DWORD size) {
  if (got == 0) {
    return 0;
  }
  if (got >= WIDE_TEXT_UNITS) {
    return got;  // more than any buffer of the programs
  }
  return wide != NULL ? GiveText(wide, static_cast<int>(got) + 1, text, size)
                      : GiveAnsi(ansi, text, size);
}

bool IsTextType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}
