#include "update/archive_list.h"

#include <cmath>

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

bool ReadList(std::string_view text, ArchiveList& list) {
  JsonValue root;
  if (!root.Parse(text) || !root.IsArray()) return false;
  ArchiveList out;
  out.reserve(root.entries.size());
  for (const JsonEntry& element : root.entries) {
    const JsonValue& v = element.value;
    if (!v.IsObject()) continue;
    ArchiveEntry e;
    e.path = StringMember(v, "path");
    if (e.path.empty()) continue;
    e.url = StringMember(v, "url");
    const JsonValue& size = v.Find("size");
    e.size = size.IsNumber() ? ToSize(size.number) : 0;
    e.crc32 = StringMember(v, "crc32");
    if (e.crc32.empty()) e.crc32 = StringMember(v, "crc");
    e.sha256 = StringMember(v, "sha256");
    out.push_back(std::move(e));
  }
  list = std::move(out);
  return true;
}

}  // namespace

std::string_view ListScrambleKey() { return {profile::kListScrambleKey, sizeof profile::kListScrambleKey - 1}; }

std::string ScrambleList(std::string_view text) {
  static_assert(sizeof profile::kListScrambleKey - 1 == 8, "the list scramble key has 8 bytes");
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ profile::kListScrambleKey[i % 8]);
  return out;
}

bool ParseArchiveList(std::string_view text, ArchiveList& list) {
  list.clear();
  std::string_view plain = text;
  if (plain.substr(0, kBom.size()) == kBom) plain.remove_prefix(kBom.size());
  if (OnlyWhitespace(plain)) return true;
  // The scrambled form is tried on the bytes as received, a byte order mark included.
  if (ReadList(ScrambleList(text), list)) return true;
  return ReadList(plain, list);
}

std::string FormatArchiveList(const ArchiveList& list) {
  JsonValue root = JsonValue::MakeArray();
  for (const ArchiveEntry& e : list) {
    JsonValue item = JsonValue::MakeObject();
    item.Member("path") = JsonValue(e.path);
    item.Member("url") = JsonValue(e.url);
    item.Member("size") = JsonValue(static_cast<double>(e.size));
    item.Member("crc32") = JsonValue(e.crc32);
    if (!e.sha256.empty()) item.Member("sha256") = JsonValue(e.sha256);
    root.Append(std::move(item));
  }
  return ScrambleList(root.Dump(true));
}

}  // namespace qlm::zippatch
