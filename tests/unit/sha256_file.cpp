// sha256_file ROUTINE FILE PIECE...: prints the SHA-256 of FILE, as the
// program's own hash computes it from the file read PIECE bytes at a time,
// in hex, one line for each PIECE, with the compression ROUTINE:
// "portable", or "fast", which exits with 77 where this machine's processor
// and system do not allow it. The checks compare it with Python's hashlib.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core.h"

// The digest of `file` read `piece` bytes at a time, printed in hex.
static void PrintDigest(std::FILE *file, Sha256Compress *compress,
                        size_t piece) {
  std::vector<BYTE> buffer(piece);
  Sha256 hash;
  Sha256Start(hash, compress);
  size_t count;
  while ((count = std::fread(buffer.data(), 1, piece, file)) != 0) {
    Sha256Add(hash, buffer.data(), count);
  }
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  for (BYTE byte : digest) {
    std::printf("%02x", byte);
  }
  std::printf("\n");
}

int main(int argc, char **argv) {
  if (argc < 4 || (std::strcmp(argv[1], "portable") != 0 &&
                   std::strcmp(argv[1], "fast") != 0)) {
    std::fprintf(stderr, "usage: sha256_file portable|fast FILE PIECE...\n");
    return 2;
  }
  Sha256Compress *compress = Sha256CompressPortable;
  if (std::strcmp(argv[1], "fast") == 0) {
    if (ChooseSha256Compress() != Sha256CompressFast) {
      std::fprintf(stderr,
                   "sha256_file: this processor has no SHA "
                   "extensions, or the system does not allow them\n");
      return 77;
    }
    compress = Sha256CompressFast;
  }
  std::FILE *file = std::fopen(argv[2], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "sha256_file: cannot read %s\n", argv[2]);
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    size_t piece = std::strtoul(argv[i], nullptr, 10);
    if (piece == 0) {
      std::fprintf(stderr, "sha256_file: no pieces of %s bytes\n", argv[i]);
      return 2;
    }
    std::rewind(file);
    PrintDigest(file, compress, piece);
  }
  std::fclose(file);
  return 0;
}
