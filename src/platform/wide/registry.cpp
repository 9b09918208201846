// The wide layer's registry calls that both programs make: keys opened by
// name, and values read with their texts converted (REG_SZ, REG_EXPAND_SZ;
// a value of any other type passes as it is).
#include "wide.h"

LONG WINAPI WideRegOpenKeyExA(HKEY key, LPCSTR subkey, DWORD options,
                              REGSAM access, PHKEY result) {
  if (WideOnNt()) {
    WCHAR name[WIDE_TEXT_UNITS];
    return ToWide(subkey, name)
               ? RegOpenKeyExW(key, subkey == NULL ? NULL : name, options,
                               access, result)
               : NAME_TOO_LONG;
  }
  char name[WIDE_TEXT_UNITS];
  return ToAnsi(subkey, name)
             ? RegOpenKeyExA(key, subkey == NULL ? NULL : name, options,
                             access, result)
             : NAME_TOO_LONG;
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
      needed = static_cast<DWORD>(
          Utf16ToUtf8(reinterpret_cast<const WCHAR *>(found),
                      static_cast<int>(foundSize / sizeof(WCHAR)), text,
                      static_cast<int>(room)));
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
    if (!ToWide(name, wideName)) {
      return NAME_TOO_LONG;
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
    if (!ToAnsi(name, ansiName)) {
      return NAME_TOO_LONG;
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
