// SHA-256 compression on the processor's SHA extensions: two rounds an
// instruction, the message schedule four words at a time. It uses SSE2,
// SSSE3 and SHA instructions and the XMM registers (and VZEROUPPER, where
// the system says AVX may be used), which no 386 or 486 has and which a
// system that does not save them would lose between threads; so it is the
// one routine of the program built for a later processor, and only the
// decision in sha256.cpp (Sha256CompressFor) hands it out.
//
// Written as one piece of assembly rather than with the compiler's
// intrinsics: the rounds need all eight XMM registers that 32-bit code has
// (the message in XMM0, which the round instruction reads, the state as
// ABEF and CDGH, four words of the schedule and one for the work), and the
// compiler, short of one, kept the state in memory between the rounds,
// which made the routine half as fast as the instructions allow.
#include "core.h"

// Reverses the bytes of each 32-bit word: the message is big-endian. Read
// with an unaligned load (movups), so it needs no 16-byte alignment, which
// would cost up to 12 bytes of padding in setup.exe's code block.
static const BYTE BIG_ENDIAN_WORDS[16] = {
    3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

// Uninitialised data, named into .bss as the copy stage's read buffer is.
BOOL Sha256FastClearsUpperHalves __attribute__((section(".bss")));

// The state goes in and out in the instructions' order: ABEF in one
// register (A in the highest lane) and CDGH in the other, once a call; from
// block to block it stays in those two registers, since the rounds' own
// chain of results sets the pace and every instruction put into that chain
// between two blocks (a store and a load of the state, its shuffles) costs
// a tenth of a block's time. The rounds run in a loop of four at a time,
// each turn also making the next four words of the schedule (the last four
// turns make words no round takes). The state as a block found it is kept
// in memory for the final addition. The same code assembles for the 64-bit
// host build (the sizes follow the registers).
__attribute__((target("sse2"))) void Sha256CompressFast(DWORD state[8],
                                                        const BYTE *block,
                                                        size_t count) {
  // The round constants by a negative offset from their end, counted up
  // to 0.
  const DWORD *last = SHA256_ROUND_CONSTANTS + 64;
  ptrdiff_t offset;
  BYTE savedAbef[16], savedCdgh[16];
  asm volatile(
      // The vector registers' upper halves cleared first where the
      // decision says so (see Sha256FastClearsUpperHalves in core.h).
      "cmpl $0, %[clear]\n\t"
      "je 3f\n\t"
      "vzeroupper\n"
      "3:\n\t"
      // The state: xmm1 = ABEF, xmm2 = CDGH.
      "movups (%[state]), %%xmm1\n\t"
      "movups 16(%[state]), %%xmm2\n\t"
      "pshufd $0x1b, %%xmm1, %%xmm1\n\t"
      "pshufd $0x1b, %%xmm2, %%xmm2\n\t"
      "movaps %%xmm2, %%xmm7\n\t"
      "punpckhqdq %%xmm1, %%xmm7\n\t"
      "punpcklqdq %%xmm1, %%xmm2\n\t"
      "movaps %%xmm7, %%xmm1\n"
      // A block: the state kept, and its sixteen words, big-endian, in
      // xmm3 to xmm6.
      "2:\n\t"
      "movups %%xmm1, %[savedAbef]\n\t"
      "movups %%xmm2, %[savedCdgh]\n\t"
      "movups %[mask], %%xmm0\n\t"
      "movups (%[block]), %%xmm3\n\t"
      "pshufb %%xmm0, %%xmm3\n\t"
      "movups 16(%[block]), %%xmm4\n\t"
      "pshufb %%xmm0, %%xmm4\n\t"
      "movups 32(%[block]), %%xmm5\n\t"
      "pshufb %%xmm0, %%xmm5\n\t"
      "movups 48(%[block]), %%xmm6\n\t"
      "pshufb %%xmm0, %%xmm6\n\t"
      "mov $-256, %[offset]\n"
      // Four rounds with the words in xmm3 and the next four words made
      // from xmm3 to xmm6 into xmm3; then the words move down by one.
      "1:\n\t"
      "movups (%[last],%[offset]), %%xmm0\n\t"
      "paddd %%xmm3, %%xmm0\n\t"
      "sha256rnds2 %%xmm0, %%xmm1, %%xmm2\n\t"
      "pshufd $0x0e, %%xmm0, %%xmm0\n\t"
      "sha256rnds2 %%xmm0, %%xmm2, %%xmm1\n\t"
      "sha256msg1 %%xmm4, %%xmm3\n\t"
      "movaps %%xmm6, %%xmm7\n\t"
      "palignr $4, %%xmm5, %%xmm7\n\t"
      "paddd %%xmm7, %%xmm3\n\t"
      "sha256msg2 %%xmm6, %%xmm3\n\t"
      "movaps %%xmm3, %%xmm7\n\t"
      "movaps %%xmm4, %%xmm3\n\t"
      "movaps %%xmm5, %%xmm4\n\t"
      "movaps %%xmm6, %%xmm5\n\t"
      "movaps %%xmm7, %%xmm6\n\t"
      "add $16, %[offset]\n\t"
      "jnz 1b\n\t"
      // The state plus the state as the block found it; the next block.
      "movups %[savedAbef], %%xmm0\n\t"
      "paddd %%xmm0, %%xmm1\n\t"
      "movups %[savedCdgh], %%xmm0\n\t"
      "paddd %%xmm0, %%xmm2\n\t"
      "add $64, %[block]\n\t"
      "dec %[count]\n\t"
      "jnz 2b\n\t"
      // Back in the words' order.
      "movaps %%xmm2, %%xmm7\n\t"
      "punpckhqdq %%xmm1, %%xmm7\n\t"
      "punpcklqdq %%xmm1, %%xmm2\n\t"
      "pshufd $0x1b, %%xmm7, %%xmm7\n\t"
      "pshufd $0x1b, %%xmm2, %%xmm2\n\t"
      "movups %%xmm7, (%[state])\n\t"
      "movups %%xmm2, 16(%[state])"
      : [block] "+r"(block), [count] "+r"(count), [offset] "=&r"(offset),
        [savedAbef] "=m"(savedAbef), [savedCdgh] "=m"(savedCdgh)
      : [state] "r"(state), [mask] "m"(BIG_ENDIAN_WORDS), [last] "r"(last),
        [clear] "m"(Sha256FastClearsUpperHalves)
      : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
        "xmm7");
}
