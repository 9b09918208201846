// SHA-256 compression on the processor's SHA extensions: two rounds an
// instruction, the message schedule four words at a time. It uses SSE2,
// SSSE3 and SHA instructions and the XMM registers, which no 386 or 486 has
// and which a system that does not save them would lose between threads;
// so it is the one routine of the program built for a later processor, and
// only the decision in sha256.cpp (Sha256CompressFor) hands it out.
#include <immintrin.h>

#include "setup.h"

// The instructions' own order of the state: ABEF in one register (A in the
// highest lane) and CDGH in the other.
struct PackedState {
  __m128i Abef;
  __m128i Cdgh;
};

__attribute__((target("sse2,ssse3,sha"))) static inline PackedState PackState(
    const DWORD state[8]) {
  __m128i dcba = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
  __m128i hgfe = _mm_shuffle_epi32(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
  return {_mm_unpackhi_epi64(hgfe, dcba), _mm_unpacklo_epi64(hgfe, dcba)};
}

__attribute__((target("sse2,ssse3,sha"))) static inline void UnpackState(
    const PackedState &packed, DWORD state[8]) {
  __m128i dcba = _mm_unpackhi_epi64(packed.Cdgh, packed.Abef);
  __m128i hgfe = _mm_unpacklo_epi64(packed.Cdgh, packed.Abef);
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state),
                   _mm_shuffle_epi32(dcba, 0x1B));
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4),
                   _mm_shuffle_epi32(hgfe, 0x1B));
}

// The rounds run in a loop of four at a time, each turn also making the
// next four words of the schedule (the last four turns make words no round
// takes): a fraction of the unrolled code, at nearly its speed, since the
// rounds' own chain of results sets the pace.
__attribute__((target("sse2,ssse3,sha"))) void Sha256CompressFast(
    DWORD state[8], const BYTE *block) {
  const __m128i bigEndian =
      _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
  const __m128i *words = reinterpret_cast<const __m128i *>(block);
  __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(words), bigEndian);
  __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(words + 1), bigEndian);
  __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(words + 2), bigEndian);
  __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(words + 3), bigEndian);
  PackedState start = PackState(state);
  __m128i abef = start.Abef;
  __m128i cdgh = start.Cdgh;
  for (int i = 0; i < 64; i += 4) {
    __m128i message = _mm_add_epi32(
        w0, _mm_loadu_si128(
                reinterpret_cast<const __m128i *>(SHA256_ROUND_CONSTANTS + i)));
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(message, 0x0E));
    __m128i next = _mm_sha256msg2_epu32(
        _mm_add_epi32(_mm_sha256msg1_epu32(w0, w1), _mm_alignr_epi8(w3, w2, 4)),
        w3);
    w0 = w1;
    w1 = w2;
    w2 = w3;
    w3 = next;
  }
  PackedState end = {_mm_add_epi32(start.Abef, abef),
                     _mm_add_epi32(start.Cdgh, cdgh)};
  UnpackState(end, state);
}
