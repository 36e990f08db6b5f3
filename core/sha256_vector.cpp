// SHA-256 with the message schedule computed four words at a time in SSE registers while the
// rounds run in general registers. Needs SSSE3 only, so it also serves older processors.
#include <tmmintrin.h>

#include <bit>

#include "core/sha256_simd.h"


namespace qlm::sha256_detail {

namespace {

// One round. The callers rotate the parameter order instead of moving values. bc carries b ^ c:
// this round's a ^ b is the next round's b ^ c, which makes the majority three operations.
QLM_INLINE void Round(std::uint32_t a, std::uint32_t b, std::uint32_t /*c, only through bc*/,
                      std::uint32_t& d, std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                      std::uint32_t& bc, std::uint32_t kw) {
  const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
  const std::uint32_t ch = ((f ^ g) & e) ^ g;
  const std::uint32_t t1 = h + kw + ch + s1;
  const std::uint32_t ab = a ^ b;
  const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
  const std::uint32_t maj = (ab & bc) ^ b;
  bc = ab;
  d += t1;
  h = t1 + s0 + maj;
}

// Four rounds starting at an index that is a multiple of 8 (first) or 4 more (second).
#define QLM_ROUNDS4_0(kw)                     \
  Round(a, b, c, d, e, f, g, h, bc, (kw)[0]); \
  Round(h, a, b, c, d, e, f, g, bc, (kw)[1]); \
  Round(g, h, a, b, c, d, e, f, bc, (kw)[2]); \
  Round(f, g, h, a, b, c, d, e, bc, (kw)[3])
#define QLM_ROUNDS4_4(kw)                     \
  Round(e, f, g, h, a, b, c, d, bc, (kw)[0]); \
  Round(d, e, f, g, h, a, b, c, bc, (kw)[1]); \
  Round(c, d, e, f, g, h, a, b, bc, (kw)[2]); \
  Round(b, c, d, e, f, g, h, a, bc, (kw)[3])

QLM_INLINE __m128i Rotr(__m128i x, int n) {
  return _mm_or_si128(_mm_srli_epi32(x, n), _mm_slli_epi32(x, 32 - n));
}

// sigma1 of the words in lanes 0 and 2 of a vector whose 64-bit halves each hold one word twice:
// a 64-bit right shift of such a half leaves the 32-bit rotation in its low lane.
QLM_INLINE __m128i Sigma1Doubled(__m128i x) {
  return _mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(x, 17), _mm_srli_epi64(x, 19)), _mm_srli_epi32(x, 10));
}

// Words t..t+3 of the schedule from words t-16..t-1 (x0 oldest).
QLM_INLINE __m128i NextWords(__m128i x0, __m128i x1, __m128i x2, __m128i x3) {
  const __m128i lanes02Low = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m128i lanes02High = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11);
  const __m128i w15 = _mm_alignr_epi8(x1, x0, 4);  // words t-15..t-12
  const __m128i w7 = _mm_alignr_epi8(x3, x2, 4);   // words t-7..t-4
  const __m128i s0 = _mm_xor_si128(_mm_xor_si128(Rotr(w15, 7), Rotr(w15, 18)), _mm_srli_epi32(w15, 3));
  __m128i w = _mm_add_epi32(_mm_add_epi32(x0, w7), s0);
  // Words t and t+1 take sigma1 of t-2 and t-1; words t+2 and t+3 of the two just made.
  const __m128i s1Low = Sigma1Doubled(_mm_shuffle_epi32(x3, _MM_SHUFFLE(3, 3, 2, 2)));
  w = _mm_add_epi32(w, _mm_shuffle_epi8(s1Low, lanes02Low));
  const __m128i s1High = Sigma1Doubled(_mm_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 0, 0)));
  return _mm_add_epi32(w, _mm_shuffle_epi8(s1High, lanes02High));
}

QLM_INLINE __m128i LoadWords(const std::uint8_t* p) {
  const __m128i swap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

QLM_INLINE __m128i Constants(int t) {
  return _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + t));
}

QLM_INLINE void Store(std::uint32_t* kw, __m128i x) {
  _mm_store_si128(reinterpret_cast<__m128i*>(kw), x);
}

}  // namespace

QLM_SIMD_ENTRY void CompressSsse3(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  alignas(16) std::uint32_t kw[64];  // round constant plus schedule word, per round
  for (; count > 0; --count, blocks += 64) {
    __m128i x0 = LoadWords(blocks);
    __m128i x1 = LoadWords(blocks + 16);
    __m128i x2 = LoadWords(blocks + 32);
    __m128i x3 = LoadWords(blocks + 48);
    Store(kw, _mm_add_epi32(x0, Constants(0)));
    Store(kw + 4, _mm_add_epi32(x1, Constants(4)));
    Store(kw + 8, _mm_add_epi32(x2, Constants(8)));
    Store(kw + 12, _mm_add_epi32(x3, Constants(12)));

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint32_t bc = b ^ c;
    // Each step runs eight rounds on words already stored and meanwhile schedules eight more,
    // so the vector and scalar work overlap.
    for (int t = 0; t < 48; t += 16) {
      x0 = NextWords(x0, x1, x2, x3);
      Store(kw + t + 16, _mm_add_epi32(x0, Constants(t + 16)));
      QLM_ROUNDS4_0(kw + t);
      x1 = NextWords(x1, x2, x3, x0);
      Store(kw + t + 20, _mm_add_epi32(x1, Constants(t + 20)));
      QLM_ROUNDS4_4(kw + t + 4);
      x2 = NextWords(x2, x3, x0, x1);
      Store(kw + t + 24, _mm_add_epi32(x2, Constants(t + 24)));
      QLM_ROUNDS4_0(kw + t + 8);
      x3 = NextWords(x3, x0, x1, x2);
      Store(kw + t + 28, _mm_add_epi32(x3, Constants(t + 28)));
      QLM_ROUNDS4_4(kw + t + 12);
    }
    QLM_ROUNDS4_0(kw + 48);
    QLM_ROUNDS4_4(kw + 52);
    QLM_ROUNDS4_0(kw + 56);
    QLM_ROUNDS4_4(kw + 60);

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace qlm::sha256_detail
