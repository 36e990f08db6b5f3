// SHA-256 with the SHA extensions: sha256rnds2 runs two rounds on the state split as (A,B,E,F)
// and (C,D,G,H); sha256msg1/msg2 compute the sigma terms of four schedule words.
#include <immintrin.h>

#include "core/sha256_simd.h"


namespace qlm::sha256_detail {

namespace {

// Four rounds with the schedule words w (constants not yet added). rnds2 returns the new
// (A,B,E,F); the old (A,B,E,F) becomes the new (C,D,G,H), so two calls with the registers
// swapped leave both where they started.
QLM_INLINE void Rounds4(__m128i& abef, __m128i& cdgh, __m128i w, int t) {
  __m128i kw = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + t)));
  cdgh = _mm_sha256rnds2_epu32(cdgh, abef, kw);
  kw = _mm_shuffle_epi32(kw, _MM_SHUFFLE(1, 0, 3, 2));  // the upper two words drive the next two rounds
  abef = _mm_sha256rnds2_epu32(abef, cdgh, kw);
}

// Words t..t+3 from words t-16..t-1 (x0 oldest): msg1 adds sigma0 of the following word to
// each of x0, the words t-7..t-4 come from x2:x3, and msg2 adds sigma1 of the words two back.
QLM_INLINE __m128i NextWords(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
  const __m128i partial = _mm_add_epi32(_mm_sha256msg1_epu32(x0, x1), _mm_alignr_epi8(x3, x2, 4));
  return _mm_sha256msg2_epu32(partial, x3);
}

QLM_INLINE __m128i LoadWords(const std::uint8_t* p, __m128i swap) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

}  // namespace

QLM_SIMD_ENTRY void CompressShaNi(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);

  // state a..h (lane 0 first) into lanes (F,E,B,A) and (H,G,D,C).
  const __m128i badc =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), _MM_SHUFFLE(2, 3, 0, 1));
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)),
                                         _MM_SHUFFLE(0, 1, 2, 3));
  __m128i abef = _mm_alignr_epi8(badc, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, badc, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abefSaved = abef;
    const __m128i cdghSaved = cdgh;
    __m128i x0 = LoadWords(blocks, swap);
    __m128i x1 = LoadWords(blocks + 16, swap);
    __m128i x2 = LoadWords(blocks + 32, swap);
    __m128i x3 = LoadWords(blocks + 48, swap);
    Rounds4(abef, cdgh, x0, 0);
    Rounds4(abef, cdgh, x1, 4);
    Rounds4(abef, cdgh, x2, 8);
    Rounds4(abef, cdgh, x3, 12);
    for (int t = 16; t < 64; t += 16) {
      x0 = NextWords(x0, x1, x2, x3);
      Rounds4(abef, cdgh, x0, t);
      x1 = NextWords(x1, x2, x3, x0);
      Rounds4(abef, cdgh, x1, t + 4);
      x2 = NextWords(x2, x3, x0, x1);
      Rounds4(abef, cdgh, x2, t + 8);
      x3 = NextWords(x3, x0, x1, x2);
      Rounds4(abef, cdgh, x3, t + 12);
    }
    abef = _mm_add_epi32(abef, abefSaved);
    cdgh = _mm_add_epi32(cdgh, cdghSaved);
  }

  // Back to a..h: (F,E,B,A) -> (A,B,E,F) and (H,G,D,C) -> (G,H,C,D), then recombine.
  const __m128i abefOrdered = _mm_shuffle_epi32(abef, _MM_SHUFFLE(0, 1, 2, 3));
  const __m128i ghcd = _mm_shuffle_epi32(cdgh, _MM_SHUFFLE(2, 3, 0, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(abefOrdered, ghcd, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(ghcd, abefOrdered, 8));
}

}  // namespace qlm::sha256_detail
