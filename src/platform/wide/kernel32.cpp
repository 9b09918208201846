// The wide layer's KERNEL32 routines: files, folders, the command line, the
// program's own path, the Windows folder, short paths, the environment,
// profile files, comparisons, processes and the restart's renames.
#include "wide.h"

// A text in the NT family's form (nothing for NULL); false where it cannot
// be one.
static bool ToWide(const char *text, WCHAR *wide) {
  return text == NULL || Utf8ToUtf16(text, wide, WIDE_TEXT_UNITS) != 0;
}
static const WCHAR *WideOrNull(const char *text, const WCHAR *wide) {
  return text == NULL ? NULL : wide;
}
// And in the 95 family's.
static bool ToAnsi(const char *text, char *ansi) {
  return text == NULL || AnsiOf(text, ansi, WIDE_TEXT_UNITS);
}
static const char *AnsiOrNull(const char *text, const char *ansi) {
  return text == NULL ? NULL : ansi;
}

// A call whose text cannot be given fails as the system fails one with a
// path too long.
static BOOL Refuse() {
  SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return FALSE;
}

// A text the system gave, `units` of it with the NUL, into the caller's
// buffer of `size` bytes. Returns the bytes before the NUL, or where it
// does not fit, those with the NUL (as the ANSI calls tell the size they
// need), the buffer then empty.
static DWORD GiveText(const WCHAR *wide, int units, char *text, DWORD size) {
  int bytes = Utf16ToUtf8(wide, units, text, static_cast<int>(size));
  if (bytes < 0 || static_cast<DWORD>(bytes) > size) {
    if (size != 0) {
      text[0] = '\0';
    }
    return bytes < 0 ? size + 1 : static_cast<DWORD>(bytes);
  }
  return static_cast<DWORD>(bytes - 1);
}
// The same of an ANSI text.
static DWORD GiveAnsi(const char *ansi, char *text, DWORD size) {
  int bytes = Utf8OfAnsi(ansi, text, static_cast<int>(size));
  if (bytes < 0) {
    if (size != 0) {
      text[0] = '\0';
    }
    return size + 1;
  }
  return static_cast<DWORD>(bytes);
}

BOOL WINAPI WideCopyFileA(LPCSTR existingName, LPCSTR newName,
                          BOOL failIfExists) {
  if (WideOnNt()) {
    WCHAR from[WIDE_TEXT_UNITS];
    WCHAR to[WIDE_TEXT_UNITS];
    return ToWide(existingName, from) && ToWide(newName, to)
               ? CopyFileW(from, to, failIfExists)
               : Refuse();
  }
  char from[WIDE_TEXT_UNITS];
  char to[WIDE_TEXT_UNITS];
  return ToAnsi(existingName, from) && ToAnsi(newName, to)
             ? CopyFileA(from, to, failIfExists)
             : Refuse();
}

HANDLE WINAPI WideCreateFileA(LPCSTR name, DWORD access, DWORD share,
                              LPSECURITY_ATTRIBUTES security,
                              DWORD disposition, DWORD flags,
                              HANDLE templateFile) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    if (ToWide(name, path)) {
      return CreateFileW(path, access, share, security, disposition, flags,
                         templateFile);
    }
  } else {
    char path[WIDE_TEXT_UNITS];
    if (ToAnsi(name, path)) {
      return CreateFileA(path, access, share, security, disposition, flags,
                         templateFile);
    }
  }
  Refuse();
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI WideDeleteFileA(LPCSTR name) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    return ToWide(name, path) ? DeleteFileW(path) : Refuse();
  }
  char path[WIDE_TEXT_UNITS];
  return ToAnsi(name, path) ? DeleteFileA(path) : Refuse();
}

DWORD WINAPI WideGetFileAttributesA(LPCSTR name) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    if (ToWide(name, path)) {
      return GetFileAttributesW(path);
    }
  } else {
    char path[WIDE_TEXT_UNITS];
    if (ToAnsi(name, path)) {
      return GetFileAttributesA(path);
    }
  }
  Refuse();
  return INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI WideSetFileAttributesA(LPCSTR name, DWORD attributes) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    return ToWide(name, path) ? SetFileAttributesW(path, attributes)
                              : Refuse();
  }
  char path[WIDE_TEXT_UNITS];
  return ToAnsi(name, path) ? SetFileAttributesA(path, attributes) : Refuse();
}

BOOL WINAPI WideCreateDirectoryA(LPCSTR name,
                                 LPSECURITY_ATTRIBUTES security) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    return ToWide(name, path) ? CreateDirectoryW(path, security) : Refuse();
  }
  char path[WIDE_TEXT_UNITS];
  return ToAnsi(name, path) ? CreateDirectoryA(path, security) : Refuse();
}

BOOL WINAPI WideRemoveDirectoryA(LPCSTR name) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    return ToWide(name, path) ? RemoveDirectoryW(path) : Refuse();
  }
  char path[WIDE_TEXT_UNITS];
  return ToAnsi(name, path) ? RemoveDirectoryA(path) : Refuse();
}

// The whole command line, however long: the system's holds at most 32767
// UTF-16 units (or ANSI bytes), each at most three bytes of UTF-8. Made
// once; the program only reads it.
enum { COMMAND_LINE_UNITS = 32768 };
static char commandLine[3 * COMMAND_LINE_UNITS]
    __attribute__((section(".bss")));
static WCHAR commandLineWide[COMMAND_LINE_UNITS]
    __attribute__((section(".bss")));

void WideForgetCommandLine() { commandLine[0] = '\0'; }

LPSTR WINAPI WideGetCommandLineA(void) {
  if (commandLine[0] == '\0') {
    const WCHAR *wide = commandLineWide;
    if (WideOnNt()) {
      wide = GetCommandLineW();
    } else {
      MultiByteToWideChar(CP_ACP, 0, GetCommandLineA(), -1, commandLineWide,
                          COMMAND_LINE_UNITS);
    }
    int units = WideLength(wide) + 1;
    if (units > COMMAND_LINE_UNITS ||
        Utf16ToUtf8(wide, units, commandLine, sizeof commandLine) < 0) {
      commandLine[0] = '\0';
    }
  }
  return commandLine;
}

// As GetModuleFileNameA: the length without the NUL, or `size` where the
// path did not fit (which the programs take as unusable).
DWORD WINAPI WideGetModuleFileNameA(HMODULE module, LPSTR name, DWORD size) {
  DWORD got;
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    DWORD units = GetModuleFileNameW(module, path, WIDE_TEXT_UNITS);
    if (units == 0) {
      return 0;
    }
    got = units >= WIDE_TEXT_UNITS ? size + 1
                                   : GiveText(path, units + 1, name, size);
  } else {
    char path[WIDE_TEXT_UNITS];
    DWORD bytes = GetModuleFileNameA(module, path, WIDE_TEXT_UNITS);
    if (bytes == 0) {
      return 0;
    }
    got = bytes >= WIDE_TEXT_UNITS ? size + 1 : GiveAnsi(path, name, size);
  }
  return got >= size ? size : got;
}

// The calls that tell the size they need where the buffer is too small:
// GetWindowsDirectoryA, GetShortPathNameA, ExpandEnvironmentStringsA.
// `got` is what the wide or ANSI call returned into the layer's buffer.
static DWORD GiveSized(const WCHAR *wide, const char *ansi, DWORD got,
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

UINT WINAPI WideGetWindowsDirectoryA(LPSTR folder, UINT size) {
  if (WideOnNt()) {
    WCHAR found[WIDE_TEXT_UNITS];
    return GiveSized(found, NULL,
                     GetWindowsDirectoryW(found, WIDE_TEXT_UNITS), folder,
                     size);
  }
  char found[WIDE_TEXT_UNITS];
  return GiveSized(NULL, found, GetWindowsDirectoryA(found, WIDE_TEXT_UNITS),
                   folder, size);
}

DWORD WINAPI WideGetShortPathNameA(LPCSTR longPath, LPSTR shortPath,
                                   DWORD size) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    WCHAR found[WIDE_TEXT_UNITS];
    return ToWide(longPath, path)
               ? GiveSized(found, NULL,
                           GetShortPathNameW(path, found, WIDE_TEXT_UNITS),
                           shortPath, size)
               : Refuse();
  }
  char path[WIDE_TEXT_UNITS];
  char found[WIDE_TEXT_UNITS];
  return ToAnsi(longPath, path)
             ? GiveSized(NULL, found,
                         GetShortPathNameA(path, found, WIDE_TEXT_UNITS),
                         shortPath, size)
             : Refuse();
}

// The size it tells counts the NUL.
static DWORD GiveExpanded(const WCHAR *wide, const char *ansi, DWORD got,
                          char *text, DWORD size) {
  if (got == 0 || got > WIDE_TEXT_UNITS) {
    return got;
  }
  DWORD bytes = wide != NULL ? GiveText(wide, static_cast<int>(got), text, size)
                             : GiveAnsi(ansi, text, size);
  return bytes < size ? bytes + 1 : bytes;
}

DWORD WINAPI WideExpandEnvironmentStringsA(LPCSTR text, LPSTR expanded,
                                           DWORD size) {
  if (WideOnNt()) {
    WCHAR source[WIDE_TEXT_UNITS];
    WCHAR found[WIDE_TEXT_UNITS];
    return ToWide(text, source)
               ? GiveExpanded(found, NULL,
                              ExpandEnvironmentStringsW(source, found,
                                                        WIDE_TEXT_UNITS),
                              expanded, size)
               : Refuse();
  }
  char source[WIDE_TEXT_UNITS];
  char found[WIDE_TEXT_UNITS];
  return ToAnsi(text, source)
             ? GiveExpanded(NULL, found,
                            ExpandEnvironmentStringsA(source, found,
                                                      WIDE_TEXT_UNITS),
                            expanded, size)
             : Refuse();
}

// The 95 family's profile calls (SYSTEM.INI, WININIT.INI): a missing entry
// gives `fallback`; the length without the NUL, cut where the buffer is
// too small, as the ANSI call cuts (the programs' entry fits whole, or
// names nothing of theirs).
DWORD WINAPI WideGetPrivateProfileStringA(LPCSTR section, LPCSTR key,
                                          LPCSTR fallback, LPSTR found,
                                          DWORD size, LPCSTR file) {
  DWORD got;
  if (WideOnNt()) {
    WCHAR texts[4][WIDE_TEXT_UNITS / 2];
    WCHAR value[WIDE_TEXT_UNITS / 2];
    if (Utf8ToUtf16(section, texts[0], WIDE_TEXT_UNITS / 2) == 0 ||
        Utf8ToUtf16(key, texts[1], WIDE_TEXT_UNITS / 2) == 0 ||
        Utf8ToUtf16(fallback, texts[2], WIDE_TEXT_UNITS / 2) == 0 ||
        Utf8ToUtf16(file, texts[3], WIDE_TEXT_UNITS / 2) == 0) {
      return 0;
    }
    got = GetPrivateProfileStringW(texts[0], texts[1], texts[2], value,
                                   WIDE_TEXT_UNITS / 2, texts[3]);
    got = GiveText(value, static_cast<int>(got) + 1, found, size);
  } else {
    char texts[4][WIDE_TEXT_UNITS / 2];
    char value[WIDE_TEXT_UNITS / 2];
    if (!AnsiOf(section, texts[0], WIDE_TEXT_UNITS / 2) ||
        !AnsiOf(key, texts[1], WIDE_TEXT_UNITS / 2) ||
        !AnsiOf(fallback, texts[2], WIDE_TEXT_UNITS / 2) ||
        !AnsiOf(file, texts[3], WIDE_TEXT_UNITS / 2)) {
      return 0;
    }
    GetPrivateProfileStringA(texts[0], texts[1], texts[2], value,
                             WIDE_TEXT_UNITS / 2, texts[3]);
    got = GiveAnsi(value, found, size);
  }
  // What does not fit is not the programs' entry: nothing.
  if (got >= size) {
    found[0] = '\0';
    got = 0;
  }
  return got;
}

// Any text may be NULL: the whole section, the entry, or (all three) the
// 95 family's cache written out.
BOOL WINAPI WideWritePrivateProfileStringA(LPCSTR section, LPCSTR key,
                                           LPCSTR text, LPCSTR file) {
  if (WideOnNt()) {
    WCHAR texts[4][WIDE_TEXT_UNITS / 2];
    const char *given[4] = {section, key, text, file};
    for (int i = 0; i < 4; ++i) {
      if (given[i] != NULL &&
          Utf8ToUtf16(given[i], texts[i], WIDE_TEXT_UNITS / 2) == 0) {
        return Refuse();
      }
    }
    return WritePrivateProfileStringW(
        WideOrNull(section, texts[0]), WideOrNull(key, texts[1]),
        WideOrNull(text, texts[2]), WideOrNull(file, texts[3]));
  }
  char texts[4][WIDE_TEXT_UNITS / 2];
  const char *given[4] = {section, key, text, file};
  for (int i = 0; i < 4; ++i) {
    if (given[i] != NULL && !AnsiOf(given[i], texts[i], WIDE_TEXT_UNITS / 2)) {
      return Refuse();
    }
  }
  return WritePrivateProfileStringA(
      AnsiOrNull(section, texts[0]), AnsiOrNull(key, texts[1]),
      AnsiOrNull(text, texts[2]), AnsiOrNull(file, texts[3]));
}

// Two texts that cannot both be given are taken as different: the
// programs act only on a match.
int WINAPI WideLstrcmpiA(LPCSTR a, LPCSTR b) {
  if (WideOnNt()) {
    WCHAR wideA[WIDE_TEXT_UNITS];
    WCHAR wideB[WIDE_TEXT_UNITS];
    return ToWide(a, wideA) && ToWide(b, wideB) ? lstrcmpiW(wideA, wideB) : 1;
  }
  char ansiA[WIDE_TEXT_UNITS];
  char ansiB[WIDE_TEXT_UNITS];
  return ToAnsi(a, ansiA) && ToAnsi(b, ansiB) ? lstrcmpiA(ansiA, ansiB) : 1;
}

// Each family's half on its own, so that no frame holds both.
__attribute__((noinline)) static BOOL CreateProcessOnNt(
    LPCSTR application, LPSTR commandLineText, BOOL inheritHandles,
    DWORD creationFlags, LPVOID environment, LPCSTR currentFolder,
    LPPROCESS_INFORMATION process) {
  WCHAR texts[3][WIDE_TEXT_UNITS];
  if (!ToWide(application, texts[0]) || !ToWide(commandLineText, texts[1]) ||
      !ToWide(currentFolder, texts[2])) {
    return Refuse();
  }
  // The programs start a process with every field but the size zero.
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  return CreateProcessW(WideOrNull(application, texts[0]),
                        commandLineText == NULL ? NULL : texts[1], NULL, NULL,
                        inheritHandles, creationFlags, environment,
                        WideOrNull(currentFolder, texts[2]), &startup,
                        process);
}

__attribute__((noinline)) static BOOL CreateProcessOn95(
    LPCSTR application, LPSTR commandLineText, BOOL inheritHandles,
    DWORD creationFlags, LPVOID environment, LPCSTR currentFolder,
    LPSTARTUPINFOA startup, LPPROCESS_INFORMATION process) {
  char texts[3][WIDE_TEXT_UNITS];
  if (!ToAnsi(application, texts[0]) || !ToAnsi(commandLineText, texts[1]) ||
      !ToAnsi(currentFolder, texts[2])) {
    return Refuse();
  }
  return CreateProcessA(AnsiOrNull(application, texts[0]),
                        commandLineText == NULL ? NULL : texts[1], NULL, NULL,
                        inheritHandles, creationFlags, environment,
                        AnsiOrNull(currentFolder, texts[2]), startup,
                        process);
}

// The programs give no security attributes to a process they start.
BOOL WINAPI WideCreateProcessA(LPCSTR application, LPSTR commandLineText,
                               LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                               BOOL inheritHandles, DWORD creationFlags,
                               LPVOID environment, LPCSTR currentFolder,
                               LPSTARTUPINFOA startup,
                               LPPROCESS_INFORMATION process) {
  return WideOnNt()
             ? CreateProcessOnNt(application, commandLineText, inheritHandles,
                                 creationFlags, environment, currentFolder,
                                 process)
             : CreateProcessOn95(application, commandLineText, inheritHandles,
                                 creationFlags, environment, currentFolder,
                                 startup, process);
}

int WINAPI WideMultiByteToWideChar(UINT, DWORD, LPCSTR text, int length,
                                   WCHAR *wide, int room) {
  if (length != -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int units = Utf8ToUtf16(text, wide, room);
  if (units == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
  }
  return units;
}

// The system's MoveFileExW (or on the 95 family its MoveFileExA), found
// where the program looked up MoveFileExA.
typedef BOOL(WINAPI *MoveFileExWCall)(const WCHAR *existingName,
                                      const WCHAR *newName, DWORD flags);
typedef BOOL(WINAPI *MoveFileExACall)(LPCSTR existingName, LPCSTR newName,
                                      DWORD flags);
static FARPROC moveFileEx __attribute__((section(".bss")));

static bool SameName(const char *a, const char *b) {
  for (; *a == *b; ++a, ++b) {
    if (*a == '\0') {
      return true;
    }
  }
  return false;
}

FARPROC WINAPI WideGetProcAddress(HMODULE module, LPCSTR name) {
  if (!SameName(name, "MoveFileExA")) {
    return GetProcAddress(module, name);
  }
  moveFileEx = GetProcAddress(module, WideOnNt() ? "MoveFileExW" : name);
  return moveFileEx == NULL
             ? NULL
             : reinterpret_cast<FARPROC>(
                   reinterpret_cast<void (*)()>(WideMoveFileExA));
}

BOOL WINAPI WideMoveFileExA(LPCSTR existingName, LPCSTR newName,
                            DWORD flags) {
  void (*found)() = reinterpret_cast<void (*)()>(moveFileEx);
  if (WideOnNt()) {
    WCHAR from[WIDE_TEXT_UNITS];
    WCHAR to[WIDE_TEXT_UNITS];
    return ToWide(existingName, from) && ToWide(newName, to)
               ? reinterpret_cast<MoveFileExWCall>(found)(
                     from, WideOrNull(newName, to), flags)
               : Refuse();
  }
  char from[WIDE_TEXT_UNITS];
  char to[WIDE_TEXT_UNITS];
  return ToAnsi(existingName, from) && ToAnsi(newName, to)
             ? reinterpret_cast<MoveFileExACall>(found)(
                   from, AnsiOrNull(newName, to), flags)
             : Refuse();
}
