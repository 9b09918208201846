// The wide layer's own parts: its UTF-8 and UTF-16, the 95 family's exact
// ANSI code page, the bound on every text, and what its boxes can show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim.h"
#include "wide.h"
#include "wide_machine.h"

namespace {

std::u16string Units(const WCHAR *wide, int units) {
  return std::u16string(reinterpret_cast<const char16_t *>(wide),
                        static_cast<size_t>(units));
}

struct RoundTrip {
  std::string utf8;
  std::u16string utf16;  // with its NUL
};

class WideTextRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(WideTextRoundTrip, ConvertsBothWays) {
  const RoundTrip &c = GetParam();
  WCHAR wide[64];
  int units = Utf8ToUtf16(c.utf8.c_str(), wide, 64);
  ASSERT_EQ(static_cast<int>(c.utf16.size()), units);
  EXPECT_EQ(c.utf16, Units(wide, units));
  char text[64];
  ASSERT_EQ(static_cast<int>(c.utf8.size()) + 1,
            Utf16ToUtf8(wide, units, text, sizeof text));
  EXPECT_EQ(c.utf8, std::string(text));
  // One unit short of the room it needs: no conversion at all.
  EXPECT_EQ(0, Utf8ToUtf16(c.utf8.c_str(), wide, units - 1));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideTextRoundTrip,
    ::testing::Values(
        RoundTrip{"", std::u16string(1, u'\0')},
        RoundTrip{"Quillaby", std::u16string(u"Quillaby") + u'\0'},
        RoundTrip{"Aurore Boréale", std::u16string(u"Aurore Boréale") + u'\0'},
        RoundTrip{"Nordlicht über Köln",
                  std::u16string(u"Nordlicht über Köln") + u'\0'},
        RoundTrip{"極光", std::u16string(u"極光") + u'\0'},
        RoundTrip{"C:\\Users\\Юлия\\", std::u16string(u"C:\\Users\\Юлия\\") + u'\0'},
        // Beyond the basic plane: a surrogate pair.
        RoundTrip{"\xF0\x9F\x8C\x8C", std::u16string(u"\U0001F30C") + u'\0'},
        // A lone surrogate, as an NT file name may hold: its three bytes.
        RoundTrip{"A\xED\xA0\x80", std::u16string(u"A") + u'\xD800' + u'\0'},
        // A lone one before a character past the surrogates: each its own.
        RoundTrip{"\xED\xA0\x80\xEF\xBC\xA1",
                  std::u16string(1, u'\xD800') + u'\xFF21' + u'\0'}));

// Not UTF-8: no conversion, so no call names another text.
TEST(WideText, RefusesWhatIsNotUtf8) {
  const char *const invalid[] = {
      "\x80",              // a continuation byte first
      "\xC3",              // cut short
      "\xC0\xAF",          // an overlong '/'
      "\xE0\x80\xAF",      // and again
      "\xF4\x90\x80\x80",  // past U+10FFFF
      "Bor\xE9"
      "ale",  // Latin-1, not UTF-8
  };
  for (const char *text : invalid) {
    WCHAR wide[16];
    EXPECT_EQ(0, Utf8ToUtf16(text, wide, 16)) << text;
  }
}

class WideLayerTest : public FreshWideMachine<> {};

// A text from the system fits its NUL too, or the buffer is left empty and
// the size it needs (the NUL among it) is told.
TEST(WideText, GivesATextWholeWithItsNulOrNone) {
  const WCHAR wide[] = {'C', ':', '\\', 0xE9, 0};  // "C:\é", 6 bytes
  char text[8] = "xxxxxxx";
  EXPECT_EQ(5u, GiveText(wide, 5, text, 6));
  EXPECT_EQ("C:\\\xC3\xA9", std::string(text));
  EXPECT_EQ(6u, GiveText(wide, 5, text, 5));
  EXPECT_EQ("", std::string(text));
}

// A path longer than any of the programs' buffers fails the call as the
// system fails one too long, and the system is never asked.
TEST_F(WideLayerTest, ATextThatDoesNotFitFailsTheCall) {
  std::string path = "C:\\WINDOWS\\";
  while (path.size() < WIDE_TEXT_UNITS) {
    path += "x";
  }
  sim::WriteFile("A:\\Quillaby.scr", "screen saver");
  EXPECT_FALSE(WideCopyFileA("A:\\Quillaby.scr", path.c_str(), FALSE));
  EXPECT_EQ(static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE), GetLastError());
  EXPECT_EQ(0, sim::CallCount(sim::Operation::CopyFileW));
  EXPECT_EQ(INVALID_HANDLE_VALUE,
            WideCreateFileA(path.c_str(), GENERIC_READ, 0, NULL, OPEN_EXISTING,
                            0, NULL));
  EXPECT_EQ(ERROR_FILENAME_EXCED_RANGE,
            WideRegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ,
                              nullptr));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::CreateFileW));
  EXPECT_EQ(0, sim::CallCount(sim::Operation::RegOpenKeyExW));
}

// A text value is written with its NUL, or not at all: the system is
// never given a text cut short of its end.
TEST_F(WideLayerTest, ATextValueWithoutItsNulIsNotWritten) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  HKEY list = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, WideRegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(),
                                             0, KEY_SET_VALUE, &list));
  const char text[] = "Aurore Boréale";
  EXPECT_EQ(ERROR_INVALID_PARAMETER,
            WideRegSetValueExA(list, "DisplayName", 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(text),
                               sizeof text - 1));
  EXPECT_TRUE(sim::ValueNames(key).empty());
  EXPECT_EQ(ERROR_SUCCESS,
            WideRegSetValueExA(list, "DisplayName", 0, REG_SZ,
                               reinterpret_cast<const BYTE *>(text),
                               sizeof text));
  EXPECT_EQ(std::vector<std::string>{"DisplayName"}, sim::ValueNames(key));
  RegCloseKey(list);
}

struct AnsiCase {
  UINT codePage;
  std::string text;
  bool held;
};

class WideAnsi : public FreshWideMachine<::testing::TestWithParam<AnsiCase>> {};

// The 95 family's code page, exactly or not at all; and back.
TEST_P(WideAnsi, ConvertsOnlyWhatTheCodePageHolds) {
  const AnsiCase &c = GetParam();
  sim::SetCodePage(c.codePage);
  char ansi[64];
  ASSERT_EQ(c.held, AnsiOf(c.text.c_str(), ansi, sizeof ansi));
  if (c.held) {
    char back[64];
    EXPECT_EQ(static_cast<int>(c.text.size()),
              Utf8OfAnsi(ansi, back, sizeof back));
    EXPECT_EQ(c.text, std::string(back));
  }
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, WideAnsi,
    ::testing::Values(AnsiCase{1252, "Aurore Boréale", true},
                      AnsiCase{1252, "Nordlicht über Köln", true},
                      AnsiCase{1252, "極光", false},
                      AnsiCase{1252, "C:\\Users\\Юлия", false},
                      AnsiCase{1251, "C:\\Users\\Юлия", true},
                      AnsiCase{1251, "Aurore Boréale", false},
                      AnsiCase{932, "極光", true},
                      AnsiCase{932, "Aurore Boréale", false},
                      AnsiCase{936, "Aurore Boréale", true}));

// The ANSI text that does not fit its buffer: nothing.
TEST_F(WideLayerTest, AnAnsiTextThatDoesNotFitIsNone) {
  sim::SetCodePage(932);
  char ansi[4];
  EXPECT_FALSE(AnsiOf("極光", ansi, 4));  // 4 bytes and the NUL
  char text[6];
  char fits[5];
  ASSERT_TRUE(AnsiOf("極光", fits, 5));
  EXPECT_EQ(-1, Utf8OfAnsi(fits, text, 6));  // 6 bytes and the NUL
}

struct ShowsCase {
  DWORD platform;
  UINT systemPage;
  UINT asked;
  bool shows;
};

class WideShows : public FreshWideMachine<::testing::TestWithParam<ShowsCase>> {
};

// The NT family's boxes are wide: every language shows; the 95 family's
// only that of its own code page.
TEST_P(WideShows, TellsWhetherTheSystemShowsTheCodePage) {
  const ShowsCase &c = GetParam();
  sim::SetPlatform(c.platform);
  sim::SetCodePage(c.systemPage);
  EXPECT_EQ(c.shows, SystemShowsCodePage(c.asked));
}

INSTANTIATE_TEST_SUITE_P(
    Families, WideShows,
    ::testing::Values(ShowsCase{VER_PLATFORM_WIN32_NT, 1252, 932, true},
                      ShowsCase{VER_PLATFORM_WIN32_NT, 1252, 1252, true},
                      ShowsCase{VER_PLATFORM_WIN32_WINDOWS, 1252, 1252, true},
                      ShowsCase{VER_PLATFORM_WIN32_WINDOWS, 1252, 932, false},
                      ShowsCase{VER_PLATFORM_WIN32_WINDOWS, 932, 932, true}));

}  // namespace
