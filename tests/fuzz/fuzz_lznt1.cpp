// LZNT1: arbitrary bytes as a compressed stream never write past the room given, and arbitrary
// bytes compressed by our encoder decode back to themselves.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/lznt1.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_lznt1: check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // The room comes from the input too, so that small rooms are tried as often as large ones.
  const std::size_t room = size ? (static_cast<std::size_t>(data[0]) << 8 | (size > 1 ? data[1] : 0)) : 0;
  std::string out(room, '\0');
  std::size_t produced = 0;
  if (qlm::Lznt1DecodePortable(bytes, out, produced)) Check(produced <= room, "output within the room");
  Check(out.size() == room, "the buffer is not resized");

  const std::string packed = qlm::Lznt1Compress(bytes);
  std::string back(size, '\0');
  produced = 0;
  Check(qlm::Lznt1DecodePortable(packed, back, produced), "our own output decodes");
  Check(produced == size && back == bytes, "round trip");
  return 0;
}
