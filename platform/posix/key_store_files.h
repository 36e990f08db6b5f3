// What the file-backed key stores share: their folder in the user's configuration, and the
// escaping of their "name<TAB>value" lines, with every byte that would break a line (control
// bytes, '%', DEL) written as %XX.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

namespace qlm::posix {

// XDG_CONFIG_HOME/quilmora, else ~/.config/quilmora; empty when neither is an absolute path.
inline std::string DefaultFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::string(config) + "/quilmora";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::string(home) + "/.config/quilmora";
  return {};
}

inline std::string EscapeBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == '%' || u == 0x7f) {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

inline std::string UnescapeBytes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 && HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace qlm::posix
