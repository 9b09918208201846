// SHA-256 against the examples that its standard publishes, whole and given
// in pieces of every awkward size, with each compression routine; the two
// routines against each other, block by block; and the padding's length in
// bits at the counts where it first needs each of its words.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "core.h"
#include "sim.h"

namespace {

std::string Hex(const BYTE *bytes, size_t size = SHA256_DIGEST_SIZE) {
  std::string text;
  for (size_t i = 0; i < size; ++i) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

// A compression routine the tests run: the portable one everywhere, the
// fast one only where this machine's processor and system allow it, as the
// program's own decision finds (on the host, the real processor).
struct Routine {
  const char *label;
  Sha256Compress *compress;
};
const Routine ROUTINES[] = {{"Portable", Sha256CompressPortable},
                            {"Fast", Sha256CompressFast}};

bool Runnable(const Routine &routine) {
  sim::Reset();
  return routine.compress != Sha256CompressFast ||
         ChooseSha256Compress() == Sha256CompressFast;
}

// The digest of `message` added `piece` bytes at a time.
std::string DigestInPieces(Sha256Compress *compress, const std::string &message,
                           size_t piece) {
  Sha256 hash;
  Sha256Start(hash, compress);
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

const Example EXAMPLES[] = {
    {"Empty", "",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks448Bits",
     "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"OneMillionA", std::string(1000000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}};

class Sha256Example
    : public ::testing::TestWithParam<std::tuple<Routine, Example>> {};

TEST_P(Sha256Example, GivesThePublishedDigestInAnyPieces) {
  const Routine &routine = std::get<0>(GetParam());
  const Example &example = std::get<1>(GetParam());
  if (!Runnable(routine)) {
    GTEST_SKIP() << "this processor or system does not allow the fast "
                    "routine";
  }
  for (size_t piece :
       {size_t{1}, size_t{3}, size_t{63}, size_t{64}, size_t{65}, size_t{2048},
        size_t{65536}, example.message.size() + 1}) {
    EXPECT_EQ(example.digest,
              DigestInPieces(routine.compress, example.message, piece))
        << "in pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(PublishedExamples, Sha256Example,
                         ::testing::Combine(::testing::ValuesIn(ROUTINES),
                                            ::testing::ValuesIn(EXAMPLES)),
                         [](const auto &caseInfo) {
                           return std::string(
                                      std::get<0>(caseInfo.param).label) +
                                  std::get<1>(caseInfo.param).label;
                         });

// Both routines fold the same block into the same state into the same new
// state: random states and blocks, and the all-ones block that sets every
// carry.
TEST(Sha256Routines, FoldEveryBlockIntoTheSameState) {
  if (!Runnable(ROUTINES[1])) {
    GTEST_SKIP() << "this processor or system does not allow the fast "
                    "routine";
  }
  std::mt19937 random(20);
  for (int round = 0; round < 2000; ++round) {
    DWORD portable[8];
    DWORD fast[8];
    BYTE block[SHA256_BLOCK_SIZE];
    for (int i = 0; i < 8; ++i) {
      portable[i] = fast[i] = round == 0 ? 0xFFFFFFFFU : random();
    }
    for (BYTE &byte : block) {
      byte = round == 0 ? 0xFF : static_cast<BYTE>(random());
    }
    Sha256CompressPortable(portable, block);
    Sha256CompressFast(fast, block);
    ASSERT_EQ(std::vector<DWORD>(portable, portable + 8),
              std::vector<DWORD>(fast, fast + 8))
        << "block " << round;
  }
}

// Adding nothing changes nothing, wherever it falls.
TEST(Sha256, EmptyPiecesAddNothing) {
  Sha256 hash;
  Sha256Start(hash, Sha256CompressPortable);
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

// The blocks a hash folds in, as a routine that only records them sees
// them.
std::vector<std::string> foldedBlocks;
void RecordBlock(DWORD[8], const BYTE *block) {
  foldedBlocks.push_back(Hex(block, SHA256_BLOCK_SIZE));
}

// The padding's last eight bytes are the message's length in bits,
// big-endian. A message of 2^28 bytes is the first whose count in bits sets
// bit 31, one of 2^29 bytes the first that needs the high word, and past
// 4 GiB the high half of the byte count takes its part: fed as counts of
// whole blocks already added, so the padding is one block of its own.
struct CountedLength {
  const char *label;
  DWORD lengthHigh;
  DWORD lengthLow;
  const char *bits;  // the last 8 bytes of the padding
};

class Sha256Length : public ::testing::TestWithParam<CountedLength> {};

TEST_P(Sha256Length, PaddingEndsWithTheLengthInBits) {
  const CountedLength &length = GetParam();
  Sha256 hash;
  Sha256Start(hash, RecordBlock);
  hash.LengthHigh = length.lengthHigh;
  hash.LengthLow = length.lengthLow;
  foldedBlocks.clear();
  BYTE digest[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, digest);
  ASSERT_EQ(1u, foldedBlocks.size());
  EXPECT_EQ("80" + std::string(2 * 55, '0') + length.bits, foldedBlocks[0]);
}

INSTANTIATE_TEST_SUITE_P(
    BitCounts, Sha256Length,
    ::testing::Values(
        CountedLength{"OneBlock", 0, 64, "0000000000000200"},
        CountedLength{"JustUnder256MiB", 0, 0x0FFFFFC0U, "000000007ffffe00"},
        CountedLength{"Exactly256MiB", 0, 0x10000000U, "0000000080000000"},
        CountedLength{"JustUnder512MiB", 0, 0x1FFFFFC0U, "00000000fffffe00"},
        CountedLength{"Exactly512MiB", 0, 0x20000000U, "0000000100000000"},
        CountedLength{"ThreeAndAHalfGiB", 0, 0xE0000000U, "0000000700000000"},
        CountedLength{"FourGiB", 1, 0, "0000000800000000"},
        CountedLength{"FourGiBAnd256MiB", 1, 0x10000000U, "0000000880000000"}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

// The byte count carries into its high half past 4 GiB, which no test
// message reaches.
TEST(Sha256, LengthCountsPastFourGibibytes) {
  Sha256 hash;
  Sha256Start(hash, Sha256CompressPortable);
  hash.LengthLow = 0xFFFFFFC0U;  // as though 4 GiB less a block were added
  const BYTE block[SHA256_BLOCK_SIZE] = {};
  Sha256Add(hash, block, sizeof block);
  EXPECT_EQ(1u, hash.LengthHigh);
  EXPECT_EQ(0u, hash.LengthLow);
}

}  // namespace
