// SHA-256, as FIPS 180-4 defines it: the digest by which the program knows
// that an installed file is the one its build carried. The message's pieces,
// its padding and the portable compression are here, and the decision which
// compression a run uses; the fast one is in sha256_fast.cpp.
#include "core.h"

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
const DWORD SHA256_ROUND_CONSTANTS[64] = {
    0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1,
    0x923F82A4, 0xAB1C5ED5, 0xD807AA98, 0x12835B01, 0x243185BE, 0x550C7DC3,
    0x72BE5D74, 0x80DEB1FE, 0x9BDC06A7, 0xC19BF174, 0xE49B69C1, 0xEFBE4786,
    0x0FC19DC6, 0x240CA1CC, 0x2DE92C6F, 0x4A7484AA, 0x5CB0A9DC, 0x76F988DA,
    0x983E5152, 0xA831C66D, 0xB00327C8, 0xBF597FC7, 0xC6E00BF3, 0xD5A79147,
    0x06CA6351, 0x14292967, 0x27B70A85, 0x2E1B2138, 0x4D2C6DFC, 0x53380D13,
    0x650A7354, 0x766A0ABB, 0x81C2C92E, 0x92722C85, 0xA2BFE8A1, 0xA81A664B,
    0xC24B8B70, 0xC76C51A3, 0xD192E819, 0xD6990624, 0xF40E3585, 0x106AA070,
    0x19A4C116, 0x1E376C08, 0x2748774C, 0x34B0BCB5, 0x391C0CB3, 0x4ED8AA4A,
    0x5B9CCA4F, 0x682E6FF3, 0x748F82EE, 0x78A5636F, 0x84C87814, 0x8CC70208,
    0x90BEFFFA, 0xA4506CEB, 0xBEF9A3F7, 0xC67178F2};

// The first 32 bits of the fractional parts of the square roots of the
// first 8 primes.
static const DWORD INITIAL_STATE[8] = {0x6A09E667, 0xBB67AE85, 0x3C6EF372,
                                       0xA54FF53A, 0x510E527F, 0x9B05688C,
                                       0x1F83D9AB, 0x5BE0CD19};

// The last byte passes through an empty asm statement, which no compiler
// sees into: clang would otherwise read the four bytes as one word and swap
// its bytes with BSWAP, which the 386 lacks.
static inline DWORD BigEndianWord(const BYTE *bytes) {
  DWORD last = bytes[3];
  __asm__("" : "+r"(last));
  return static_cast<DWORD>(bytes[0]) << 24 |
         static_cast<DWORD>(bytes[1]) << 16 |
         static_cast<DWORD>(bytes[2]) << 8 | last;
}

// The rounds' functions, in the assembly below, where ror is a rotation to
// the right and shr a shift:
//   Choose(e, f, g) = g ^ (e & (f ^ g))  (f where e has a 1, else g)
//   Majority(a, b, c) = (a & b) | (c & (a | b))
//   BigSigma0(a) = ror(a, 2) ^ ror(a, 13) ^ ror(a, 22)
//   BigSigma1(e) = ror(e, 6) ^ ror(e, 11) ^ ror(e, 25)
//   SmallSigma0(w) = ror(w, 7) ^ ror(w, 18) ^ shr(w, 3)
//                  = ror(w ^ ror(w, 11), 7) ^ shr(w, 3)
//   SmallSigma1(w) = ror(w, 17) ^ ror(w, 19) ^ shr(w, 10)
//                  = ror(w ^ ror(w, 2), 17) ^ shr(w, 10)

// The rounds' records, one a round: the round's word of the message
// schedule, its round constant, and the a- and e-words. Round i reads d, c
// and b from the a-words of records i to i + 2 and h, g and f from their
// e-words, and writes a and e as they came into the round to the a- and
// e-words of record i + 3: so no round moves the six values that only go
// down a place. Each of the first 48 rounds also makes the schedule's word
// 16 places on, beside the round's own chain, which sets the pace.
static const size_t RECORD = 4, A_WORD = 1, E_WORD = 2, CONSTANT_WORD = 3,
                    ROUND_RECORDS = 64 + 3;

// On the 386's own instructions, block after block. The rounds are one
// piece of assembly: with the 386's seven registers, the compiler kept
// values of the rounds' chains in memory, where each round waited for
// their store and load, and made the schedule's words in a loop of their
// own, whose chain through memory took as long as the rounds.
void Sha256CompressPortable(DWORD state[8], const BYTE *block, size_t count) {
  DWORD records[RECORD * ROUND_RECORDS];
  for (size_t i = 0; i < 64; ++i) {
    records[RECORD * i + CONSTANT_WORD] = SHA256_ROUND_CONSTANTS[i];
  }
  do {
    for (size_t i = 0; i < 16; ++i) {
      records[RECORD * i] = BigEndianWord(block + 4 * i);
    }
    for (size_t i = 0; i < 3; ++i) {  // d, c, b and h, g, f
      records[RECORD * i + A_WORD] = state[3 - i];
      records[RECORD * i + E_WORD] = state[7 - i];
    }
    DWORD a = state[0], e = state[4];
    DWORD *record = records;
    DWORD *end = records + RECORD * 64;
    DWORD *scheduled = records + RECORD * 48;
    DWORD t1, work, other;
    asm volatile(
        "1:\n\t"
        "cmp %[scheduled], %[r]\n\t"
        "jae 2f\n\t"
        // Word i + 16 = w[i] + SmallSigma0(w[i + 1]) + w[i + 9]
        //               + SmallSigma1(w[i + 14]), the last added last:
        // word i + 14 was made only two rounds before.
        "mov 16(%[r]), %[t1]\n\t"
        "mov %[t1], %[other]\n\t"
        "ror $11, %[other]\n\t"
        "xor %[t1], %[other]\n\t"
        "ror $7, %[other]\n\t"
        "shr $3, %[t1]\n\t"
        "xor %[t1], %[other]\n\t"
        "add (%[r]), %[other]\n\t"
        "add 144(%[r]), %[other]\n\t"
        "mov 224(%[r]), %[t1]\n\t"
        "mov %[t1], %[work]\n\t"
        "ror $2, %[work]\n\t"
        "xor %[t1], %[work]\n\t"
        "ror $17, %[work]\n\t"
        "shr $10, %[t1]\n\t"
        "xor %[t1], %[work]\n\t"
        "add %[other], %[work]\n\t"
        "mov %[work], 256(%[r])\n"
        "2:\n\t"
        // t1 = h + k + w + Choose(e, f, g) + BigSigma1(e)
        "mov (%[r]), %[t1]\n\t"
        "add 8(%[r]), %[t1]\n\t"
        "add 12(%[r]), %[t1]\n\t"
        "mov 40(%[r]), %[work]\n\t"
        "xor 24(%[r]), %[work]\n\t"
        "and %[e], %[work]\n\t"
        "xor 24(%[r]), %[work]\n\t"
        "add %[work], %[t1]\n\t"
        "mov %[e], %[work]\n\t"
        "ror $6, %[work]\n\t"
        "mov %[e], %[other]\n\t"
        "ror $11, %[other]\n\t"
        "xor %[other], %[work]\n\t"
        "ror $14, %[other]\n\t"
        "xor %[other], %[work]\n\t"
        "add %[work], %[t1]\n\t"
        // e goes down a place; the new e = d + t1.
        "mov %[e], 56(%[r])\n\t"
        "mov 4(%[r]), %[e]\n\t"
        "add %[t1], %[e]\n\t"
        // The new a = t1 + BigSigma0(a) + Majority(a, b, c).
        "mov %[a], %[work]\n\t"
        "ror $2, %[work]\n\t"
        "mov %[a], %[other]\n\t"
        "ror $13, %[other]\n\t"
        "xor %[other], %[work]\n\t"
        "ror $9, %[other]\n\t"
        "xor %[other], %[work]\n\t"
        "add %[work], %[t1]\n\t"
        "mov 36(%[r]), %[work]\n\t"
        "mov %[work], %[other]\n\t"
        "and %[a], %[work]\n\t"
        "or %[a], %[other]\n\t"
        "and 20(%[r]), %[other]\n\t"
        "or %[other], %[work]\n\t"
        "mov %[a], 52(%[r])\n\t"
        "mov %[work], %[a]\n\t"
        "add %[t1], %[a]\n\t"
        "add $16, %[r]\n\t"
        "cmp %[end], %[r]\n\t"
        "jne 1b"
        : [r] "+r"(record), [a] "+r"(a), [e] "+r"(e), [t1] "=&r"(t1),
          [work] "=&r"(work), [other] "=&r"(other)
        : [end] "m"(end), [scheduled] "m"(scheduled)
        : "cc", "memory");
    state[0] += a;
    state[4] += e;
    for (size_t i = 0; i < 3; ++i) {  // b, c, d and f, g, h
      state[1 + i] += records[RECORD * (66 - i) + A_WORD];
      state[5 + i] += records[RECORD * (66 - i) + E_WORD];
    }
    block += SHA256_BLOCK_SIZE;
  } while (--count != 0);
}

void Sha256Start(Sha256 &hash, Sha256Compress *compress) {
  hash.Compress = compress;
  // Copied from the table rather than unrolled into eight stores of
  // constants: 44 bytes less.
#pragma GCC unroll 1
  for (int i = 0; i < 8; ++i) {
    hash.State[i] = INITIAL_STATE[i];
  }
  hash.LengthLow = 0;
  hash.LengthHigh = 0;
}

void Sha256Add(Sha256 &hash, const BYTE *data, size_t size) {
  size_t used = hash.LengthLow % SHA256_BLOCK_SIZE;
  DWORD low = hash.LengthLow + static_cast<DWORD>(size);
  hash.LengthHigh += low < hash.LengthLow;  // the carry
  hash.LengthLow = low;
  while (size != 0) {
    if (used == 0 && size >= SHA256_BLOCK_SIZE) {
      // Every whole block straight from the piece, in one call: the fast
      // routine keeps the state in its registers from block to block.
      size_t whole = size / SHA256_BLOCK_SIZE;
      hash.Compress(hash.State, data, whole);
      data += whole * SHA256_BLOCK_SIZE;
      size %= SHA256_BLOCK_SIZE;
      continue;
    }
    hash.Block[used++] = *data++;
    --size;
    if (used == SHA256_BLOCK_SIZE) {
      hash.Compress(hash.State, hash.Block, 1);
      used = 0;
    }
  }
}

// The message is padded with one 1 bit, zeros up to 8 bytes before a block
// boundary (into a block of its own when fewer than 9 bytes are left), then
// its length in bits, big-endian, which the padding's last block takes in
// its last 8 bytes.
void Sha256Finish(Sha256 &hash, BYTE *digest) {
  DWORD bitsHigh = hash.LengthHigh << 3 | hash.LengthLow >> 29;
  DWORD bitsLow = hash.LengthLow << 3;
  BYTE padding = 0x80;
  do {
    Sha256Add(hash, &padding, 1);
    padding = 0;
  } while (hash.LengthLow % SHA256_BLOCK_SIZE != SHA256_BLOCK_SIZE - 8);
  for (int i = 0; i < 4; ++i) {
    hash.Block[56 + i] = static_cast<BYTE>(bitsHigh >> (24 - 8 * i));
    hash.Block[60 + i] = static_cast<BYTE>(bitsLow >> (24 - 8 * i));
  }
  hash.Compress(hash.State, hash.Block, 1);
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    digest[i] = static_cast<BYTE>(hash.State[i / 4] >> (24 - 8 * (i % 4)));
  }
}

// The same finish, told the digest to expect: the state's bytes are
// compared with it as they are taken out. The digest the finish writes is
// never read, and the link-time optimiser drops its stores.
bool Sha256FinishMatches(Sha256 &hash, const BYTE *digest) {
  BYTE unread[SHA256_DIGEST_SIZE];
  Sha256Finish(hash, unread);
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    if (static_cast<BYTE>(hash.State[i / 4] >> (24 - 8 * (i % 4))) !=
        digest[i]) {
      return false;
    }
  }
  return true;
}

// CPUID bits of the instructions the fast compression uses.
static const DWORD CPUID_1_ECX_SSSE3 = 1U << 9;
static const DWORD CPUID_7_EBX_SHA = 1U << 29;

// Never inlined, not even by the link-time optimiser: the decision stays
// the one routine that names the fast compression, which the instruction
// check holds the image's code to.
__attribute__((noinline)) Sha256Compress *Sha256CompressFor(
    const ProcessorFacts &facts, BOOL systemSavesXmm) {
  bool processorHasThem = facts.HasCpuid && facts.HighestLeaf >= 7 &&
                          (facts.Leaf1Ecx & CPUID_1_ECX_SSSE3) != 0 &&
                          (facts.Leaf7Ebx & CPUID_7_EBX_SHA) != 0;
  return processorHasThem && systemSavesXmm != FALSE ? Sha256CompressFast
                                                     : Sha256CompressPortable;
}

typedef BOOL(WINAPI *IsProcessorFeaturePresentCall)(DWORD feature);
// With the other names looked up at run time (see dll_search.cpp).
static const char IS_PROCESSOR_FEATURE_PRESENT[]
    __attribute__((section(".lookup"))) = "IsProcessorFeaturePresent";

// The system's own word that it saves the registers of `feature`:
// KERNEL32's IsProcessorFeaturePresent, looked up by name (Windows 95 and
// NT 3.x lack it), reports SSE2 only where the system has enabled the state
// that holds the XMM registers, and knows to ask for it from Windows XP on;
// AVX likewise for the YMM registers, from Windows 7 SP1 on. Any system
// that lacks the call, or does not know the question, gives no word.
static BOOL SystemSays(DWORD feature) {
  FARPROC found = FindKernelCall(IS_PROCESSOR_FEATURE_PRESENT);
  return found == NULL ? FALSE
                       : reinterpret_cast<IsProcessorFeaturePresentCall>(
                             reinterpret_cast<void (*)()>(found))(feature);
}

Sha256Compress *ChooseSha256Compress() {
  ProcessorFacts facts;
  ReadProcessorFacts(facts);
  Sha256Compress *chosen =
      Sha256CompressFor(facts, SystemSays(PF_XMMI64_INSTRUCTIONS_AVAILABLE));
  Sha256FastClearsUpperHalves = SystemSays(PF_AVX_INSTRUCTIONS_AVAILABLE);
  return chosen;
}
