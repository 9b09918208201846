// The freestanding routines against the C standard's words, at every
// alignment of their pointers and at lengths around the machine's word and
// block sizes, with guard bytes around each destination that must keep
// their values. The expected bytes come from the fill pattern, never from
// another copy routine. Prints each failure; the exit code is their count.
#include <windows.h>

#include "memory.h"

enum { GUARD = 16, AREA = 64 + 2 * GUARD + 8 };

static const size_t COUNTS[] = {0, 1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 31, 32, 33, 63};

// The byte at `index` of a freshly filled buffer; two seeds give two
// patterns that differ at every index.
static unsigned char Pattern(size_t index, unsigned seed) {
  return static_cast<unsigned char>(index * seed + 3);
}

static void Fill(unsigned char *area, unsigned seed) {
  for (size_t i = 0; i < AREA; ++i) {
    area[i] = Pattern(i, seed);
  }
}

static void Print(const char *text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, lstrlenA(text), &written,
            NULL);
}

struct Tally {
  int Cases;
  int Failures;
};

static void Report(Tally &tally, bool passed, const char *routine,
                   int offset, int count, int detail) {
  ++tally.Cases;
  if (!passed) {
    ++tally.Failures;
    char line[128];
    wsprintfA(line, "FAIL: %s, offset %d, count %d, at %d\r\n", routine,
              offset, count, detail);
    Print(line);
  }
}

// The first index of `area` whose byte is not `expected(i)`, or -1.
template <typename Expected>
static int FirstDifference(const unsigned char *area, Expected expected) {
  for (int i = 0; i < AREA; ++i) {
    if (area[i] != expected(static_cast<size_t>(i))) {
      return i;
    }
  }
  return -1;
}

static void TestMemset(Tally &tally) {
  unsigned char area[AREA];
  for (int offset = 0; offset < 4; ++offset) {
    for (size_t count : COUNTS) {
      Fill(area, 7);
      size_t start = GUARD + static_cast<size_t>(offset);
      // Only the value's low byte is stored.
      void *result = memset(area + start, 0x1A5, count);
      int wrong = FirstDifference(area, [&](size_t i) {
        return i >= start && i < start + count ? 0xA5 : Pattern(i, 7);
      });
      Report(tally, wrong < 0 && result == area + start, "memset", offset,
             static_cast<int>(count), wrong);
    }
  }
}

static void TestMemcpy(Tally &tally) {
  unsigned char area[AREA];
  unsigned char source[AREA];
  Fill(source, 13);
  for (int offset = 0; offset < 16; ++offset) {
    size_t to = GUARD + static_cast<size_t>(offset % 4);
    size_t from = static_cast<size_t>(offset / 4);
    for (size_t count : COUNTS) {
      Fill(area, 7);
      void *result = memcpy(area + to, source + from, count);
      int wrong = FirstDifference(area, [&](size_t i) {
        return i >= to && i < to + count ? Pattern(i - to + from, 13)
                                         : Pattern(i, 7);
      });
      Report(tally, wrong < 0 && result == area + to, "memcpy", offset,
             static_cast<int>(count), wrong);
    }
  }
}

// Within one buffer, the destination before and after the source, closer
// than the count and farther: every byte ends as the source held it.
static void TestMemmove(Tally &tally) {
  static const int SHIFTS[] = {-9, -4, -3, -1, 1, 2, 4, 5, 9};
  unsigned char area[AREA];
  for (int shift : SHIFTS) {
    for (size_t count : COUNTS) {
      Fill(area, 7);
      size_t from = GUARD;
      size_t to = static_cast<size_t>(static_cast<int>(from) + shift);
      void *result = memmove(area + to, area + from, count);
      int wrong = FirstDifference(area, [&](size_t i) {
        return i >= to && i < to + count ? Pattern(i - to + from, 7)
                                         : Pattern(i, 7);
      });
      Report(tally, wrong < 0 && result == area + to, "memmove", shift,
             static_cast<int>(count), wrong);
    }
  }
}

struct CompareCase {
  unsigned char First[4];
  unsigned char Second[4];
  size_t Count;
  int Sign;  // of the result
};

static void TestMemcmp(Tally &tally) {
  static const CompareCase CASES[] = {
      {{1, 2, 3, 4}, {1, 2, 3, 4}, 4, 0},
      {{1, 2, 3, 4}, {1, 2, 4, 4}, 4, -1},
      {{1, 2, 5, 0}, {1, 2, 4, 9}, 4, 1},
      // Bytes compare as unsigned char.
      {{0x80, 0, 0, 0}, {0x7F, 0, 0, 0}, 1, 1},
      {{0x01, 0, 0, 0}, {0xFF, 0, 0, 0}, 1, -1},
      // The first difference decides, not a later one or the sum.
      {{1, 0xFF, 0, 0}, {2, 0x00, 0, 0}, 2, -1},
      // Nothing past the count is read into the result.
      {{1, 2, 3, 9}, {1, 2, 3, 0}, 3, 0},
      {{7, 0, 0, 0}, {8, 0, 0, 0}, 0, 0},
  };
  int index = 0;
  for (const CompareCase &test : CASES) {
    int result = memcmp(test.First, test.Second, test.Count);
    int sign = result < 0 ? -1 : result > 0 ? 1 : 0;
    Report(tally, sign == test.Sign, "memcmp", index++,
           static_cast<int>(test.Count), result);
  }
}

extern "C" __attribute__((force_align_arg_pointer)) void
FreestandingTestStart() {
  Tally tally = {0, 0};
  TestMemset(tally);
  TestMemcpy(tally);
  TestMemmove(tally);
  TestMemcmp(tally);
  char line[64];
  wsprintfA(line, "%d cases, %d failed\r\n", tally.Cases, tally.Failures);
  Print(line);
  ExitProcess(static_cast<UINT>(tally.Failures));
}
