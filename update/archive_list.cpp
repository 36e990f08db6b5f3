#include "update/archive_list.h"

#include <cmath>
#include <functional>

#include "core/json.h"
#include "qlm/profile.h"

namespace qlm::zippatch {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool OnlyWhitespace(std::string_view text) {
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

std::uint64_t ToSize(double n) {
  // A cast of a negative, huge or NaN double is undefined; such sizes weigh nothing.
  if (!(n >= 0.0)) return 0;
  if (n >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(n);
}

const std::string& StringMember(const JsonValue& object, std::string_view key) {
  static const std::string kEmpty;
  const JsonValue& v = object.Find(key);
  return v.IsString() ? v.text : kEmpty;
}

// One element of a list as an entry; false for one that is dropped (not an object, no path).
bool ReadEntry(const JsonValue& v, ArchiveEntry& e) {
  if (!v.IsObject()) return false;
  e.path = StringMember(v, "path");
  if (e.path.empty()) return false;
  e.url = StringMember(v, "url");
  const JsonValue& size = v.Find("size");
  e.size = size.IsNumber() ? ToSize(size.number) : 0;
  e.crc32 = StringMember(v, "crc32");
  if (e.crc32.empty()) e.crc32 = StringMember(v, "crc");
  e.sha256 = StringMember(v, "sha256");
  return true;
}

// The bytes of a list text, unscrambled on the fly when scrambled: a list of many thousand
// archives is read without a second copy of it.
class ListBytes {
 public:
  ListBytes(std::string_view text, bool scrambled) : text_(text), scrambled_(scrambled) {}
  std::size_t size() const { return text_.size(); }
  char operator[](std::size_t i) const {
    return scrambled_ ? static_cast<char>(text_[i] ^ profile::kListScrambleKey[i % 8]) : text_[i];
  }
  void Copy(std::size_t from, std::size_t to, std::string& out) const {
    out.assign(text_.data() + from, to - from);
    if (!scrambled_) return;
    for (std::size_t i = from; i < to; ++i) out[i - from] = (*this)[i];
  }

 private:
  std::string_view text_;
  bool scrambled_;
};

// Reads the top-level array element by element: the array's own syntax (filler, commas,
// brackets) is followed here as the JSON reader follows it, and each element is read by the
// JSON reader itself, so a text reads as it would whole, without a tree of the whole list.
class ListReader {
 public:
  explicit ListReader(const ListBytes& bytes) : b_(bytes), n_(bytes.size()) {}

  bool Read(const std::function<void(ArchiveEntry&&)>& visit) {
    SkipFiller();
    if (i_ >= n_ || b_[i_] != '[') return false;
    ++i_;
    SkipFiller();
    if (i_ < n_ && b_[i_] == ']') {
      ++i_;
    } else {
      for (;;) {
        const std::size_t start = i_;
        if (!FindElementEnd()) return false;
        b_.Copy(start, i_, element_);
        JsonValue value;
        if (!value.Parse(element_)) return false;
        ArchiveEntry e;
        if (ReadEntry(value, e)) visit(std::move(e));
        if (b_[i_++] == ']') break;
      }
    }
    SkipFiller();
    return i_ == n_ && !openComment_;
  }

 private:
  // Past a comment starting at i_ (a '/' before '/' or '*'); false for a block left open.
  bool SkipComment() {
    if (b_[i_ + 1] == '/') {
      while (i_ < n_ && b_[i_] != '\n') ++i_;
      return true;
    }
    for (i_ += 2; i_ + 1 < n_; ++i_) {
      if (b_[i_] == '*' && b_[i_ + 1] == '/') {
        i_ += 2;
        return true;
      }
    }
    i_ = n_;
    return false;
  }
  bool AtComment() const { return i_ + 1 < n_ && b_[i_] == '/' && (b_[i_ + 1] == '/' || b_[i_ + 1] == '*'); }

  void SkipFiller() {
    for (;;) {
      while (i_ < n_ && (b_[i_] == ' ' || b_[i_] == '\t' || b_[i_] == '\n' || b_[i_] == '\r')) ++i_;
      if (!AtComment()) return;
      if (!SkipComment()) openComment_ = true;
    }
  }

  // Moves i_ to the ',' or ']' that ends the element starting at i_; false when there is none
  // or the element nests deeper than the whole text may.
  bool FindElementEnd() {
    int depth = 0;
    while (i_ < n_) {
      const char c = b_[i_];
      if (c == '"') {
        for (++i_; i_ < n_ && b_[i_] != '"'; ++i_)
          if (b_[i_] == '\\') ++i_;
        if (i_ >= n_) return false;
      } else if (AtComment()) {
        if (!SkipComment()) return false;
        continue;
      } else if (c == '[' || c == '{') {
        // The element sits one level inside the list.
        if (++depth >= JsonValue::kMaxDepth) return false;
      } else if (c == ']' || c == '}') {
        if (depth == 0) return c == ']';
        --depth;
      } else if (c == ',' && depth == 0) {
        return true;
      }
      ++i_;
    }
    return false;
  }

  const ListBytes& b_;
  const std::size_t n_;
  std::size_t i_ = 0;
  bool openComment_ = false;
  std::string element_;
};

// The element text of an entry one level inside the list, as the indented writer puts it.
std::string EntryText(const ArchiveEntry& e) {
  JsonValue item = JsonValue::MakeObject();
  item.Member("path") = JsonValue(e.path);
  item.Member("url") = JsonValue(e.url);
  item.Member("size") = JsonValue(static_cast<double>(e.size));
  item.Member("crc32") = JsonValue(e.crc32);
  if (!e.sha256.empty()) item.Member("sha256") = JsonValue(e.sha256);
  const std::string alone = item.Dump(true);
  std::string out;
  out.reserve(alone.size() + 64);
  // Strings are written with their line feeds escaped: every line feed is a line break.
  for (std::size_t i = 0; i + 1 < alone.size(); ++i) {
    out += alone[i];
    if (alone[i] == '\n') out += "  ";
  }
  return out;
}

}  // namespace

std::string_view ListScrambleKey() { return {profile::kListScrambleKey, sizeof profile::kListScrambleKey - 1}; }

std::string ScrambleList(std::string_view text) {
  static_assert(sizeof profile::kListScrambleKey - 1 == 8, "the list scramble key has 8 bytes");
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ profile::kListScrambleKey[i % 8]);
  return out;
}

bool ForEachArchiveEntry(std::string_view text, const std::function<void(ArchiveEntry&&)>& visit,
                         const std::function<void()>& restart) {
  std::string_view plain = text;
  if (plain.substr(0, kBom.size()) == kBom) plain.remove_prefix(kBom.size());
  if (OnlyWhitespace(plain)) return true;
  // The scrambled form is tried on the bytes as received, a byte order mark included.
  if (ListReader(ListBytes(text, true)).Read(visit)) return true;
  if (restart) restart();
  return ListReader(ListBytes(plain, false)).Read(visit);
}

bool ParseArchiveList(std::string_view text, ArchiveList& list) {
  list.clear();
  ArchiveList out;
  const bool ok = ForEachArchiveEntry(
      text, [&](ArchiveEntry&& e) { out.push_back(std::move(e)); }, [&] { out.clear(); });
  if (ok) list = std::move(out);
  return ok;
}

ArchiveListText::ArchiveListText() : text_(ScrambleList("[]\n")) {}

void ArchiveListText::Append(const ArchiveEntry& entry) {
  // Scrambling depends only on the position, so the bytes before the closing ones stay.
  std::string added = (count_ == 0 ? "\n  " : ",\n  ") + EntryText(entry) + "\n]\n";
  const std::size_t at = text_.size() - (count_ == 0 ? 2 : 3);
  text_.resize(at);
  for (std::size_t i = 0; i < added.size(); ++i)
    text_ += static_cast<char>(added[i] ^ profile::kListScrambleKey[(at + i) % 8]);
  ++count_;
}

std::string FormatArchiveList(const ArchiveList& list) {
  ArchiveListText text;
  for (const ArchiveEntry& e : list) text.Append(e);
  return text.Text();
}

}  // namespace qlm::zippatch
