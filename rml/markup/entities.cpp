/*
 * Turns character references into UTF-8, and plain text back into a form that markup can hold.
 * DecodeEntities looks for '&', gives what stands before the next ';' to DecodeReference and
 * appends the code point it gets through AppendUtf8. When a body is refused, the '&' is kept as
 * ordinary text, so decoding has no failure to report.
 */
#include "rml/markup/entities.h"

#include <cstddef>

namespace qlm::rml {

namespace {

struct NamedEntity {
  std::string_view name;
  std::uint32_t codePoint;
};

constexpr NamedEntity kNamed[] = {
    {"quot", 0x22},   {"amp", 0x26},     {"lt", 0x3C},      {"gt", 0x3E},     {"apos", 0x27},
    {"nbsp", 0xA0},   {"copy", 0xA9},    {"reg", 0xAE},     {"deg", 0xB0},    {"middot", 0xB7},
    {"laquo", 0xAB},  {"raquo", 0xBB},   {"times", 0xD7},   {"ndash", 0x2013}, {"mdash", 0x2014},
    {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bull", 0x2022},
    {"hellip", 0x2026}, {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC}, {"trade", 0x2122},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Parses the body between '&' and ';'. False when it is no reference we know.
bool DecodeReference(std::string_view body, std::uint32_t& codePoint) {
  if (body.size() >= 2 && body[0] == '#') {
    const bool hex = body[1] == 'x' || body[1] == 'X';
    const std::size_t start = hex ? 2 : 1;
    // Eight digits at most keep value within 32 bits: FFFFFFFF in hex just fits. This also refuses
    // "#x" with no digits after it.
    if (start >= body.size() || body.size() - start > 8) return false;
    std::uint32_t value = 0;
    for (std::size_t i = start; i < body.size(); ++i) {
      const int digit = hex ? HexDigit(body[i]) : (body[i] >= '0' && body[i] <= '9' ? body[i] - '0' : -1);
      if (digit < 0) return false;
      value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    }
    // A zero would put a NUL into the text. Values past U+10FFFF do pass here; AppendUtf8 replaces
    // them.
    if (value == 0) return false;
    codePoint = value;
    return true;
  }
  for (const NamedEntity& entity : kNamed) {
    if (entity.name == body) {
      codePoint = entity.codePoint;
      return true;
    }
  }
  return false;
}

}  // namespace

void AppendUtf8(std::string& out, std::uint32_t cp) {
  // Replaced before the length is chosen, so the branches below see encodable values only. U+2013,
  // for example, takes the three-byte branch and gives E2 80 93.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string DecodeEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    // References are short; a ';' far away belongs to something else.
    const std::size_t semi = text.find(';', amp + 1);
    std::uint32_t codePoint = 0;
    // The distance of 12 leaves up to 11 characters for the body, enough for "#x" and eight
    // digits.
    if (semi != std::string_view::npos && semi - amp <= 12 &&
        DecodeReference(text.substr(amp + 1, semi - amp - 1), codePoint)) {
      AppendUtf8(out, codePoint);
      // Decoded output is not scanned again, so "&amp;lt;" gives the text "&lt;" and not "<".
      i = semi + 1;
    } else {
      out += '&';
      // Only the '&' is consumed, so a reference starting inside the refused body is still found:
      // "&&lt;" gives "&<".
      i = amp + 1;
    }
  }
  return out;
}

// The apostrophe is left as it is, so an attribute value written with this needs double quotes
// around it.
void AppendEscapedText(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
}

}  // namespace qlm::rml
