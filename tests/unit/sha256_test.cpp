// SHA-256 against the examples that its standard publishes, whole and given
// in pieces of every awkward size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core.h"

namespace {

std::string Hex(const BYTE *digest) {
  std::string text;
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    text += pair;
  }
  return text;
}

// The digest of `message` added `piece` bytes at a time.
std::string DigestInPieces(const std::string &message, size_t piece) {
  Sha256 hash;
  Sha256Start(hash);
  const BYTE *bytes = reinterpret_cast<const BYTE *>(message.data());
  for (size_t at = 0; at < message.size(); at += piece) {
    Sha256Add(hash, bytes + at, std::min(piece, message.size() - at));
  }
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  return Hex(digest);
}

struct Example {
  const char *label;
  std::string message;
  const char *digest;
};

class Sha256Example : public ::testing::TestWithParam<Example> {};

TEST_P(Sha256Example, GivesThePublishedDigestInAnyPieces) {
  const Example &example = GetParam();
  for (size_t piece : {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65},
                       size_t{2048}, example.message.size() + 1}) {
    EXPECT_EQ(example.digest, DigestInPieces(example.message, piece))
        << "in pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(
    PublishedExamples, Sha256Example,
    ::testing::Values(
        Example{"Empty", "",
                "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b"
                "855"},
        Example{"Abc", "abc",
                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f2001"
                "5ad"},
        Example{"TwoBlocks448Bits",
                "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db0"
                "6c1"},
        Example{"OneMillionA", std::string(1000000, 'a'),
                "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112"
                "cd0"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// Adding nothing changes nothing, wherever it falls.
TEST(Sha256, EmptyPiecesAddNothing) {
  Sha256 hash;
  Sha256Start(hash);
  const BYTE abc[] = {'a', 'b', 'c'};
  Sha256Add(hash, abc, 0);
  Sha256Add(hash, abc, 2);
  Sha256Add(hash, abc, 0);
  Sha256Add(hash, abc + 2, 1);
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            Hex(digest));
}

// The length counts past 4 GiB, which no test message reaches. Adding
// carries into the count's high half; and the padding holds the count in
// bits, whose high word takes the high half and the top three bits of the
// low one: one block folded into the same state gives three digests for a
// count of 0, of 512 MiB (2^32 bits) and of 4 GiB.
std::string DigestOfOneBlockCounted(DWORD lengthHigh, DWORD lengthLow) {
  Sha256 hash;
  Sha256Start(hash);
  const BYTE block[SHA256_BLOCK_SIZE] = {'a', 'b', 'c'};
  Sha256Add(hash, block, sizeof block);
  hash.LengthHigh = lengthHigh;
  hash.LengthLow = lengthLow;
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  return Hex(digest);
}

TEST(Sha256, LengthCountsPastFourGibibytes) {
  Sha256 hash;
  Sha256Start(hash);
  hash.LengthLow = 0xFFFFFFC0U;  // as though 4 GiB less a block were added
  const BYTE block[SHA256_BLOCK_SIZE] = {};
  Sha256Add(hash, block, sizeof block);
  EXPECT_EQ(1u, hash.LengthHigh);
  EXPECT_EQ(0u, hash.LengthLow);

  std::string nothing = DigestOfOneBlockCounted(0, 0);
  std::string halfGibibyte = DigestOfOneBlockCounted(0, 0x20000000U);
  std::string fourGibibytes = DigestOfOneBlockCounted(1, 0);
  EXPECT_NE(nothing, halfGibibyte);
  EXPECT_NE(nothing, fourGibibytes);
  EXPECT_NE(halfGibibyte, fourGibibytes);
}

}  // namespace
