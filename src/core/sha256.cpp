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

static inline DWORD RotateRight(DWORD value, int count) {
  return (value >> count) | (value << (32 - count));
}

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

static inline DWORD Choose(DWORD e, DWORD f, DWORD g) {
  return g ^ (e & (f ^ g));  // f where e has a 1, else g
}

static inline DWORD Majority(DWORD a, DWORD b, DWORD c) {
  return (a & b) | (c & (a | b));
}

static inline DWORD BigSigma0(DWORD a) {
  return RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
}

static inline DWORD BigSigma1(DWORD e) {
  return RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
}

// On the 386's own instructions.
void Sha256CompressPortable(DWORD state[8], const BYTE *block) {
  DWORD w[64];
  for (int i = 0; i < 16; ++i) {
    w[i] = BigEndianWord(block + static_cast<size_t>(4 * i));
  }
  for (int i = 16; i < 64; ++i) {
    DWORD s0 = RotateRight(w[i - 15], 7) ^ RotateRight(w[i - 15], 18) ^
               (w[i - 15] >> 3);
    DWORD s1 = RotateRight(w[i - 2], 17) ^ RotateRight(w[i - 2], 19) ^
               (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  // The rounds in a loop rather than unrolled: a quarter of the code, and
  // within a few per cent of the unrolled rounds' speed.
  DWORD a = state[0], b = state[1], c = state[2], d = state[3];
  DWORD e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    DWORD t1 =
        h + BigSigma1(e) + Choose(e, f, g) + SHA256_ROUND_CONSTANTS[i] + w[i];
    DWORD t2 = BigSigma0(a) + Majority(a, b, c);
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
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
      hash.Compress(hash.State, data);  // straight from the piece
      data += SHA256_BLOCK_SIZE;
      size -= SHA256_BLOCK_SIZE;
      continue;
    }
    hash.Block[used++] = *data++;
    --size;
    if (used == SHA256_BLOCK_SIZE) {
      hash.Compress(hash.State, hash.Block);
      used = 0;
    }
  }
}

// The message is padded with one 1 bit, zeros up to 8 bytes before a block
// boundary (into a block of its own when fewer than 9 bytes are left), then
// its length in bits, big-endian.
void Sha256Finish(Sha256 &hash, BYTE *digest) {
  DWORD bitsHigh = hash.LengthHigh << 3 | hash.LengthLow >> 29;
  DWORD bitsLow = hash.LengthLow << 3;
  BYTE length[8];
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<BYTE>(bitsHigh >> (24 - 8 * i));
    length[4 + i] = static_cast<BYTE>(bitsLow >> (24 - 8 * i));
  }
  BYTE padding = 0x80;
  do {
    Sha256Add(hash, &padding, 1);
    padding = 0;
  } while (hash.LengthLow % SHA256_BLOCK_SIZE != SHA256_BLOCK_SIZE - 8);
  Sha256Add(hash, length, sizeof length);
  for (int i = 0; i < SHA256_DIGEST_SIZE; ++i) {
    digest[i] = static_cast<BYTE>(hash.State[i / 4] >> (24 - 8 * (i % 4)));
  }
}

// CPUID bits of the instructions the fast compression uses.
static const DWORD CPUID_1_ECX_SSSE3 = 1U << 9;
static const DWORD CPUID_7_EBX_SHA = 1U << 29;

// Never inlined, not even by the link-time optimiser: the decision stays
// the one routine that names the fast compression, which the instruction
// check holds the image's code to.
__attribute__((noinline)) Sha256Compress *Sha256CompressFor(
    const ProcessorFacts &facts, bool systemSavesXmm) {
  bool processorHasThem = facts.HasCpuid && facts.HighestLeaf >= 7 &&
                          (facts.Leaf1Ecx & CPUID_1_ECX_SSSE3) != 0 &&
                          (facts.Leaf7Ebx & CPUID_7_EBX_SHA) != 0;
  return processorHasThem && systemSavesXmm ? Sha256CompressFast
                                            : Sha256CompressPortable;
}

typedef BOOL(WINAPI *IsProcessorFeaturePresentCall)(DWORD feature);
// With the other names looked up at run time (see dll_search.cpp).
static const char IS_PROCESSOR_FEATURE_PRESENT[]
    __attribute__((section(".lookup"))) = "IsProcessorFeaturePresent";

// The system's own word that it saves the XMM registers: KERNEL32's
// IsProcessorFeaturePresent, looked up by name (Windows 95 and NT 3.x lack
// it), reports SSE2 only where the system has enabled the state that holds
// those registers, and knows to ask for it from Windows XP on; any system
// that lacks the call, or does not know the question, gives no word.
static bool SystemSavesXmmRegisters() {
  FARPROC found = FindKernelCall(IS_PROCESSOR_FEATURE_PRESENT);
  return found != NULL && reinterpret_cast<IsProcessorFeaturePresentCall>(
                              reinterpret_cast<void (*)()>(found))(
                              PF_XMMI64_INSTRUCTIONS_AVAILABLE) != FALSE;
}

Sha256Compress *ChooseSha256Compress() {
  ProcessorFacts facts;
  ReadProcessorFacts(facts);
  return Sha256CompressFor(facts, SystemSavesXmmRegisters());
}
