// The simulated Windows' KERNEL32, the calls that setup.exe looks up for a
// folder the ANSI code page cannot hold: the program's own path in UTF-16
// and the current folder set from UTF-16 (the NT family's, which
// GetProcAddress hands out there), and the conversions between UTF-16, the
// machine's names and its ANSI code page.
#include <algorithm>
#include <cstring>

#include "machine.h"

using sim::Operation;
using namespace sim;

namespace {

// The letters that the ANSI code page shows in place of a few characters it
// has no byte for, as the system's best fit does: those the tests use.
struct BestFit {
  char16_t character;
  char letter;
};
const BestFit BEST_FITS[] = {
    {u'\u0100', 'A'}, {u'\u0101', 'a'}, {u'\u0141', 'L'}, {u'\u0142', 'l'},
    {u'\u0150', 'O'}, {u'\u0151', 'o'}, {u'\u015E', 'S'}, {u'\u015F', 's'}};

std::u16string WideText(const WCHAR *text) {
  std::u16string wide;
  for (; text != nullptr && *text != 0; ++text) {
    wide += static_cast<char16_t>(*text);
  }
  return wide;
}

// A code point's UTF-8 bytes.
void AppendUtf8(std::string &text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | c >> 6);
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | c >> 12);
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | c >> 18);
    text += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    text += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The code point that starts at wide[i], a surrogate pair taken whole; i
// moves past it.
char32_t NextCodePoint(const std::u16string &wide, size_t &i) {
  char32_t c = wide[i++];
  if (c >= 0xD800 && c < 0xDC00 && i < wide.size() && wide[i] >= 0xDC00 &&
      wide[i] < 0xE000) {
    c = 0x10000 + ((c - 0xD800) << 10) + (wide[i++] - 0xDC00);
  }
  return c;
}

}  // namespace

namespace sim {

std::u16string Widen(const std::string &ansi) {
  std::u16string wide;
  for (char c : ansi) {
    wide += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  return wide;
}

std::u16string Utf16(const std::string &utf8) {
  std::u16string wide;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char lead = static_cast<unsigned char>(utf8[i]);
    int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t c = extra == 0   ? lead
                 : extra == 1 ? lead & 0x1F
                 : extra == 2 ? lead & 0x0F
                              : lead & 0x07;
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k) {
      c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    i += 1 + extra;
    if (c < 0x10000) {
      wide += static_cast<char16_t>(c);
    } else {
      wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return wide;
}

std::string MachineName(const std::u16string &wide) {
  std::string name;
  for (size_t i = 0; i < wide.size();) {
    char32_t c = NextCodePoint(wide, i);
    if (c < 0x100) {
      name += static_cast<char>(c);
    } else {
      AppendUtf8(name, c);
    }
  }
  return name;
}

std::string ToAnsi(const std::u16string &wide) {
  std::string ansi;
  for (size_t i = 0; i < wide.size();) {
    char32_t c = NextCodePoint(wide, i);
    char shown = '?';
    if (c < 0x100) {
      shown = static_cast<char>(c);
    }
    for (const BestFit &fit : BEST_FITS) {
      if (fit.character == c) {
        shown = fit.letter;
      }
    }
    ansi += shown;
  }
  return ansi;
}

// The program's path in UTF-16 (for NULL or the program's own module):
// its length where it fits with its NUL, else as much as fits, terminated,
// and the buffer's size, as Vista and later give it (XP leaves such a path
// unterminated; the program reads neither).
DWORD WINAPI SimGetModuleFileNameW(HMODULE module, WCHAR *path, DWORD size) {
  std::optional<DWORD> fault = Fails(Operation::GetModuleFileNameW);
  const std::u16string &wide = machine.wideModulePath;
  DWORD result = 0;
  if (fault) {
    machine.lastError = *fault;
  } else if (module != nullptr && module != Module()) {
    machine.lastError = ERROR_MOD_NOT_FOUND;
  } else {
    DWORD copied = static_cast<DWORD>(
        std::min<size_t>(wide.size(), size == 0 ? 0 : size - 1));
    for (DWORD i = 0; i < copied; ++i) {
      path[i] = wide[i];
    }
    if (size != 0) {
      path[copied] = 0;
    }
    result = wide.size() + 1 > size ? size : copied;
    if (wide.size() + 1 > size) {
      machine.lastError = ERROR_INSUFFICIENT_BUFFER;
    }
  }
  Record(Operation::GetModuleFileNameW,
         std::string("GetModuleFileNameW(") +
             (module == nullptr ? "NULL" : "?") + ", " +
             std::to_string(size) + ") = " + std::to_string(result));
  return result;
}

// Makes a folder that is there the current folder, relative paths taken
// from the current one; a file or a missing folder is refused as the system
// refuses them. The transcript shows the folder in the machine's name.
BOOL WINAPI SimSetCurrentDirectoryW(const WCHAR *folder) {
  std::optional<DWORD> fault = Fails(Operation::SetCurrentDirectoryW);
  std::string name = MachineName(WideText(folder));
  std::string full = FullPath(name);
  DWORD error = fault                              ? *fault
                : folder == nullptr || name.empty() ? ERROR_INVALID_PARAMETER
                : machine.files.count(full) != 0    ? ERROR_DIRECTORY
                : !FolderExists(full)               ? MissingFileError(full)
                                                    : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS) {
    machine.currentFolder = full;
  } else {
    machine.lastError = error;
  }
  BOOL result = error == ERROR_SUCCESS ? TRUE : FALSE;
  Record(Operation::SetCurrentDirectoryW,
         "SetCurrentDirectoryW(" + Quote(name.c_str()) +
             ") = " + std::to_string(result));
  return result;
}

}  // namespace sim
