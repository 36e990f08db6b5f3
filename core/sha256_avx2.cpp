// SHA-256 for processors with AVX2 and BMI1/2: the message schedules of two blocks are computed
// together, one per 128-bit lane, while the first block's rounds run; the second block's rounds
// then only read the stored words. The rounds use rorx and andn, which do not overwrite their
// sources and so save register copies.
#include <immintrin.h>

#include <bit>

#include "core/sha256_simd.h"


namespace qlm::sha256_detail {

namespace {

// One round; see sha256_vector.cpp for the b ^ c carry that shortens the majority.
#if defined(__x86_64__)
// Written out because the compiler reorders the sum h + kw + ch + sigma1 so that sigma1, the
// operand that comes last, is not added last, which adds a cycle to the e-to-e dependency of
// every round. Here h, kw and both halves of the choice are summed first, then sigma1, then
// d += t1; the a side (sigma0 and the majority) runs alongside.
QLM_INLINE void Round(std::uint32_t a, std::uint32_t b, std::uint32_t /*c, only through bc*/,
                      std::uint32_t& d, std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                      std::uint32_t& bc, std::uint32_t kw) {
  std::uint32_t t0, t1, t2;
  __asm__(
      "rorx $6, %[e], %[t0]\n\t"
      "rorx $11, %[e], %[t1]\n\t"
      "addl %[kw], %[h]\n\t"
      "andn %[g], %[e], %[t2]\n\t"
      "xorl %[t1], %[t0]\n\t"
      "rorx $25, %[e], %[t1]\n\t"
      "addl %[t2], %[h]\n\t"
      "movl %[e], %[t2]\n\t"
      "andl %[f], %[t2]\n\t"
      "xorl %[t1], %[t0]\n\t"  // t0 = sigma1(e)
      "addl %[t2], %[h]\n\t"
      "addl %[t0], %[h]\n\t"  // h = t1
      "addl %[h], %[d]\n\t"
      "rorx $2, %[a], %[t0]\n\t"
      "rorx $13, %[a], %[t1]\n\t"
      "movl %[a], %[t2]\n\t"
      "xorl %[b], %[t2]\n\t"  // t2 = a ^ b, the next round's b ^ c
      "xorl %[t1], %[t0]\n\t"
      "rorx $22, %[a], %[t1]\n\t"
      "andl %[t2], %[bc]\n\t"
      "xorl %[t1], %[t0]\n\t"  // t0 = sigma0(a)
      "xorl %[b], %[bc]\n\t"   // bc = maj(a, b, c)
      "addl %[t0], %[h]\n\t"
      "addl %[bc], %[h]\n\t"
      "movl %[t2], %[bc]\n\t"
      : [d] "+r"(d), [h] "+r"(h), [bc] "+r"(bc), [t0] "=&r"(t0), [t1] "=&r"(t1), [t2] "=&r"(t2)
      : [a] "r"(a), [b] "r"(b), [e] "r"(e), [f] "r"(f), [g] "r"(g), [kw] "rm"(kw)
      : "cc");
}
#else
// 32-bit x86 has too few registers for the written-out form.
QLM_INLINE void Round(std::uint32_t a, std::uint32_t b, std::uint32_t /*c, only through bc*/,
                      std::uint32_t& d, std::uint32_t e, std::uint32_t f, std::uint32_t g, std::uint32_t& h,
                      std::uint32_t& bc, std::uint32_t kw) {
  const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
  const std::uint32_t t1 = h + kw + (~e & g) + (e & f) + s1;  // the two halves of choice never overlap
  const std::uint32_t ab = a ^ b;
  const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
  const std::uint32_t maj = (ab & bc) ^ b;
  bc = ab;
  d += t1;
  h = t1 + s0 + maj;
}
#endif

QLM_INLINE __m256i Rotr(__m256i x, int n) {
  return _mm256_or_si256(_mm256_srli_epi32(x, n), _mm256_slli_epi32(x, 32 - n));
}

// sigma1 of lanes 0 and 2 (per 128-bit half) when each 64-bit part holds one word twice.
QLM_INLINE __m256i Sigma1Doubled(__m256i x) {
  return _mm256_xor_si256(_mm256_xor_si256(_mm256_srli_epi64(x, 17), _mm256_srli_epi64(x, 19)),
                          _mm256_srli_epi32(x, 10));
}

// Words t..t+3 of both schedules from words t-16..t-1 (x0 oldest); every step stays in its
// 128-bit half, so the two blocks never mix.
QLM_INLINE __m256i NextWords(__m256i x0, __m256i x1, __m256i x2, __m256i x3) {
  const __m256i lanes02Low = _mm256_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                              0, 1, 2, 3, 8, 9, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i lanes02High = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11,  //
                                               -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 8, 9, 10, 11);
  const __m256i w15 = _mm256_alignr_epi8(x1, x0, 4);
  const __m256i w7 = _mm256_alignr_epi8(x3, x2, 4);
  const __m256i s0 =
      _mm256_xor_si256(_mm256_xor_si256(Rotr(w15, 7), Rotr(w15, 18)), _mm256_srli_epi32(w15, 3));
  __m256i w = _mm256_add_epi32(_mm256_add_epi32(x0, w7), s0);
  const __m256i s1Low = Sigma1Doubled(_mm256_shuffle_epi32(x3, _MM_SHUFFLE(3, 3, 2, 2)));
  w = _mm256_add_epi32(w, _mm256_shuffle_epi8(s1Low, lanes02Low));
  const __m256i s1High = Sigma1Doubled(_mm256_shuffle_epi32(w, _MM_SHUFFLE(1, 1, 0, 0)));
  return _mm256_add_epi32(w, _mm256_shuffle_epi8(s1High, lanes02High));
}

// Sixteen bytes of each block, as big-endian words: first block low half, second high half.
QLM_INLINE __m256i LoadWords(const std::uint8_t* first, const std::uint8_t* second) {
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                        3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const __m256i both = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
  return _mm256_shuffle_epi8(both, swap);
}

QLM_INLINE __m256i Constants(int t) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + t)));
}

// kw holds, for each group of four rounds, the first block's four words then the second's.
QLM_INLINE void Store(std::uint32_t* kw, int t, __m256i x) {
  _mm256_store_si256(reinterpret_cast<__m256i*>(kw + 2 * t), _mm256_add_epi32(x, Constants(t)));
}

QLM_INLINE void AddState(std::uint32_t* state, std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         std::uint32_t d, std::uint32_t e, std::uint32_t f, std::uint32_t g,
                         std::uint32_t h) {
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// Compresses first and then second (which may be the same block, hashed once) into state.
QLM_INLINE void CompressPair(std::uint32_t* state, const std::uint8_t* first, const std::uint8_t* second,
                             bool both, std::uint32_t* kw) {
  __m256i x0 = LoadWords(first, second);
  __m256i x1 = LoadWords(first + 16, second + 16);
  __m256i x2 = LoadWords(first + 32, second + 32);
  __m256i x3 = LoadWords(first + 48, second + 48);
  Store(kw, 0, x0);
  Store(kw, 4, x1);
  Store(kw, 8, x2);
  Store(kw, 12, x3);

  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  std::uint32_t bc = b ^ c;
  // Index of round t's word for the first block: group t / 4 of eight entries, entry t % 4.
  for (int t = 0; t < 48; t += 16) {
    x0 = NextWords(x0, x1, x2, x3);
    Store(kw, t + 16, x0);
    x1 = NextWords(x1, x2, x3, x0);
    Store(kw, t + 20, x1);
    Round(a, b, c, d, e, f, g, h, bc, kw[2 * t + 0]);
    Round(h, a, b, c, d, e, f, g, bc, kw[2 * t + 1]);
    Round(g, h, a, b, c, d, e, f, bc, kw[2 * t + 2]);
    Round(f, g, h, a, b, c, d, e, bc, kw[2 * t + 3]);
    Round(e, f, g, h, a, b, c, d, bc, kw[2 * t + 8]);
    Round(d, e, f, g, h, a, b, c, bc, kw[2 * t + 9]);
    Round(c, d, e, f, g, h, a, b, bc, kw[2 * t + 10]);
    Round(b, c, d, e, f, g, h, a, bc, kw[2 * t + 11]);
    x2 = NextWords(x2, x3, x0, x1);
    Store(kw, t + 24, x2);
    x3 = NextWords(x3, x0, x1, x2);
    Store(kw, t + 28, x3);
    Round(a, b, c, d, e, f, g, h, bc, kw[2 * t + 16]);
    Round(h, a, b, c, d, e, f, g, bc, kw[2 * t + 17]);
    Round(g, h, a, b, c, d, e, f, bc, kw[2 * t + 18]);
    Round(f, g, h, a, b, c, d, e, bc, kw[2 * t + 19]);
    Round(e, f, g, h, a, b, c, d, bc, kw[2 * t + 24]);
    Round(d, e, f, g, h, a, b, c, bc, kw[2 * t + 25]);
    Round(c, d, e, f, g, h, a, b, bc, kw[2 * t + 26]);
    Round(b, c, d, e, f, g, h, a, bc, kw[2 * t + 27]);
  }
  for (int t = 48; t < 64; t += 8) {
    Round(a, b, c, d, e, f, g, h, bc, kw[2 * t + 0]);
    Round(h, a, b, c, d, e, f, g, bc, kw[2 * t + 1]);
    Round(g, h, a, b, c, d, e, f, bc, kw[2 * t + 2]);
    Round(f, g, h, a, b, c, d, e, bc, kw[2 * t + 3]);
    Round(e, f, g, h, a, b, c, d, bc, kw[2 * t + 8]);
    Round(d, e, f, g, h, a, b, c, bc, kw[2 * t + 9]);
    Round(c, d, e, f, g, h, a, b, bc, kw[2 * t + 10]);
    Round(b, c, d, e, f, g, h, a, bc, kw[2 * t + 11]);
  }
  AddState(state, a, b, c, d, e, f, g, h);
  if (!both) return;

  a = state[0], b = state[1], c = state[2], d = state[3];
  e = state[4], f = state[5], g = state[6], h = state[7];
  bc = b ^ c;
  for (int t = 0; t < 64; t += 8) {
    Round(a, b, c, d, e, f, g, h, bc, kw[2 * t + 4]);
    Round(h, a, b, c, d, e, f, g, bc, kw[2 * t + 5]);
    Round(g, h, a, b, c, d, e, f, bc, kw[2 * t + 6]);
    Round(f, g, h, a, b, c, d, e, bc, kw[2 * t + 7]);
    Round(e, f, g, h, a, b, c, d, bc, kw[2 * t + 12]);
    Round(d, e, f, g, h, a, b, c, bc, kw[2 * t + 13]);
    Round(c, d, e, f, g, h, a, b, bc, kw[2 * t + 14]);
    Round(b, c, d, e, f, g, h, a, bc, kw[2 * t + 15]);
  }
  AddState(state, a, b, c, d, e, f, g, h);
}

}  // namespace

QLM_SIMD_ENTRY void CompressAvx2(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  alignas(32) std::uint32_t kw[128];
  for (; count >= 2; count -= 2, blocks += 128) CompressPair(state, blocks, blocks + 64, true, kw);
  if (count == 1) CompressPair(state, blocks, blocks, false, kw);
  // Leave no upper register halves dirty for SSE code that may follow.
  _mm256_zeroupper();
}

}  // namespace qlm::sha256_detail
