// The throughput of setup.exe's SHA-256 (the same source, built with the
// same options): sha256_speed.exe FILE hashes FILE as setup.exe reads an
// installed copy back, 2048 bytes a ReadFile, and prints
//   <hex digest> <bytes> <seconds>
// timed from the open to the digest by the performance counter.
#include <windows.h>

#include <cstdio>

#include "core.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sha256_speed FILE\n");
    return 2;
  }
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, NULL,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "sha256_speed: cannot open %s\n", argv[1]);
    return 2;
  }
  Sha256 hash;
  Sha256Start(hash);
  BYTE piece[2048];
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
  std::printf(" %llu %.6f\n", total,
              static_cast<double>(end.QuadPart - start.QuadPart) /
                  static_cast<double>(frequency.QuadPart));
  return 0;
}
