// The routines a compiler may call on its own in a program without a C
// runtime: GCC and clang both require a freestanding program to provide
// memset, memcpy, memmove and memcmp, and call them for a large initialiser,
// a structure copy or a loop they recognise. Each behaves as the C standard
// says; the image holds only those that its code calls.
#ifndef SETUP_MEMORY_H
#define SETUP_MEMORY_H

#include <stddef.h>

extern "C" {
// Sets `count` bytes at `destination` to `value` converted to unsigned char;
// returns `destination`.
void *memset(void *destination, int value, size_t count);
// Copies `count` bytes from `source` to `destination`, which must not
// overlap; returns `destination`.
void *memcpy(void *destination, const void *source, size_t count);
// Copies `count` bytes from `source` to `destination` as if through a
// buffer of its own, so the two may overlap; returns `destination`.
void *memmove(void *destination, const void *source, size_t count);
// Compares `count` bytes as unsigned char: less than, equal to or greater
// than zero as the first byte that differs is less or greater in `first`.
int memcmp(const void *first, const void *second, size_t count);
}

#endif
