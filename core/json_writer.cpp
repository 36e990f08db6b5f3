// JsonValue::Dump. Stored files and the service's peers compare our text byte for byte, so
// every form here is fixed: numbers as printf's "%lld" / "%.10g" would write them in the C
// locale, strings with the short escapes and "\u00xx" for the other control bytes.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/json.h"

namespace qlm {
namespace {

// For each byte: 0 when it is written unchanged, 'u' for a \u00xx escape, otherwise the
// letter that follows the backslash.
struct EscapeTable {
  char code[256] = {};
  constexpr EscapeTable() {
    for (int c = 0; c < 0x20; ++c) code[c] = 'u';
    code[static_cast<unsigned char>('"')] = '"';
    code[static_cast<unsigned char>('\\')] = '\\';
    code[static_cast<unsigned char>('\b')] = 'b';
    code[static_cast<unsigned char>('\t')] = 't';
    code[static_cast<unsigned char>('\n')] = 'n';
    code[static_cast<unsigned char>('\f')] = 'f';
    code[static_cast<unsigned char>('\r')] = 'r';
  }
};
constexpr EscapeTable kEscape;

// The first byte in [p, end) that needs an escape, or end. Eight bytes at a time, since
// most strings need none.
const char* FindEscaped(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      std::uint64_t q = w ^ (kOnes * '"');
      std::uint64_t b = w ^ (kOnes * '\\');
      // Each term flags its lowest matching byte exactly (higher flags may be false
      // alarms), so the lowest flag overall is the first byte to escape. Bytes of 0x80 and
      // above never count as control bytes because ~w clears their flag.
      std::uint64_t hit = ((q - kOnes) & ~q) | ((b - kOnes) & ~b) | ((w - kOnes * 0x20) & ~w);
      hit &= kHigh;
      if (hit != 0) return p + std::countr_zero(hit) / 8;
      p += 8;
    }
  }
  while (p != end && kEscape.code[static_cast<unsigned char>(*p)] == 0) ++p;
  return p;
}

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void Value(const JsonValue& v, int level) {
    switch (v.kind) {
      case JsonValue::Kind::Null:
        out_ += "null";
        break;
      case JsonValue::Kind::Bool:
        out_ += v.boolean ? "true" : "false";
        break;
      case JsonValue::Kind::Number:
        Number(v.number);
        break;
      case JsonValue::Kind::String:
        String(v.text);
        break;
      case JsonValue::Kind::Array:
        Container(v, level, '[', ']', false);
        break;
      case JsonValue::Kind::Object:
        Container(v, level, '{', '}', true);
        break;
    }
  }

 private:
  void Container(const JsonValue& v, int level, char open, char close, bool keyed) {
    out_ += open;
    if (v.entries.empty()) {
      out_ += close;
      return;
    }
    bool first = true;
    for (const JsonEntry& e : v.entries) {
      if (!first) out_ += ',';
      first = false;
      Break(level + 1);
      if (keyed) {
        String(e.key);
        if (pretty_) {
          out_ += ": ";
        } else {
          out_ += ':';
        }
      }
      Value(e.value, level + 1);
    }
    Break(level);
    out_ += close;
  }

  void Break(int level) {
    if (!pretty_) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(level) * 2, ' ');
  }

  void Number(double n) {
    char buf[64];
    std::to_chars_result r;
    if (!std::isfinite(n)) {
      out_ += '0';
      return;
    }
    if (n == std::floor(n) && std::fabs(n) < 1e15) {
      // Exact: every integer below 1e15 fits a long long and converts without rounding.
      r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(n));
    } else {
      // to_chars with a precision is defined as printf in the C locale, and unlike the
      // Windows C runtime it writes two exponent digits, as glibc's "%.10g" does.
      r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::general, 10);
    }
    out_.append(buf, r.ptr);
  }

  void String(const std::string& s) {
    out_ += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    for (;;) {
      const char* q = FindEscaped(p, end);
      out_.append(p, q);
      if (q == end) break;
      Escape(static_cast<unsigned char>(*q));
      p = q + 1;
    }
    out_ += '"';
  }

  void Escape(unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    char code = kEscape.code[c];
    if (code == 'u') {
      const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out_.append(esc, sizeof esc);
    } else {
      const char esc[2] = {'\\', code};
      out_.append(esc, sizeof esc);
    }
  }

  std::string& out_;
  bool pretty_;
};

}  // namespace

std::string JsonValue::Dump(bool pretty) const {
  std::string out;
  Writer(out, pretty).Value(*this, 0);
  if (pretty) out += '\n';
  return out;
}

}  // namespace qlm
