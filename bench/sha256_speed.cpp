// The throughput of setup.exe's SHA-256 (the same sources, built with the
// same options): sha256_speed.exe ROUTINE FILE hashes FILE as setup.exe
// reads an installed copy back, 65536 bytes a ReadFile, with the compression
// ROUTINE: "chosen" (the one setup.exe's decision picks on this processor
// and system), "portable" or "fast" (refused with exit code 3 where the
// decision would not pick it). It prints
//   <hex digest> <bytes> <seconds> <routine run>
// timed from the open to the digest by the performance counter. With a
// third argument, "memory", it reads the first 65536 bytes of FILE (a piece,
// as the read-back's buffer holds one) and times only the hash of that piece
// added 4096 times, 256 MiB: the compression without the reads, on bytes in
// the processor's cache as a read-back's piece is. (Hashing the whole file
// from memory measures the memory instead: here it ran a third slower, as
// every 4 KiB page of it cost a walk of the page tables.)
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core.h"

static BYTE piece[65536];

// The hash of `file` as setup.exe reads a copy back; false if it cannot be
// read.
static bool HashFromFile(HANDLE file, Sha256 &hash, unsigned long long &total) {
  DWORD count;
  BOOL read;
  while ((read = ReadFile(file, piece, sizeof piece, &count, NULL)) != 0 &&
         count != 0) {
    Sha256Add(hash, piece, count);
    total += count;
  }
  return read != 0;
}

int main(int argc, char **argv) {
  bool inMemory = argc == 4 && std::strcmp(argv[3], "memory") == 0;
  if (argc != 3 && !inMemory) {
    std::fprintf(stderr,
                 "usage: sha256_speed chosen|portable|fast FILE [memory]\n");
    return 2;
  }
  Sha256Compress *chosen = ChooseSha256Compress();
  Sha256Compress *compress = chosen;
  if (std::strcmp(argv[1], "portable") == 0) {
    compress = Sha256CompressPortable;
  } else if (std::strcmp(argv[1], "fast") == 0) {
    if (chosen != Sha256CompressFast) {
      std::fprintf(stderr,
                   "sha256_speed: the decision does not pick the "
                   "fast routine here\n");
      return 3;
    }
    compress = Sha256CompressFast;
  } else if (std::strcmp(argv[1], "chosen") != 0) {
    std::fprintf(stderr, "sha256_speed: no routine %s\n", argv[1]);
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  HANDLE file = CreateFileA(argv[2], GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "sha256_speed: cannot open %s\n", argv[2]);
    return 2;
  }
  Sha256 hash;
  Sha256Start(hash, compress);
  unsigned long long total = 0;
  bool read;
  if (inMemory) {
    DWORD count = 0;
    read = ReadFile(file, piece, sizeof piece, &count, NULL) &&
           count == sizeof piece;
    QueryPerformanceCounter(&start);
    for (int i = 0; read && i < 4096; ++i) {
      Sha256Add(hash, piece, sizeof piece);
      total += sizeof piece;
    }
  } else {
    read = HashFromFile(file, hash, total);
  }
  CloseHandle(file);
  if (!read) {
    std::fprintf(stderr, "sha256_speed: cannot read %s\n", argv[2]);
    return 2;
  }
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  QueryPerformanceCounter(&end);
  for (BYTE value : digest) {
    std::printf("%02x", value);
  }
  std::printf(" %llu %.6f %s\n", total,
              static_cast<double>(end.QuadPart - start.QuadPart) /
                  static_cast<double>(frequency.QuadPart),
              compress == Sha256CompressFast ? "fast" : "portable");
  return 0;
}
