// JsonValue::Dump. Stored files and the service's peers compare our text byte for byte, so
// every form here is fixed: numbers as printf's "%lld" / "%.10g" would write them in the C
// locale, strings with the short escapes and "\u00xx" for the other control bytes.
#include <charconv>
#include <cmath>
#include <cstdint>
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
    static constexpr char kHex[] = "0123456789abcdef";
    out_ += '"';
    const char* p = s.data();
    const char* end = p + s.size();
    const char* run = p;
    for (; p != end; ++p) {
      char code = kEscape.code[static_cast<unsigned char>(*p)];
      if (code == 0) continue;
      out_.append(run, p);
      run = p + 1;
      if (code == 'u') {
        unsigned char c = static_cast<unsigned char>(*p);
        const char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out_.append(esc, sizeof esc);
      } else {
        const char esc[2] = {'\\', code};
        out_.append(esc, sizeof esc);
      }
    }
    out_.append(run, p);
    out_ += '"';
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
