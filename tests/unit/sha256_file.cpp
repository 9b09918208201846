// sha256_file FILE PIECE: prints the SHA-256 of FILE, as the program's own
// routine computes it from the file read PIECE bytes at a time, in hex.
// The checks compare it with Python's hashlib.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sha256_file FILE PIECE\n");
    return 2;
  }
  std::FILE *file = std::fopen(argv[1], "rb");
  size_t piece = std::strtoul(argv[2], nullptr, 10);
  if (file == nullptr || piece == 0) {
    std::fprintf(stderr, "sha256_file: cannot read %s in pieces of %s\n",
                 argv[1], argv[2]);
    return 2;
  }
  std::vector<BYTE> buffer(piece);
  Sha256 hash;
  Sha256Start(hash);
  size_t count;
  while ((count = std::fread(buffer.data(), 1, piece, file)) != 0) {
    Sha256Add(hash, buffer.data(), count);
  }
  std::fclose(file);
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  for (BYTE byte : digest) {
    std::printf("%02x", byte);
  }
  std::printf("\n");
  return 0;
}
