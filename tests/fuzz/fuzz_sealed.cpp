// Sealed files as read from disk: any content must fail cleanly or unseal, and whatever is
// sealed must unseal to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/secure_store.h"

namespace {
const std::string kHwid = "01234567-89ABCDEF-01234567-89ABCDEF";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  if (!qlm::UnsealText(bytes, kHwid, text) && !text.empty()) std::abort();

  // With a valid header the content reaches the tag check.
  if (bytes.size() >= 5) {
    std::memcpy(bytes.data(), "QLMS\x01", 5);
    if (qlm::UnsealText(bytes, kHwid, text) && text.size() + qlm::kSealedOverhead != bytes.size())
      std::abort();
  }

  std::string sealed;
  if (!qlm::SealText(std::string(reinterpret_cast<const char*>(data), size), kHwid, sealed)) return 0;
  if (!qlm::UnsealText(sealed, kHwid, text) || text.size() != size ||
      (size && std::memcmp(text.data(), data, size)))
    std::abort();
  return 0;
}
