/*
 * Computes SHA-256 over data fed in pieces, with a compression routine chosen at run time to suit
 * the processor. Update passes whole 64-byte blocks to Compress and holds back the remainder;
 * Final adds the padding and produces the digest. Compress follows a process-wide path, picked
 * from the CPU's features on first use and changeable through ForcePath. The portable routine is
 * written out here and serves where no faster one is supported.
 */
#include "core/sha256.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

#include <atomic>
#include <bit>
#include <cstring>

#include "core/hex.h"
#include "platform/fs.h"

namespace qlm {

namespace sha256_detail {

alignas(64) const std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

namespace {

inline std::uint32_t LoadBigEndian(const std::uint8_t* p) {
  // The first three bytes are widened before shifting; as plain int, a first byte of 0x80 or more
  // would be shifted into the sign bit. Bytes 12 34 56 78 (hex) give 0x12345678.
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// One round. Parameters rotate instead of values moving, so callers pass the eight working
// variables in a shifted order each round.
inline void Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t kw) {
  const std::uint32_t s1 = std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
  // Takes each bit from f where e has a 1 and from g where it has a 0; maj below takes the value
  // that at least two of a, b and c share.
  const std::uint32_t ch = (e & f) ^ (~e & g);
  const std::uint32_t t1 = h + s1 + ch + kw;
  const std::uint32_t s0 = std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
  const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
  // Only d and h change: d becomes the next round's e and h its a, which is why the next call
  // passes h first.
  d += t1;
  h = t1 + s0 + maj;
}

inline std::uint32_t SmallSigma0(std::uint32_t x) {
  return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline std::uint32_t SmallSigma1(std::uint32_t x) {
  return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

struct Features {
  bool ssse3 = false;
  bool sse41 = false;
  bool sha = false;
  bool avx2 = false;  // including the operating system saving the upper register halves
  bool bmi1 = false;
  bool bmi2 = false;
};

// Each flag is set only if the features it builds on are there too: sha needs sse41, which needs
// ssse3, which needs SSE2. On other processors, or if CPUID cannot be queried, the flags stay
// false and the portable path is used.
Features Detect() {
  Features f;
#if defined(__i386__) || defined(__x86_64__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return f;
  const bool sse2 = (d & (1u << 26)) != 0;
  f.ssse3 = sse2 && (c & (1u << 9)) != 0;
  f.sse41 = f.ssse3 && (c & (1u << 19)) != 0;
  const bool osxsave = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  bool osSavesYmm = false;
  // xgetbv is an invalid instruction unless the system has enabled it, which the OSXSAVE bit
  // reports, so that bit is tested first. AVX2 in the CPU is not enough: without the system saving
  // the YMM registers, a thread switch could lose their upper halves.
  if (osxsave && avx) {
    unsigned lo = 0, hi = 0;
    // The instruction itself: the _xgetbv intrinsic would need -mxsave for this whole file.
    __asm__ __volatile__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    (void)hi;
    osSavesYmm = (lo & 0x6u) == 0x6u;  // XMM and YMM state
  }
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d)) {
    f.sha = f.sse41 && (b & (1u << 29)) != 0;
    f.avx2 = osSavesYmm && f.sse41 && (b & (1u << 5)) != 0;
    f.bmi1 = (b & (1u << 3)) != 0;
    f.bmi2 = (b & (1u << 8)) != 0;
  }
#endif
  return f;
}

const Features& Cpu() {
  static const Features features = Detect();
  return features;
}

// The AVX2 kernel is used only with BMI1 and BMI2 as well; otherwise the Vector path runs the
// SSSE3 one.
bool UseAvx2Variant() {
  const Features& f = Cpu();
  return f.avx2 && f.bmi1 && f.bmi2;
}

Sha256::Path BestPath() {
  if (Sha256::PathSupported(Sha256::Path::ShaNi)) return Sha256::Path::ShaNi;
  if (Sha256::PathSupported(Sha256::Path::Vector)) return Sha256::Path::Vector;
  return Sha256::Path::Portable;
}

// Chosen once (a function-local static is initialised exactly once, even under races);
// only ForcePath changes it later.
std::atomic<Sha256::Path>& CurrentPath() {
  // BestPath must not call CurrentPath, directly or through PathSupported, as this static is still
  // being initialised while it runs.
  static std::atomic<Sha256::Path> path{BestPath()};
  return path;
}

void Compress(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  // Read anew on each call, so a ForcePath in the middle of a message takes effect with the next
  // blocks. Every kernel must therefore leave state in the same form. Relaxed order is enough
  // because no other data is published through this value.
  switch (CurrentPath().load(std::memory_order_relaxed)) {
    case Sha256::Path::ShaNi:
      CompressShaNi(state, blocks, count);
      return;
    case Sha256::Path::Vector:
      if (UseAvx2Variant())
        CompressAvx2(state, blocks, count);
      else
        CompressSsse3(state, blocks, count);
      return;
    case Sha256::Path::Portable:
      break;
  }
  CompressPortable(state, blocks, count);
}

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

}  // namespace

void CompressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(blocks + 4 * i);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    // Eight rounds per pass, because after eight shifts the variables are back under their own
    // names.
    for (int t = 0; t < 64; t += 8) {
      // From round 16 on, the 16-word window is overwritten in place with the next words.
      if (t >= 16) {
        // Slot i & 15 still holds word i - 16, so += supplies that term of the sum. For i = 16
        // this is w[0] += SmallSigma1(w[14]) + w[9] + SmallSigma0(w[1]). The order matters: word
        // 18 already needs the new word 16.
        for (int i = t; i < t + 8; ++i)
          w[i & 15] += SmallSigma1(w[(i - 2) & 15]) + w[(i - 7) & 15] + SmallSigma0(w[(i - 15) & 15]);
      }
      const std::uint32_t* k = kRoundConstants + t;
      // The offset is 0 or 8, the half of the window holding words t to t + 7: for t = 24 it is 8.
      const std::uint32_t* x = w + (t & 15);
      Round(a, b, c, d, e, f, g, h, k[0] + x[0]);
      Round(h, a, b, c, d, e, f, g, k[1] + x[1]);
      Round(g, h, a, b, c, d, e, f, k[2] + x[2]);
      Round(f, g, h, a, b, c, d, e, k[3] + x[3]);
      Round(e, f, g, h, a, b, c, d, k[4] + x[4]);
      Round(d, e, f, g, h, a, b, c, k[5] + x[5]);
      Round(c, d, e, f, g, h, a, b, k[6] + x[6]);
      Round(b, c, d, e, f, g, h, a, k[7] + x[7]);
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
}

// The last value of each entry tells whether this CPU can run that kernel; calling one marked
// false may hit an unknown instruction. The table is static, so the returned pointer stays valid.
const Kernel* Kernels(std::size_t& count) {
  static const Kernel kernels[] = {
      {"portable", &CompressPortable, true},
      {"ssse3", &CompressSsse3, Cpu().ssse3},
      {"avx2", &CompressAvx2, UseAvx2Variant()},
      {"sha-ni", &CompressShaNi, Cpu().sha},
  };
  count = sizeof(kernels) / sizeof(kernels[0]);
  return kernels;
}

}  // namespace sha256_detail

Sha256::Sha256() {
  std::memcpy(state_, sha256_detail::kInitialState, sizeof(state_));
}

// Between calls buffer_ holds fewer than 64 bytes. With 10 buffered and 100 new bytes, 54 complete
// the block, which is compressed, and the remaining 46 are buffered. Full blocks in the middle are
// compressed straight from the caller's memory without a copy.
void Sha256::Update(const void* data, std::size_t length) {
  // Also keeps a null pointer with zero length away from memcpy.
  if (length == 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  length_ += length;
  if (buffered_ > 0) {
    const std::size_t take = length < 64 - buffered_ ? length : 64 - buffered_;
    std::memcpy(buffer_ + buffered_, p, take);
    buffered_ += take;
    p += take;
    length -= take;
    if (buffered_ < 64) return;
    sha256_detail::Compress(state_, buffer_, 1);
    buffered_ = 0;
  }
  if (length >= 64) {
    const std::size_t blocks = length / 64;
    sha256_detail::Compress(state_, p, blocks);
    p += blocks * 64;
    length -= blocks * 64;
  }
  if (length > 0) {
    std::memcpy(buffer_, p, length);
    buffered_ = length;
  }
}

// Pads and finishes the message, then resets the object, so it can hash a new message at once.
Sha256Digest Sha256::Final() {
  // Taken before the padding goes through Update, which adds to length_.
  const std::uint64_t bits = length_ * 8;
  // 0x80, zeros up to 56 bytes in the last block, then the bit length big-endian.
  std::uint8_t tail[128] = {0x80};
  // With 3 bytes buffered, 53 bytes of padding and 8 of length fill one block. With 60 there is no
  // room for the length, so 60 and 8 bytes complete a second block, 128 in all. The tail is
  // longest at 56 buffered bytes: 64 + 8 = 72.
  const std::size_t padding = (buffered_ < 56 ? 56 : 120) - buffered_;
  for (int i = 0; i < 8; ++i)
    tail[padding + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(tail, padding + 8);

  Sha256Digest digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j)
      digest[static_cast<std::size_t>(4 * i + j)] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  *this = Sha256();
  return digest;
}

Sha256Digest Sha256::Hash(const void* data, std::size_t length) {
  Sha256 sha;
  sha.Update(data, length);
  return sha.Final();
}

std::string Sha256::HashHex(std::string_view bytes) {
  const Sha256Digest digest = Hash(bytes);
  return HexEncode(digest.data(), digest.size());
}

Sha256::Path Sha256::ActivePath() {
  return sha256_detail::CurrentPath().load(std::memory_order_relaxed);
}

bool Sha256::PathSupported(Path path) {
  const auto& f = sha256_detail::Cpu();
  switch (path) {
    case Path::Portable:
      return true;
    case Path::Vector:
      return f.ssse3;
    case Path::ShaNi:
      return f.sha && f.sse41 && f.ssse3;
  }
  return false;
}

bool Sha256::ForcePath(Path path) {
  // Refused here because Compress does not check again and would run instructions the CPU lacks.
  // The change applies to all hashing in the process.
  if (!PathSupported(path)) return false;
  sha256_detail::CurrentPath().store(path, std::memory_order_relaxed);
  return true;
}

const char* Sha256::PathName(Path path) {
  switch (path) {
    case Path::Portable:
      return "portable";
    case Path::Vector:
      return "vector";
    case Path::ShaNi:
      return "sha-ni";
  }
  return "unknown";
}

std::string Sha256FileHex(const std::string& path) {
  Sha256 sha;
  const bool ok = ReadFileBlocks(
      path, [&sha](const std::uint8_t* data, std::size_t length) { sha.Update(data, length); }, 65536);
  // On a failed read the blocks hashed so far are discarded, so the caller gets an empty string
  // and not the hash of part of a file.
  if (!ok) return {};
  const Sha256Digest digest = sha.Final();
  return HexEncode(digest.data(), digest.size());
}

}  // namespace qlm
