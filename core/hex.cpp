/*
 * Converts between bytes and hexadecimal text, two digits for each byte.
 */
#include "core/hex.h"

namespace qlm {

namespace {

int NibbleValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string HexEncode(const void* data, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string text(2 * length, '\0');
  for (std::size_t i = 0; i < length; ++i) {
    text[2 * i] = kDigits[p[i] >> 4];
    text[2 * i + 1] = kDigits[p[i] & 0x0f];
  }
  return text;
}

bool HexDecode(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  // Decoded into a local string, so a bad digit halfway through leaves bytes empty rather than
  // partly filled.
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int high = NibbleValue(text[2 * i]);
    const int low = NibbleValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    // "4f" gives 4 and 15, so 4 * 16 + 15 = 79.
    out[i] = static_cast<char>((high << 4) | low);
  }
  bytes = std::move(out);
  return true;
}

}  // namespace qlm
