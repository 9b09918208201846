// The simulated Windows' texts: UTF-8 inside the machine, UTF-16 for the
// wide calls, and the ANSI code page for the ANSI calls (by the host's
// iconv), with the code page's calls.
#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "machine.h"

using namespace sim;

namespace sim {

std::string Utf8Of(const WCHAR *text, size_t units) {
  std::string utf8;
  for (size_t i = 0; i < units; ++i) {
    uint32_t code = text[i];
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < units &&
        text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | code >> 6);
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += static_cast<char>(0xE0 | code >> 12);
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | code >> 18);
      utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

std::string Utf8Of(const WCHAR *text) {
  size_t units = 0;
  while (text != nullptr && text[units] != 0) {
    ++units;
  }
  return Utf8Of(text, units);
}

// Bytes that are not UTF-8 become U+FFFD, one each.
std::u16string Utf16Of(const std::string &text) {
  std::u16string wide;
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    int more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2
               : lead >= 0xC0                  ? 1
                                               : -1;
    uint32_t code = more == 0 ? lead : lead & (0x3F >> more);
    bool valid = more >= 0 && i + more < text.size();
    for (int k = 1; valid && k <= more; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      valid = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    if (!valid) {
      wide += u'\xFFFD';
      ++i;
      continue;
    }
    i += more + 1;
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<char16_t>(0xD800 | code >> 10);
      wide += static_cast<char16_t>(0xDC00 | (code & 0x3FF));
    } else {
      wide += static_cast<char16_t>(code);
    }
  }
  return wide;
}

std::string Utf16Bytes(const std::string &text) {
  std::u16string wide = Utf16Of(text);
  std::string bytes;
  for (char16_t unit : wide) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  bytes += std::string(2, '\0');
  return bytes;
}

namespace {

std::string PageName(UINT codePage) {
  return "CP" + std::to_string(codePage);
}

// The plain letter that a code page shows in place of a character it has no
// byte for, as the system's best fit does: not the host's transliteration,
// which differs from it, but the system's own choice, and only for the few
// characters the tests use (every other such character is '?').
struct BestFit {
  UINT codePage;
  const char *character;  // in UTF-8
  char letter;
};
// The Western page's: A and a with macron, L and l with stroke, O and o
// with double acute, S and s with cedilla.
const BestFit BEST_FITS[] = {{1252, "\xC4\x80", 'A'}, {1252, "\xC4\x81", 'a'},
                             {1252, "\xC5\x81", 'L'}, {1252, "\xC5\x82", 'l'},
                             {1252, "\xC5\x90", 'O'}, {1252, "\xC5\x91", 'o'},
                             {1252, "\xC5\x9E", 'S'}, {1252, "\xC5\x9F", 's'}};

char ShownAs(UINT codePage, const std::string &character) {
  for (const BestFit &fit : BEST_FITS) {
    if (fit.codePage == codePage && character == fit.character) {
      return fit.letter;
    }
  }
  return '?';
}

// Converts one character at a time, so that one the page cannot hold
// becomes its best fit or '?' alone (U+FFFD the other way); `defaulted`,
// where given, tells whether a '?' was put for one.
std::string Convert(const std::string &text, const std::string &from,
                    const std::string &to, bool toPage, UINT codePage,
                    bool *defaulted = nullptr) {
  iconv_t converter = iconv_open(to.c_str(), from.c_str());
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    return text;  // a code page the host does not know: a test's mistake
  }
  std::string converted;
  size_t at = 0;
  while (at < text.size()) {
    // The longest character of either side: four bytes.
    bool done = false;
    for (size_t length = 1; length <= 4 && at + length <= text.size();
         ++length) {
      std::string piece = text.substr(at, length);
      char out[16];
      char *in = piece.data();
      size_t inLeft = length;
      char *outAt = out;
      size_t outLeft = sizeof out;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      if (iconv(converter, &in, &inLeft, &outAt, &outLeft) !=
              static_cast<size_t>(-1) &&
          inLeft == 0) {
        converted.append(out, outAt);
        at += length;
        done = true;
        break;
      }
      if (errno == EILSEQ && !toPage) {
        break;
      }
    }
    if (!done) {
      // Past the whole character that could not be converted.
      size_t skip = 1;
      if (toPage) {
        unsigned char lead = static_cast<unsigned char>(text[at]);
        skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      }
      skip = std::min(skip, text.size() - at);
      if (toPage) {
        char shown = ShownAs(codePage, text.substr(at, skip));
        converted += shown;
        if (defaulted != nullptr && shown == '?') {
          *defaulted = true;
        }
      } else {
        converted += "\xEF\xBF\xBD";
      }
      at += skip;
    }
  }
  iconv_close(converter);
  return converted;
}

}  // namespace

std::string FromAnsi(const char *text) {
  std::string given = text == nullptr ? "" : text;
  return machine.codePage == 0 || wideCall != nullptr
             ? given
             : Convert(given, PageName(machine.codePage), "UTF-8", false,
                       machine.codePage);
}

std::string ToAnsi(const std::string &text) {
  return machine.codePage == 0 || wideCall != nullptr
             ? text
             : Convert(text, "UTF-8", PageName(machine.codePage), true,
                       machine.codePage);
}

void SetCodePage(UINT codePage) { machine.codePage = codePage; }

}  // namespace sim

extern "C" {

UINT WINAPI GetACP(void) {
  Fails(Operation::GetACP);
  // The page the ANSI calls convert through where one is set; otherwise the
  // page the machine reports without converting (SetLanguages).
  UINT codePage = machine.codePage == 0 ? machine.ansiCodePage : machine.codePage;
  Record(Operation::GetACP, "GetACP() = " + std::to_string(codePage));
  return codePage;
}

// CP_ACP only, from a NUL-terminated text: the ANSI bytes and their NUL,
// each character the page cannot hold its best fit where the page has one,
// else '?' (and `usedDefault` set, as the best fit does not set it).
int WINAPI WideCharToMultiByte(UINT codePage, DWORD flags, const WCHAR *wide,
                               int length, LPSTR text, int size,
                               LPCSTR defaultChar, BOOL *usedDefault) {
  std::optional<DWORD> fault = Fails(Operation::WideCharToMultiByte);
  std::string utf8 = wide != nullptr && length == -1 ? Utf8Of(wide) : "";
  bool defaulted = false;
  std::string ansi = machine.codePage == 0
                         ? utf8
                         : Convert(utf8, "UTF-8", PageName(machine.codePage),
                                   true, machine.codePage, &defaulted);
  int needed = static_cast<int>(ansi.size()) + 1;
  DWORD error = fault ? *fault
                : codePage != CP_ACP || flags != 0 || length != -1 ||
                          wide == nullptr || defaultChar != nullptr
                    ? ERROR_INVALID_PARAMETER
                : needed > size ? ERROR_INSUFFICIENT_BUFFER
                                : ERROR_SUCCESS;
  int result = 0;
  if (error == ERROR_SUCCESS) {
    std::memcpy(text, ansi.c_str(), static_cast<size_t>(needed));
    result = needed;
    if (usedDefault != nullptr) {
      *usedDefault = defaulted ? TRUE : FALSE;
    }
  } else {
    machine.lastError = error;
  }
  Record(Operation::WideCharToMultiByte,
         "WideCharToMultiByte(" + std::to_string(codePage) + ", " +
             Hex(flags) + ", " + Quote(utf8.c_str()) + ", " +
             std::to_string(length) + ", " + std::to_string(size) + ") = " +
             std::to_string(result));
  return result;
}

}  // extern "C"
