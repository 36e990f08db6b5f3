// SHA-256 (FIPS 180-4). The compression function is chosen once at run time from the
// processor's features: SHA extensions, a vectorised message schedule, or portable code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

using Sha256Digest = std::array<std::uint8_t, 32>;

class Sha256 {
 public:
  enum class Path { Portable, Vector, ShaNi };

  Sha256();
  void Update(const void* data, std::size_t length);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  Sha256Digest Final();  // the object starts over afterwards

  static Sha256Digest Hash(const void* data, std::size_t length);
  static Sha256Digest Hash(std::string_view bytes) { return Hash(bytes.data(), bytes.size()); }
  // 64 lower-case hexadecimal digits.
  static std::string HashHex(std::string_view bytes);

  // The path chosen for this processor, whether a path can run here, and a way to force one
  // (tests and benchmarks check every path against the same vectors).
  static Path ActivePath();
  static bool PathSupported(Path path);
  static bool ForcePath(Path path);  // false (and no change) when unsupported
  static const char* PathName(Path path);

 private:
  std::uint32_t state_[8];
  std::uint64_t length_ = 0;
  std::uint8_t buffer_[64];
  std::size_t buffered_ = 0;
};

// SHA-256 of a file read in blocks of 65536 bytes, as lower-case hex; empty when unreadable.
std::string Sha256FileHex(const std::string& path);

// The compression kernels behind the paths. Exposed so that tests and benchmarks can reach
// every kernel directly, including the vector variant the dispatcher would not pick here.
namespace sha256_detail {

// Folds count consecutive 64-byte blocks into state (a..h).
using CompressFn = void (*)(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);

// The FIPS 180-4 round constants.
extern const std::uint32_t kRoundConstants[64];

void CompressPortable(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);
void CompressSsse3(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);  // SSSE3
void CompressAvx2(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);   // AVX2, BMI1/2
void CompressShaNi(std::uint32_t* state, const std::uint8_t* blocks, std::size_t count);  // SHA, SSE4.1

struct Kernel {
  const char* name;
  CompressFn compress;
  bool supported;  // this processor (and operating system) can run it
};

// Every kernel compiled in, portable first.
const Kernel* Kernels(std::size_t& count);

}  // namespace sha256_detail

}  // namespace qlm
