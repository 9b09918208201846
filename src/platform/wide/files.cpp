// The wide layer's file calls that both programs make: copies, opens,
// deletions and attributes, the command line, the Windows folder, the
// copy stage's stream path, and the look-up of MoveFileExA.
#include "wide.h"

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

BOOL WideOnePath(LPCSTR name, BOOL(WINAPI *wide)(const WCHAR *),
                 BOOL(WINAPI *ansi)(LPCSTR)) {
  if (WideOnNt()) {
    WCHAR path[WIDE_TEXT_UNITS];
    return ToWide(name, path) ? wide(path) : Refuse();
  }
  char path[WIDE_TEXT_UNITS];
  return ToAnsi(name, path) ? ansi(path) : Refuse();
}

BOOL WINAPI WideDeleteFileA(LPCSTR name) {
  return WideOnePath(name, DeleteFileW, DeleteFileA);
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
    // Past the system's bound (which it keeps) the line stays empty.
    int units = WideLength(wide) + 1;
    if (units <= COMMAND_LINE_UNITS) {
      Utf16ToUtf8(wide, units, commandLine, sizeof commandLine);
    }
  }
  return commandLine;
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
