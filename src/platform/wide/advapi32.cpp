// The wide layer's ADVAPI32 routines: keys by name, and values with their
// texts converted both ways (REG_SZ, REG_EXPAND_SZ); a value of any other
// type passes as it is.
#include "wide.h"

static bool IsTextType(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ;
}

// A key or value name in the family's form; false where it cannot be one.
// NULL stays NULL.
static bool NameOnNt(const char *name, WCHAR *wide) {
  return name == NULL || Utf8ToUtf16(name, wide, WIDE_TEXT_UNITS) != 0;
}
static bool NameOn95(const char *name, char *ansi) {
  return name == NULL || AnsiOf(name, ansi, WIDE_TEXT_UNITS);
}

LONG WINAPI WideRegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options,
                              REGSAM access, PHKEY result) {
  if (WideOnNt()) {
    WCHAR name[WIDE_TEXT_UNITS];
    return NameOnNt(subkey, name)
               ? RegOpenKeyExW(key, subkey == NULL ? NULL : name, options,
                               access, result)
               : ERROR_FILENAME_EXCED_RANGE;
  }
  char name[WIDE_TEXT_UNITS];
  return NameOn95(subkey, name)
             ? RegOpenKeyExA(key, subkey == NULL ? NULL : name, options,
                             access, result)
             : ERROR_FILENAME_EXCED_RANGE;
}

// The class, a short ASCII text of the program's, is given too.
LONG WINAPI WideRegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved,
                                LPSTR keyClass, DWORD options,
                                REGSAM access,
                                LPSECURITY_ATTRIBUTES security,
                                PHKEY result, LPDWORD disposition) {
  if (WideOnNt()) {
    WCHAR name[WIDE_TEXT_UNITS];
    WCHAR wideClass[TEXT_BUFFER_SIZE];
    if (!NameOnNt(subkey, name) ||
        (keyClass != NULL &&
         Utf8ToUtf16(keyClass, wideClass, TEXT_BUFFER_SIZE) == 0)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    return RegCreateKeyExW(key, name, reserved,
                           keyClass == NULL ? NULL : wideClass, options,
                           access, security, result, disposition);
  }
  char name[WIDE_TEXT_UNITS];
  char ansiClass[TEXT_BUFFER_SIZE];
  if (!NameOn95(subkey, name) ||
      (keyClass != NULL && !AnsiOf(keyClass, ansiClass, TEXT_BUFFER_SIZE))) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return RegCreateKeyExA(key, name, reserved,
                         keyClass == NULL ? NULL : ansiClass, options, access,
                         security, result, disposition);
}

// A text value's `size` bytes, its NUL among them as the programs store
// it, become as many characters in the family's form.
LONG WINAPI WideRegSetValueExA(HKEY key, LPCSTR name, DWORD reserved,
                               DWORD type, const BYTE *data, DWORD size) {
  const char *text = reinterpret_cast<const char *>(data);
  bool whole = IsTextType(type) && size != 0 && text[size - 1] == '\0';
  if (IsTextType(type) && !whole) {
    return ERROR_INVALID_PARAMETER;  // the programs' texts end in a NUL
  }
  if (WideOnNt()) {
    WCHAR wideName[WIDE_TEXT_UNITS];
    WCHAR wideText[WIDE_TEXT_UNITS];
    int units = whole ? Utf8ToUtf16(text, wideText, WIDE_TEXT_UNITS) : 0;
    if (!NameOnNt(name, wideName) || (whole && units == 0)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    return RegSetValueExW(
        key, name == NULL ? NULL : wideName, reserved, type,
        whole ? reinterpret_cast<const BYTE *>(wideText) : data,
        whole ? static_cast<DWORD>(units) * sizeof(WCHAR) : size);
  }
  char ansiName[WIDE_TEXT_UNITS];
  char ansiText[WIDE_TEXT_UNITS];
  if (!NameOn95(name, ansiName) ||
      (whole && !AnsiOf(text, ansiText, WIDE_TEXT_UNITS))) {
    return ERROR_FILENAME_EXCED_RANGE;
  }
  return RegSetValueExA(
      key, name == NULL ? NULL : ansiName, reserved, type,
      whole ? reinterpret_cast<const BYTE *>(ansiText) : data,
      whole ? static_cast<DWORD>(TextLength(ansiText) + 1) : size);
}

// The value's bytes into `data` (`*size` of them): a text converted, its
// NUL kept where it has one; anything else as it is. ERROR_MORE_DATA, with
// the size it needs, where it does not fit. A value read through the
// layer's buffer: a text in the caller's `*size` bytes of UTF-8 has at
// most as many characters, so the buffer takes twice as many bytes.
static LONG GiveValue(LONG status, DWORD type, const BYTE *found,
                      DWORD foundSize, bool wide, BYTE *data, DWORD *size) {
  if (status != ERROR_SUCCESS) {
    return status;
  }
  DWORD room = *size;
  DWORD needed = foundSize;
  if (IsTextType(type)) {
    char *text = reinterpret_cast<char *>(data);
    if (wide) {
      int bytes = Utf16ToUtf8(reinterpret_cast<const WCHAR *>(found),
                              static_cast<int>(foundSize / sizeof(WCHAR)),
                              text, static_cast<int>(room));
      needed = bytes < 0 ? room + 1 : static_cast<DWORD>(bytes);
    } else {
      // The layer's buffer holds a NUL after the value's bytes.
      int bytes = Utf8OfAnsi(reinterpret_cast<const char *>(found), text,
                             static_cast<int>(room));
      bool ended = foundSize != 0 && found[foundSize - 1] == '\0';
      needed = bytes < 0 || static_cast<DWORD>(bytes) + ended > room
                   ? room + 1
                   : static_cast<DWORD>(bytes) + ended;
    }
  } else if (needed <= room) {
    for (DWORD i = 0; i < needed; ++i) {
      data[i] = found[i];
    }
  }
  *size = needed;
  return needed <= room ? ERROR_SUCCESS : ERROR_MORE_DATA;
}

LONG WINAPI WideRegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved,
                                 LPDWORD type, BYTE *data, LPDWORD size) {
  DWORD foundType = REG_NONE;
  DWORD room = *size < DWORD{WIDE_TEXT_UNITS} ? *size : DWORD{WIDE_TEXT_UNITS};
  LONG status;
  if (WideOnNt()) {
    WCHAR wideName[WIDE_TEXT_UNITS];
    WCHAR found[WIDE_TEXT_UNITS];
    DWORD foundSize = room * sizeof(WCHAR);
    if (!NameOnNt(name, wideName)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    status = RegQueryValueExW(key, name == NULL ? NULL : wideName, reserved,
                              &foundType, reinterpret_cast<BYTE *>(found),
                              &foundSize);
    status = GiveValue(status, foundType,
                       reinterpret_cast<const BYTE *>(found), foundSize, true,
                       data, size);
  } else {
    char ansiName[WIDE_TEXT_UNITS];
    BYTE found[WIDE_TEXT_UNITS + 1];
    DWORD foundSize = room;
    if (!NameOn95(name, ansiName)) {
      return ERROR_FILENAME_EXCED_RANGE;
    }
    status = RegQueryValueExA(key, name == NULL ? NULL : ansiName, reserved,
                              &foundType, found, &foundSize);
    found[status == ERROR_SUCCESS ? foundSize : 0] = '\0';
    status = GiveValue(status, foundType, found, foundSize, false, data,
                       size);
  }
  if (type != NULL) {
    *type = foundType;
  }
  return status;
}

LONG WINAPI WideRegDeleteKeyA(HKEY key, LPCSTR subkey) {
  if (WideOnNt()) {
    WCHAR name[WIDE_TEXT_UNITS];
    return NameOnNt(subkey, name) ? RegDeleteKeyW(key, name)
                                  : ERROR_FILENAME_EXCED_RANGE;
  }
  char name[WIDE_TEXT_UNITS];
  return NameOn95(subkey, name) ? RegDeleteKeyA(key, name)
                                : ERROR_FILENAME_EXCED_RANGE;
}

LONG WINAPI WideRegDeleteValueA(HKEY key, LPCSTR name) {
  if (WideOnNt()) {
    WCHAR wideName[WIDE_TEXT_UNITS];
    return NameOnNt(name, wideName)
               ? RegDeleteValueW(key, name == NULL ? NULL : wideName)
               : ERROR_FILENAME_EXCED_RANGE;
  }
  char ansiName[WIDE_TEXT_UNITS];
  return NameOn95(name, ansiName)
             ? RegDeleteValueA(key, name == NULL ? NULL : ansiName)
             : ERROR_FILENAME_EXCED_RANGE;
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
             ? ERROR_MORE_DATA
             : status;
}
