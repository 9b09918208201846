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
// program's own decision finds (on the host, the real processor), and the
// fast one clearing the vector registers' upper halves first only where the
// processor and the host system have AVX too.
struct Routine {
  const char *label;
  Sha256Compress *compress;
  BOOL clearsUpperHalves;
};
const Routine ROUTINES[] = {
    {"Portable", Sha256CompressPortable, FALSE},
    {"Fast", Sha256CompressFast, FALSE},
    {"FastClearingUpperHalves", Sha256CompressFast, TRUE}};

// Sets the fast routine's word on the upper halves as the routine asks.
bool Runnable(const Routine &routine) {
  sim::Reset();
  bool runnable =
      routine.compress != Sha256CompressFast ||
      (ChooseSha256Compress() == Sha256CompressFast &&
       (!routine.clearsUpperHalves || __builtin_cpu_supports("avx")));
  Sha256FastClearsUpperHalves = routine.clearsUpperHalves;
  return runnable;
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
    GTEST_SKIP() << "this processor or system does not allow the routine "
                 << routine.label;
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

// The matching finish tells a message's own digest from every digest with
// one byte of it changed, first, last or in between, and from one that
// differs in a single bit; the finish that writes the digest agrees.
std::vector<BYTE> Bytes(const char *hex) {
  std::vector<BYTE> bytes;
  for (size_t i = 0; hex[i] != '\0'; i += 2) {
    bytes.push_back(static_cast<BYTE>(std::stoi(std::string(hex + i, 2),
                                                nullptr, 16)));
  }
  return bytes;
}

bool FinishMatches(const std::string &message,
                   const std::vector<BYTE> &digest) {
  Sha256 hash;
  Sha256Start(hash, Sha256CompressPortable);
  Sha256Add(hash, reinterpret_cast<const BYTE *>(message.data()),
            message.size());
  return Sha256FinishMatches(hash, digest.data());
}

class Sha256Matching : public ::testing::TestWithParam<Example> {};

TEST_P(Sha256Matching, MatchesOnlyTheMessagesOwnDigest) {
  const Example &example = GetParam();
  std::vector<BYTE> digest = Bytes(example.digest);
  ASSERT_EQ(size_t{SHA256_DIGEST_SIZE}, digest.size());
  EXPECT_TRUE(FinishMatches(example.message, digest));
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    for (BYTE flip : {BYTE{0x01}, BYTE{0x80}, BYTE{0xFF}}) {
      std::vector<BYTE> other = digest;
      other[i] = static_cast<BYTE>(other[i] ^ flip);
      EXPECT_FALSE(FinishMatches(example.message, other))
          << "byte " << i << " ^ " << int{flip};
    }
  }
}

INSTANTIATE_TEST_SUITE_P(PublishedExamples, Sha256Matching,
                         ::testing::ValuesIn(EXAMPLES),
                         [](const auto &caseInfo) {
                           return std::string(caseInfo.param.label);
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
    Sha256CompressPortable(portable, block, 1);
    Sha256CompressFast(fast, block, 1);
    ASSERT_EQ(std::vector<DWORD>(portable, portable + 8),
              std::vector<DWORD>(fast, fast + 8))
        << "block " << round;
  }
}

// A run of blocks in one call folds each block into the state that the one
// before it left, as that many calls of one block do: with each routine,
// for runs of one to a few blocks and a long one, from a random state.
struct BlockRun {
  const char *label;
  size_t count;
};

class Sha256BlockRun
    : public ::testing::TestWithParam<std::tuple<Routine, BlockRun>> {};

TEST_P(Sha256BlockRun, FoldsEachBlockIntoTheStateBeforeIt) {
  const Routine &routine = std::get<0>(GetParam());
  const size_t count = std::get<1>(GetParam()).count;
  if (!Runnable(routine)) {
    GTEST_SKIP() << "this processor or system does not allow the routine "
                 << routine.label;
  }
  std::mt19937 random(static_cast<unsigned>(35 + count));
  DWORD inOneCall[8];
  DWORD blockByBlock[8];
  for (int i = 0; i < 8; ++i) {
    inOneCall[i] = blockByBlock[i] = random();
  }
  // One byte beyond the run, which no routine may read into the state.
  std::vector<BYTE> blocks(count * SHA256_BLOCK_SIZE + 1);
  for (BYTE &byte : blocks) {
    byte = static_cast<BYTE>(random());
  }
  routine.compress(inOneCall, blocks.data(), count);
  for (size_t i = 0; i < count; ++i) {
    Sha256CompressPortable(blockByBlock, blocks.data() + i * SHA256_BLOCK_SIZE,
                           1);
  }
  EXPECT_EQ(std::vector<DWORD>(blockByBlock, blockByBlock + 8),
            std::vector<DWORD>(inOneCall, inOneCall + 8));
}

const BlockRun BLOCK_RUNS[] = {
    {"One", 1},  {"Two", 2},        {"Three", 3},
    {"Four", 4}, {"Seventeen", 17}, {"OnePieceOfTheReadBack", 1024}};

INSTANTIATE_TEST_SUITE_P(Runs, Sha256BlockRun,
                         ::testing::Combine(::testing::ValuesIn(ROUTINES),
                                            ::testing::ValuesIn(BLOCK_RUNS)),
                         [](const auto &caseInfo) {
                           return std::string(
                                      std::get<0>(caseInfo.param).label) +
                                  std::get<1>(caseInfo.param).label;
                         });

// The fast routine clears the vector registers' upper halves (an AVX
// instruction, which a processor without AVX refuses) only where the
// decision says so: an upper half set to ones before a call is still ones
// after it where the routine was told not to clear it, and zeros where it
// was. The routine's own SSE instructions leave upper halves as they are.
// Only on a host with the fast routine and AVX.
__attribute__((target("avx"))) bool UpperHalfSurvives(BOOL clears) {
  Sha256FastClearsUpperHalves = clears;
  DWORD state[8] = {};
  const BYTE block[SHA256_BLOCK_SIZE] = {};
  asm volatile("vcmpps $15, %%ymm7, %%ymm7, %%ymm7" ::: "xmm7");
  Sha256CompressFast(state, block, 1);
  DWORD upper;
  asm volatile(
      "vextractf128 $1, %%ymm7, %%xmm7\n\t"
      "movd %%xmm7, %0"
      : "=r"(upper)
      :
      : "xmm7");
  return upper == 0xFFFFFFFFU;
}

struct UpperHalves {
  const char *label;
  BOOL clears;
  bool survives;
};

class Sha256UpperHalves : public ::testing::TestWithParam<UpperHalves> {};

TEST_P(Sha256UpperHalves, ClearedOnlyWhereTheDecisionSaysSo) {
  if (!Runnable(ROUTINES[1]) || !__builtin_cpu_supports("avx")) {
    GTEST_SKIP() << "this processor or system does not allow the fast "
                    "routine, or has no AVX";
  }
  EXPECT_EQ(GetParam().survives, UpperHalfSurvives(GetParam().clears));
}

INSTANTIATE_TEST_SUITE_P(
    Words, Sha256UpperHalves,
    ::testing::Values(UpperHalves{"KeptWithoutTheWord", FALSE, true},
                      UpperHalves{"ClearedWithTheWord", TRUE, false}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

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
// them, and the count of blocks of each call.
std::vector<std::string> foldedBlocks;
std::vector<size_t> foldedRuns;
void RecordBlocks(DWORD[8], const BYTE *blocks, size_t count) {
  foldedRuns.push_back(count);
  for (size_t i = 0; i < count; ++i) {
    foldedBlocks.push_back(
        Hex(blocks + i * SHA256_BLOCK_SIZE, SHA256_BLOCK_SIZE));
  }
}

// A piece's whole blocks go to the routine in one call, read where they lie
// in the piece; a block that a piece only finishes is folded from the
// hash's own copy first, by itself. Each case adds `lead` bytes, then one
// piece of `size` bytes: the calls' counts of blocks, and for each call
// whether it read from the piece (at which offset) or from the copy (-1).
struct PieceCase {
  const char *label;
  size_t lead;
  size_t size;
  std::vector<size_t> runs;
  std::vector<long> offsets;
};

const BYTE *pieceStart;
std::vector<long> foldedOffsets;
void RecordWhere(DWORD state[8], const BYTE *blocks, size_t count) {
  long offset = blocks - pieceStart;
  foldedOffsets.push_back(offset >= 0 && offset < 4096 ? offset : -1);
  RecordBlocks(state, blocks, count);
}

class Sha256Pieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Sha256Pieces, WholeBlocksGoInOneCallFromThePiece) {
  const PieceCase &piece = GetParam();
  std::vector<BYTE> bytes(piece.lead + piece.size);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<BYTE>(i * 7 + 1);
  }
  Sha256 hash;
  Sha256Start(hash, RecordWhere);
  Sha256Add(hash, bytes.data(), piece.lead);
  foldedBlocks.clear();
  foldedRuns.clear();
  foldedOffsets.clear();
  pieceStart = bytes.data() + piece.lead;
  Sha256Add(hash, pieceStart, piece.size);
  EXPECT_EQ(piece.runs, foldedRuns);
  EXPECT_EQ(piece.offsets, foldedOffsets);
  // The blocks folded are the message's, in order, whichever way each came.
  size_t first = piece.lead / SHA256_BLOCK_SIZE * SHA256_BLOCK_SIZE;
  ASSERT_EQ((piece.lead + piece.size) / SHA256_BLOCK_SIZE -
                piece.lead / SHA256_BLOCK_SIZE,
            foldedBlocks.size());
  for (size_t i = 0; i < foldedBlocks.size(); ++i) {
    EXPECT_EQ(
        Hex(bytes.data() + first + i * SHA256_BLOCK_SIZE, SHA256_BLOCK_SIZE),
        foldedBlocks[i])
        << "block " << i;
  }
  EXPECT_EQ(piece.lead + piece.size, hash.LengthLow);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, Sha256Pieces,
    ::testing::Values(PieceCase{"LessThanABlock", 0, 63, {}, {}},
                      PieceCase{"OneBlock", 0, 64, {1}, {0}},
                      PieceCase{
                          "ManyBlocksAndSomeOver", 0, 64 * 40 + 5, {40}, {0}},
                      PieceCase{"FinishesABlockOnly", 10, 54, {1}, {-1}},
                      PieceCase{"FinishesABlockThenWholeOnes",
                                10,
                                54 + 64 * 3 + 1,
                                {1, 3},
                                {-1, 54}},
                      PieceCase{"AfterWholeBlocks", 128, 64 * 2, {2}, {0}}),
    [](const auto &caseInfo) { return std::string(caseInfo.param.label); });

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
  Sha256Start(hash, RecordBlocks);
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
