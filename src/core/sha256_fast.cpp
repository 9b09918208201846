// SHA-256 compression on the processor's SHA extensions: two rounds an
// instruction, the message schedule four words at a time. It uses SSE2,
// SSSE3 and SHA instructions and the XMM registers, which no 386 or 486 has
// and which a system that does not save them would lose between threads;
// so it is the one routine of the program built for a later processor, and
// only the decision in sha256.cpp (Sha256CompressFor) hands it out.
//
// Written as one piece of assembly rather than with the compiler's
// intrinsics: the rounds need all eight XMM registers that 32-bit code has
// (the message in XMM0, which the round instruction reads, the state as
// ABEF and CDGH, four words of the schedule and one for the work), and the
// compiler, short of one, kept the state in memory between the rounds,
// which made the routine half as fast as the instructions allow.
#include "core.h"

// Reverses the bytes of each 32-bit word: the message is big-endian.
alignas(16) static const BYTE BIG_ENDIAN_WORDS[16] = {
    3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12};

// The state goes in and out in the instructions' order: ABEF in one
// register (A in the highest lane) and CDGH in the other. The rounds run in
// a loop of four at a time, each turn also making the next four words of
// the schedule (the last four turns make words no round takes), since the
// rounds' own chain of results sets the pace. The state as it came in is
// kept in `saved` for the final addition. The same code assembles for the
// 64-bit host build (the sizes follow the registers).
__attribute__((target("sse2"))) void Sha256CompressFast(DWORD state[8],
                                                        const BYTE *block) {
  const DWORD *constants = SHA256_ROUND_CONSTANTS;
  BYTE saved[32];
  asm volatile(
      // The state: xmm1 = ABEF, xmm2 = CDGH, and a copy of both.
      "movups (%[state]), %%xmm1\n\t"
      "movups 16(%[state]), %%xmm2\n\t"
      "pshufd $0x1b, %%xmm1, %%xmm1\n\t"
      "pshufd $0x1b, %%xmm2, %%xmm2\n\t"
      "movaps %%xmm2, %%xmm7\n\t"
      "punpckhqdq %%xmm1, %%xmm7\n\t"
      "punpcklqdq %%xmm1, %%xmm2\n\t"
      "movaps %%xmm7, %%xmm1\n\t"
      "movups %%xmm1, (%[saved])\n\t"
      "movups %%xmm2, 16(%[saved])\n\t"
      // The block's sixteen words, big-endian: xmm3 to xmm6.
      "movups (%[mask]), %%xmm0\n\t"
      "movups (%[block]), %%xmm3\n\t"
      "pshufb %%xmm0, %%xmm3\n\t"
      "movups 16(%[block]), %%xmm4\n\t"
      "pshufb %%xmm0, %%xmm4\n\t"
      "movups 32(%[block]), %%xmm5\n\t"
      "pshufb %%xmm0, %%xmm5\n\t"
      "movups 48(%[block]), %%xmm6\n\t"
      "pshufb %%xmm0, %%xmm6\n\t"
      "lea 256(%[constants]), %[block]\n"
      // Four rounds with the words in xmm3 and the next four words made
      // from xmm3 to xmm6 into xmm3; then the words move down by one.
      "1:\n\t"
      "movups (%[constants]), %%xmm0\n\t"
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
      "add $16, %[constants]\n\t"
      "cmp %[block], %[constants]\n\t"
      "jne 1b\n\t"
      // The state plus the state as it came in, back in the words' order.
      "movups (%[saved]), %%xmm0\n\t"
      "paddd %%xmm0, %%xmm1\n\t"
      "movups 16(%[saved]), %%xmm0\n\t"
      "paddd %%xmm0, %%xmm2\n\t"
      "movaps %%xmm2, %%xmm7\n\t"
      "punpckhqdq %%xmm1, %%xmm7\n\t"
      "punpcklqdq %%xmm1, %%xmm2\n\t"
      "pshufd $0x1b, %%xmm7, %%xmm7\n\t"
      "pshufd $0x1b, %%xmm2, %%xmm2\n\t"
      "movups %%xmm7, (%[state])\n\t"
      "movups %%xmm2, 16(%[state])"
      : [block] "+r"(block), [constants] "+r"(constants)
      : [state] "r"(state), [mask] "r"(BIG_ENDIAN_WORDS), [saved] "r"(saved)
      : "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
        "xmm6", "xmm7");
}
