/*
 * Reads and writes the update manifest as JSON text with its keys in a fixed order. The reader is
 * a cursor moved forward piece by piece; its calls are chained with &&, so the first piece that
 * does not match fails the whole parse. The writer escapes the two characters that the reader
 * needs escaped, so strings come back unchanged.
 */
#include "update/manifest.h"

namespace qlm {

namespace {

class StrictReader {
 public:
  explicit StrictReader(std::string_view text) : text_(text) {}

  // A mismatch consumes only whitespace, so the caller may try another character next, as
  // ParseManifest does with the closing bracket and then the comma.
  bool Token(char c) {
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // True either way, so that it can stand in an && chain without ending it.
  bool OptionalComma() {
    Token(',');
    return true;
  }

  // A string runs to the next unescaped quote; a backslash keeps the next byte as it is.
  // raw keeps the bytes between the quotes untouched (keys are compared that way).
  bool String(std::string& out, bool raw = false) {
    out.clear();
    if (!Token('"')) return false;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return true;
      if (c == '\\') {
        if (pos_ >= text_.size()) return false;
        // With the backslash kept, a key spelled with an escape does not equal the plain name.
        if (raw) out += c;
        out += text_[pos_++];
        continue;
      }
      out += c;
    }
    return false;
  }

  bool Key(std::string_view name) {
    std::string key;
    return String(key, true) && key == name && Token(':');
  }

  bool Unsigned(std::uint64_t& value) {
    SkipSpace();
    value = 0;
    std::size_t digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      const std::uint64_t d = static_cast<std::uint64_t>(text_[pos_] - '0');
      // Tested before multiplying, as the product could wrap. After 1844674407370955161 a digit 5
      // still fits and gives UINT64_MAX; a 6 is refused.
      if (value > (UINT64_MAX - d) / 10) return false;  // more than 64 bits
      value = value * 10 + d;
      ++pos_;
      ++digits;
    }
    return digits > 0;
  }

  bool Peek(char c) {
    SkipSpace();
    return pos_ < text_.size() && text_[pos_] == c;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' || text_[pos_] == '\n'))
      ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool ReadEntry(StrictReader& r, ManifestEntry& e) {
  return r.Token('{') && r.Key("path") && r.String(e.path) && r.OptionalComma() && r.Key("size") &&
         r.Unsigned(e.size) && r.OptionalComma() && r.Key("sha256") && r.String(e.sha256) && r.Token('}');
}

void Quoted(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

}  // namespace

bool ParseManifest(std::string_view text, Manifest& manifest) {
  manifest = Manifest();
  // Filled apart and moved over at the end, so a failed parse leaves the caller an empty manifest,
  // not a half-read one.
  Manifest m;
  StrictReader r(text);
  if (!(r.Token('{') && r.Key("version") && r.String(m.version) && r.OptionalComma() && r.Key("baseUrl") &&
        r.String(m.baseUrl) && r.OptionalComma() && r.Key("files") && r.Token('[')))
    return false;
  if (!r.Token(']')) {
    for (;;) {
      ManifestEntry e;
      if (!ReadEntry(r, e)) return false;
      m.files.push_back(std::move(e));
      if (r.Token(']')) break;
      // A comma promises another entry, so one before the closing bracket is refused.
      if (!r.Token(',') || !r.Peek('{')) return false;
    }
  }
  manifest = std::move(m);
  return true;
}

std::string FormatManifest(const Manifest& manifest) {
  std::string out = "{\n  \"version\": ";
  Quoted(out, manifest.version);
  out += ",\n  \"baseUrl\": ";
  Quoted(out, manifest.baseUrl);
  out += ",\n  \"files\": [";
  for (std::size_t i = 0; i < manifest.files.size(); ++i) {
    const ManifestEntry& e = manifest.files[i];
    out += i == 0 ? "\n    {\"path\": " : ",\n    {\"path\": ";
    Quoted(out, e.path);
    out += ", \"size\": " + std::to_string(e.size) + ", \"sha256\": ";
    Quoted(out, e.sha256);
    out += '}';
  }
  out += manifest.files.empty() ? "]\n}\n" : "\n  ]\n}\n";
  return out;
}

}  // namespace qlm
