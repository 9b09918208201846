// The throughput of setup.exe's SHA-256 (the same sources, built with the
// same options): sha256_speed.exe ROUTINE FILE hashes FILE as setup.exe
// reads an installed copy back, 65536 bytes a ReadFile, with the compression
// ROUTINE: "chosen" (the one setup.exe's decision picks on this processor
// and system), "portable" or "fast" (refused with exit code 3 where the
// decision would not pick it). It prints
//   <hex digest> <bytes> <seconds> <routine run>
// timed from the open to the digest by the performance counter.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "core.h"

static BYTE piece[65536];

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sha256_speed chosen|portable|fast FILE\n");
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
  DWORD count;
  unsigned long long total = 0;
  while (ReadFile(file, piece, sizeof piece, &count, NULL) && count != 0) {
    Sha256Add(hash, piece, count);
    total += count;
  }
  CloseHandle(file);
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
