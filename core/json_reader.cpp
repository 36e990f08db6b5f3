// JsonValue::Parse: one pass over the bytes with a cursor. The reader accepts comments and
// scans numbers loosely (the run of number bytes goes to a strtod-like conversion that
// takes its longest valid prefix), but reports the first error it meets, innermost first.
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>
#include <utility>

#include "core/json.h"

namespace qlm {
namespace {

bool IsDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

bool IsNumberByte(char c) {
  return IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first quotation mark or backslash in [p, end), or end. Eight bytes at a time: a
// string body rarely holds either, so this is where the reader spends most of its time.
const char* FindQuoteOrBackslash(const char* p, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      std::uint64_t q = w ^ (kOnes * '"');
      std::uint64_t b = w ^ (kOnes * '\\');
      // Sets the high bit of the lowest zero byte (bits above it may be false alarms).
      std::uint64_t hit = ((q - kOnes) & ~q & kHigh) | ((b - kOnes) & ~b & kHigh);
      if (hit != 0) return p + std::countr_zero(hit) / 8;
      p += 8;
    }
  }
  while (p != end && *p != '"' && *p != '\\') ++p;
  return p;
}

// from_chars reports a value out of the double range without giving one; strtod gives
// +-infinity for an overflow and +-0 for an underflow. The decimal exponent of the first
// significant digit tells which: out of range means it lies far from 0 either way.
double OutOfRange(const char* p, const char* end) {
  bool negative = *p == '-';
  if (negative) ++p;
  long long lead = 0;       // integer-part digits from the first significant one
  long long fracZeros = 0;  // zeros after the point before the first significant digit
  bool significant = false;
  bool point = false;
  for (; p != end && *p != 'e' && *p != 'E'; ++p) {
    if (*p == '.') {
      point = true;
    } else if (significant) {
      if (!point) ++lead;
    } else if (*p != '0') {
      significant = true;
      if (!point) lead = 1;
    } else if (point) {
      ++fracZeros;
    }
  }
  long long exponent = 0;
  if (p != end) {
    ++p;
    bool expNegative = p != end && *p == '-';
    if (p != end && (*p == '-' || *p == '+')) ++p;
    for (; p != end && IsDigit(*p); ++p) {
      if (exponent < 1000000000LL) exponent = exponent * 10 + (*p - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  long long magnitude = (lead > 0 ? lead - 1 : -(fracZeros + 1)) + exponent;
  double result = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  return negative ? -result : result;
}

class Reader {
 public:
  Reader(const char* begin, const char* end) : p_(begin), end_(end) {}

  const char* error() const { return error_; }

  bool Whole(JsonValue& out) {
    if (!Value(out, 0)) return false;
    SkipFiller();
    // A block comment left open is not filler that ends the text cleanly.
    if (p_ != end_ || openComment_) return Fail("trailing data");
    return true;
  }

 private:
  bool Fail(const char* message) {
    if (error_ == nullptr) error_ = message;
    return false;
  }

  void SkipFiller() {
    // Most calls land on a token byte directly.
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ' && *p_ != '/') return;
    SkipFillerSlow();
  }

  void SkipFillerSlow() {
    for (;;) {
      while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
      if (end_ - p_ < 2 || p_[0] != '/') return;
      if (p_[1] == '/') {
        const void* nl = std::memchr(p_ + 2, '\n', static_cast<std::size_t>(end_ - p_ - 2));
        p_ = nl != nullptr ? static_cast<const char*>(nl) : end_;
      } else if (p_[1] == '*') {
        p_ += 2;
        while (p_ != end_ && !(*p_ == '*' && end_ - p_ >= 2 && p_[1] == '/')) ++p_;
        if (p_ == end_) {
          openComment_ = true;
          return;
        }
        p_ += 2;
      } else {
        return;
      }
    }
  }

  bool Value(JsonValue& out, int depth) {
    SkipFiller();
    if (p_ == end_) return Fail("unexpected end");
    switch (*p_) {
      case '"':
        out.kind = JsonValue::Kind::String;
        return String(out.text);
      case '-':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        out.kind = JsonValue::Kind::Number;
        out.number = Number();
        return true;
      case '[':
        return Array(out, depth + 1);
      case '{':
        return Object(out, depth + 1);
      case 't':
      case 'f':
        if (Literal("true")) return SetBool(out, true);
        if (Literal("false")) return SetBool(out, false);
        return Fail("bad literal");
      case 'n':
        if (Literal("null")) return true;
        return Fail("bad literal");
      default:
        return Fail("unexpected character");
    }
  }

  static bool SetBool(JsonValue& out, bool b) {
    out.kind = JsonValue::Kind::Bool;
    out.boolean = b;
    return true;
  }

  template <std::size_t N>
  bool Literal(const char (&word)[N]) {
    constexpr std::size_t n = N - 1;
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }

  double Number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    // Plain integers of up to 15 digits are exact doubles; strtod gives the same value.
    std::uint64_t mantissa = 0;
    const char* digits = p_;
    while (p_ != end_ && IsDigit(*p_)) mantissa = mantissa * 10 + static_cast<unsigned>(*p_++ - '0');
    std::ptrdiff_t count = p_ - digits;
    if ((p_ == end_ || !IsNumberByte(*p_)) && count > 0 && count <= 15) {
      double v = static_cast<double>(mantissa);
      return *start == '-' ? -v : v;
    }
    while (p_ != end_ && IsNumberByte(*p_)) ++p_;
    double v = 0.0;
    std::from_chars_result r = std::from_chars(start, p_, v);
    if (r.ec == std::errc()) return v;
    if (r.ec == std::errc::result_out_of_range) return OutOfRange(start, r.ptr);
    return 0.0;  // no number at all, as strtod reports it
  }

  bool String(std::string& out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      p_ = FindQuoteOrBackslash(p_, end_);
      if (p_ == end_) return Fail("unterminated string");
      out.append(run, p_);
      if (*p_++ == '"') return true;
      if (p_ == end_) return Fail("unterminated string");
      if (!Escape(out)) return false;
      run = p_;
    }
  }

  // The byte after a backslash, at p_.
  bool Escape(std::string& out) {
    char c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out += c;
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u':
        return Unicode(out);
      default:
        return Fail("bad escape");
    }
  }

  // Four hex digits at p_. Surrogate halves are deliberately not paired: each becomes
  // its own three-byte sequence, which is what the peers that wrote the text expect back.
  bool Unicode(std::string& out) {
    if (end_ - p_ < 4) return Fail("bad \\u");
    unsigned cp = 0;
    for (int i = 0; i < 4; ++i) {
      int h = HexValue(p_[i]);
      if (h < 0) return Fail("bad \\u hex");
      cp = cp << 4 | static_cast<unsigned>(h);
    }
    p_ += 4;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      const char b[2] = {static_cast<char>(0xC0 | cp >> 6), static_cast<char>(0x80 | (cp & 0x3F))};
      out.append(b, 2);
    } else {
      const char b[3] = {static_cast<char>(0xE0 | cp >> 12), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                         static_cast<char>(0x80 | (cp & 0x3F))};
      out.append(b, 3);
    }
    return true;
  }

  bool Array(JsonValue& out, int depth) {
    if (depth > JsonValue::kMaxDepth) return Fail("nesting too deep");
    out.kind = JsonValue::Kind::Array;
    ++p_;
    SkipFiller();
    if (p_ != end_ && *p_ == ']') {
      ++p_;
      return true;
    }
    for (;;) {
      // Parsed in place: the element's own entries are a separate vector, so the
      // reference stays valid while the element is read.
      out.entries.emplace_back();
      if (!Value(out.entries.back().value, depth)) return false;
      SkipFiller();
      if (p_ == end_) return Fail("expected ',' or ']'");
      char c = *p_++;
      if (c == ']') return true;
      if (c != ',') return Fail("expected ',' or ']'");
    }
  }

  bool Object(JsonValue& out, int depth) {
    if (depth > JsonValue::kMaxDepth) return Fail("nesting too deep");
    out.kind = JsonValue::Kind::Object;
    ++p_;
    SkipFiller();
    if (p_ != end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    for (;;) {
      SkipFiller();
      if (p_ == end_ || *p_ != '"') return Fail("expected key string");
      std::string key;
      if (!String(key)) return false;
      SkipFiller();
      if (p_ == end_ || *p_ != ':') return Fail("expected ':'");
      ++p_;
      if (!MemberValue(out, std::move(key), depth)) return false;
      SkipFiller();
      if (p_ == end_) return Fail("expected ',' or '}'");
      char c = *p_++;
      if (c == '}') return true;
      if (c != ',') return Fail("expected ',' or '}'");
    }
  }

  // Stores the next value as Member(key) would: a repeated key keeps its first position
  // and takes the later value.
  bool MemberValue(JsonValue& object, std::string&& key, int depth) {
    const std::size_t size = key.size();
    for (JsonEntry& e : object.entries) {
      // Keys of one table often share a prefix ("menu.1", "menu.2"), so the last byte
      // rules most of them out before a full comparison.
      if (e.key.size() != size) continue;
      if (size != 0 &&
          (e.key[size - 1] != key[size - 1] || std::memcmp(e.key.data(), key.data(), size) != 0)) {
        continue;
      }
      return Replace(e.value, depth);
    }
    object.entries.push_back(JsonEntry{std::move(key), JsonValue()});
    return Value(object.entries.back().value, depth);
  }

  // Kept out of line so the temporary does not enlarge every recursive frame.
  [[gnu::noinline]] bool Replace(JsonValue& slot, int depth) {
    JsonValue fresh;
    if (!Value(fresh, depth)) return false;
    slot = std::move(fresh);
    return true;
  }

  const char* p_;
  const char* end_;
  const char* error_ = nullptr;
  bool openComment_ = false;
};

}  // namespace

bool JsonValue::Parse(std::string_view json, std::string* error) {
  // Read into a fresh value: the text may live inside *this, and a failure must leave
  // nothing of a partial value behind.
  JsonValue result;
  Reader reader(json.data(), json.data() + json.size());
  if (!reader.Whole(result)) {
    *this = JsonValue();
    if (error != nullptr) *error = reader.error();
    return false;
  }
  *this = std::move(result);
  return true;
}

}  // namespace qlm
