// White space and letter case as markup and style sheets define them. Both are ASCII-only on
// purpose: <cctype>'s isspace also takes '\v' and, like tolower, follows the C locale, while a
// document must read the same everywhere and UTF-8 bytes above 0x7F must pass untouched.
#pragma once

#include <string>
#include <string_view>

namespace qlm::rml {

// Space, tab, line feed, carriage return and form feed; not '\v'.
inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A-Z to a-z; every other byte as it is.
inline std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace qlm::rml
