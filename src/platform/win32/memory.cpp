// The freestanding routines that a compiler may call on its own (memory.h).
// Built with -fno-builtin (and, with GCC, without loop distribution), so
// that no compiler turns one of these loops into a call of the routine it
// is in.
#include "memory.h"

void *memset(void *destination, int value, size_t count) {
  unsigned char *bytes = static_cast<unsigned char *>(destination);
  while (count-- != 0) {
    *bytes++ = static_cast<unsigned char>(value);
  }
  return destination;
}

void *memcpy(void *destination, const void *source, size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  const unsigned char *from = static_cast<const unsigned char *>(source);
  while (count-- != 0) {
    *to++ = *from++;
  }
  return destination;
}

void *memmove(void *destination, const void *source, size_t count) {
  unsigned char *to = static_cast<unsigned char *>(destination);
  const unsigned char *from = static_cast<const unsigned char *>(source);
  if (to <= from) {
    while (count-- != 0) {
      *to++ = *from++;
    }
  } else {
    // Overlapping with the source's end: from the last byte down.
    while (count-- != 0) {
      to[count] = from[count];
    }
  }
  return destination;
}

int memcmp(const void *first, const void *second, size_t count) {
  const unsigned char *a = static_cast<const unsigned char *>(first);
  const unsigned char *b = static_cast<const unsigned char *>(second);
  for (; count != 0; --count, ++a, ++b) {
    if (*a != *b) {
      return *a - *b;
    }
  }
  return 0;
}
