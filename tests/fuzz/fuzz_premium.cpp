// Premium packs: arbitrary bytes as a pack file (refused by the tag almost always), arbitrary
// bytes as the authenticated plaintext (sealed here with the profile's keys, so the inner
// checks and the LZNT1 decoder are reached), and arbitrary bytes as the record content.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/premium_pack.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz_premium: check failed: %s\n", what);
  std::abort();
}

void CheckInfo(const qlm::PremiumInfo& info) {
  Check(info.serverName.size() <= 32, "server name within its field");
  Check(info.serviceHost.size() <= 32, "service host within its field");
  Check(info.hasServiceHost == (!info.serviceHost.empty() && info.servicePort != 0), "hasServiceHost rule");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string content;
  if (qlm::OpenPremiumPackBytes(bytes, content)) Check(!content.empty(), "an opened pack has content");
  CheckInfo(qlm::PremiumInfoFromContent(bytes));

  static const std::string salt(16, '\x11');
  static const std::string iv(16, '\x22');
  const std::string sealed = qlm::premium::SealPlaintext(bytes, salt, iv);
  Check(!sealed.empty(), "any plaintext can be sealed");
  if (qlm::OpenPremiumPackBytes(sealed, content)) {
    Check(size >= 8, "an opened plaintext has its header");
    const std::uint32_t announced =
        static_cast<std::uint32_t>(data[4]) | (static_cast<std::uint32_t>(data[5]) << 8) |
        (static_cast<std::uint32_t>(data[6]) << 16) | (static_cast<std::uint32_t>(data[7]) << 24);
    Check(content.size() == announced, "the content has exactly the announced size");
    if ((data[0] & 1) == 0) Check(content == bytes.substr(8), "an uncompressed payload is the content");
    CheckInfo(qlm::PremiumInfoFromContent(content));
  } else {
    Check(content.empty(), "a refused pack leaves no content");
  }
  return 0;
}
