// The wide layer's calls that only the uninstaller makes: its removal
// folder, its own path, short paths, the expanded selection, the 95
// family's profile files, comparisons, the 95 family's copy, and the
// deletions of keys and values; and the WININIT.INI line's text.
#include "file_text.h"
#include "wide.h"

const char *FileText(const char *text, char *ansi) {
  return WideOnNt() ? text
         : AnsiOf(text, ansi, TEXT_BUFFER_SIZE) ? ansi
                                                : NULL;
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
  return WideOnePath(name, RemoveDirectoryW, RemoveDirectoryA);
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
                                   : GiveText(path, static_cast<int>(units) + 1, name, size);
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

LONG WINAPI WideRegDeleteKeyA(HKEY key, LPCSTR subkey) {
  if (WideOnNt()) {
    WCHAR name[WIDE_TEXT_UNITS];
    return ToWide(subkey, name) ? RegDeleteKeyW(key, name)
                                  : NAME_TOO_LONG;
  }
  char name[WIDE_TEXT_UNITS];
  return ToAnsi(subkey, name) ? RegDeleteKeyA(key, name)
                                : NAME_TOO_LONG;
}

LONG WINAPI WideRegDeleteValueA(HKEY key, LPCSTR name) {
  if (WideOnNt()) {
    WCHAR wideName[WIDE_TEXT_UNITS];
    return ToWide(name, wideName)
               ? RegDeleteValueW(key, name == NULL ? NULL : wideName)
               : NAME_TOO_LONG;
  }
  char ansiName[WIDE_TEXT_UNITS];
  return ToAnsi(name, ansiName)
             ? RegDeleteValueA(key, name == NULL ? NULL : ansiName)
             : NAME_TOO_LONG;
}

// A subkey's name that does not fit `size` bytes: ERROR_MORE_DATA.
LONG WINAPI WideRegEnumKeyA(HKEY key, DWORD index, LPSTR name, DWORD size) {
  LONG status;
  int bytes;
  if (WideOnNt()) {
    WCHAR found[TEXT_BUFFER_SIZE];
    status = RegEnumKeyW(key, index, found, TEXT_BUFFER_SIZE);
    bytes = status != ERROR_SUCCESS
                ? 0
                : Utf16ToUtf8(found, WideLength(found) + 1, name,
                              static_cast<int>(size));
  } else {
    char found[TEXT_BUFFER_SIZE];
    status = RegEnumKeyA(key, index, found, TEXT_BUFFER_SIZE);
    bytes = status != ERROR_SUCCESS ? 0
                                    : Utf8OfAnsi(found, name,
                                                 static_cast<int>(size)) + 1;
  }
  return status == ERROR_SUCCESS &&
                 (bytes <= 0 || static_cast<DWORD>(bytes) > size)
             ? static_cast<LONG>(ERROR_MORE_DATA)
             : status;
}
