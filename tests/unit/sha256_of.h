// The SHA-256 of a test's bytes, as the install record holds it: for the
// tests of both programs, which compare the record with what they wrote.
#ifndef SHA256_OF_H
#define SHA256_OF_H

#include <string>

#include "core.h"

// The 32 bytes of the SHA-256 of `bytes`.
inline std::string Sha256Of(const std::string &bytes) {
  Sha256 hash;
  Sha256Start(hash, Sha256CompressPortable);
  Sha256Add(hash, reinterpret_cast<const BYTE *>(bytes.data()), bytes.size());
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  return std::string(reinterpret_cast<const char *>(digest), sizeof digest);
}

#endif
