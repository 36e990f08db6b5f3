/*
 * Walks UTF-8 text one code point at a time and appends its case-mapped form to the caller's
 * string. Decode splits off a character and AppendOne looks it up, first among the one-to-one
 * mappings and then among those that yield a string; bytes without a mapping are copied as they
 * stand. ASCII skips the tables except when lowering.
 */
#include "rml/style/case_mapping.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "rml/markup/entities.h"

namespace qlm::rml {

namespace {

struct CaseSimple {
  char32_t from, to;
};
struct CaseSpecial {
  char32_t from;
  const char* to;
};

#include "rml/style/case_table.inc"

// The code point at the front of text and its length in bytes; a malformed sequence is one
// byte long and reports no code point.
bool Decode(std::string_view text, char32_t& cp, std::size_t& length) {
  // The caller must pass at least one byte. On failure length stays 1, so the walk resumes at the
  // next byte, and cp may hold a partial value.
  const auto b0 = static_cast<unsigned char>(text[0]);
  length = 1;
  if (b0 < 0x80) {
    cp = b0;
    return true;
  }
  std::size_t n;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2;
    cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3;
    cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4;
    cp = b0 & 0x07;
  } else {
    return false;
  }
  if (text.size() < n) return false;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // The bytes C1 81 would give n = 2 and cp = 0x41, below kLeast[2] = 0x80, so they are refused.
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return false;
  length = n;
  return true;
}

// A binary search: each table must be sorted by ascending from, or entries are silently missed.
template <typename T>
const T* Find(std::span<const T> table, char32_t cp) {
  const auto it = std::lower_bound(table.begin(), table.end(), cp, [](const T& e, char32_t c) { return e.from < c; });
  return it != table.end() && it->from == cp ? &*it : nullptr;
}

// Appends the mapping of cp from the tables; false when it maps to itself.
bool AppendMapped(std::string& out, char32_t cp, std::span<const CaseSimple> simple, std::span<const CaseSpecial> special) {
  if (const CaseSimple* s = Find(simple, cp)) {
    AppendUtf8(out, s->to);
    return true;
  }
  if (const CaseSpecial* s = Find(special, cp)) {
    out += s->to;
    return true;
  }
  return false;
}

enum class Mode { Upper, Lower, Title };

void AppendOne(std::string& out, std::string_view bytes, char32_t cp, Mode mode) {
  bool mapped = false;
  if (mode == Mode::Title) mapped = AppendMapped(out, cp, kTitleSimple, kTitleSpecial);
  // Titlecase falls back to uppercase, so the title tables need only the characters where the two
  // differ.
  if (!mapped && mode != Mode::Lower) mapped = AppendMapped(out, cp, kUpperSimple, kUpperSpecial);
  if (!mapped && mode == Mode::Lower) mapped = AppendMapped(out, cp, kLowerSimple, kLowerSpecial);
  if (!mapped) out += bytes;
}

void AppendMapping(std::string& out, std::string_view text, Mode mode, bool firstOnly) {
  // Only a first guess, as a mapping can be longer than its source. Growth may move the buffer, so
  // text must not view out itself.
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t length = 1;
    const bool valid = Decode(text.substr(i), cp, length);
    const std::string_view bytes = text.substr(i, length);
    if (!valid) {
      out += bytes;
    } else if (cp < 0x80 && mode != Mode::Lower) {
      out += cp >= 'a' && cp <= 'z' ? static_cast<char>(cp - 'a' + 'A') : static_cast<char>(cp);
    } else {
      AppendOne(out, bytes, cp, mode);
    }
    i += length;
    // Stops after the first character even if it had no mapping: "1ab" stays "1ab".
    if (firstOnly) {
      out += text.substr(i);
      return;
    }
  }
}

}  // namespace

void AppendUpper(std::string& out, std::string_view utf8) { AppendMapping(out, utf8, Mode::Upper, false); }

void AppendLower(std::string& out, std::string_view utf8) { AppendMapping(out, utf8, Mode::Lower, false); }

void AppendCapitalized(std::string& out, std::string_view utf8) {
  if (!utf8.empty()) AppendMapping(out, utf8, Mode::Title, true);
}

}  // namespace qlm::rml
