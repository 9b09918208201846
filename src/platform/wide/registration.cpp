// The wide layer's registry calls that only setup.exe makes: the saver's
// key created by name, and values written with their texts converted.
#include "wide.h"

// The class, a short ASCII text of the program's, is given too.
LONG WINAPI WideRegCreateKeyExA(HKEY key, LPCSTR subkey, DWORD reserved,
                                LPSTR keyClass, DWORD options,
                                REGSAM access,
                                LPSECURITY_ATTRIBUTES security,
                                PHKEY result, LPDWORD disposition) {
  if (WideOnNt()) {
    WCHAR name[WIDE_TEXT_UNITS];
    WCHAR wideClass[TEXT_BUFFER_SIZE];
    if (!ToWide(subkey, name) ||
        (keyClass != NULL &&
         Utf8ToUtf16(keyClass, wideClass, TEXT_BUFFER_SIZE) == 0)) {
      return NAME_TOO_LONG;
    }
    return RegCreateKeyExW(key, name, reserved,
                           keyClass == NULL ? NULL : wideClass, options,
                           access, security, result, disposition);
  }
  char name[WIDE_TEXT_UNITS];
  char ansiClass[TEXT_BUFFER_SIZE];
  if (!ToAnsi(subkey, name) ||
      (keyClass != NULL && !AnsiOf(keyClass, ansiClass, TEXT_BUFFER_SIZE))) {
    return NAME_TOO_LONG;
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
    if (!ToWide(name, wideName) || (whole && units == 0)) {
      return NAME_TOO_LONG;
    }
    return RegSetValueExW(
        key, name == NULL ? NULL : wideName, reserved, type,
        whole ? reinterpret_cast<const BYTE *>(wideText) : data,
        whole ? static_cast<DWORD>(units) * sizeof(WCHAR) : size);
  }
  char ansiName[WIDE_TEXT_UNITS];
  char ansiText[WIDE_TEXT_UNITS];
  if (!ToAnsi(name, ansiName) ||
      (whole && !AnsiOf(text, ansiText, WIDE_TEXT_UNITS))) {
    return NAME_TOO_LONG;
  }
  return RegSetValueExA(
      key, name == NULL ? NULL : ansiName, reserved, type,
      whole ? reinterpret_cast<const BYTE *>(ansiText) : data,
      whole ? static_cast<DWORD>(TextLength(ansiText) + 1) : size);
}
