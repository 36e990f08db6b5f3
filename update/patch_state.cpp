/*
 * Keeps a cache of file hashes and the outcome of the last run, stored as JSON text in a sealed
 * file. Loading fills a second object and takes it over only once the whole text was accepted, so
 * a failed load leaves an empty state. CachedHash answers from an entry while size and write time
 * on disk still match it, and hashes the file otherwise; Remember records a hash the caller
 * already has. Changes stay in memory until Save.
 */
#include "update/patch_state.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/sha256.h"
#include "net/secure_store.h"
#include "platform/fs.h"

namespace qlm {

namespace {

template <typename T>
T ToInteger(const JsonValue& v) {
  // Out-of-range doubles would make the cast undefined; they saturate instead.
  if (!v.IsNumber() || std::isnan(v.number)) return 0;
  const double lo = static_cast<double>(std::numeric_limits<T>::min());
  // The largest 64-bit values have no exact double and round up to one past the range. The test
  // against hi must therefore be >=, as casting hi itself would be undefined. For a 32-bit type,
  // 3000000000 becomes 2147483647.
  const double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v.number <= lo) return std::numeric_limits<T>::min();
  if (v.number >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v.number);
}

// A missing or non-text member yields a static empty string, so the returned reference is valid
// either way; otherwise it lives as long as the object.
const std::string& Text(const JsonValue& object, std::string_view key) {
  static const std::string kEmpty;
  const JsonValue& v = object.Find(key);
  return v.IsString() ? v.text : kEmpty;
}

// Only plain decimal digits; anything else rejects the whole state.
bool ParseWriteTime(const JsonValue& member, std::uint64_t& value) {
  value = 0;
  if (member.IsNull()) return true;
  if (!member.IsString() || member.text.empty()) return false;
  const char* first = member.text.data();
  const char* last = first + member.text.size();
  // Parsing stops at the first non-digit, so "12a" leaves the end pointer short of last and fails.
  // A sign, a leading space or a value of 2^64 and above fails as well.
  const auto r = std::from_chars(first, last, value);
  return r.ec == std::errc() && r.ptr == last;
}

}  // namespace

void PatchState::Reset() {
  version.clear();
  checkedAt = 0;
  ok = false;
  patched = 0;
  fileCache.clear();
  expected.clear();
}

bool PatchState::Load(const std::string& path) {
  Reset();
  std::string text;
  // This return never reaches LoadText, which is why Load resets the state itself.
  if (!ReadSealedFile(path, text)) return false;
  return LoadText(text);
}

bool PatchState::LoadText(std::string_view text) {
  Reset();
  JsonValue root;
  if (!root.Parse(text) || !root.IsObject()) return false;
  const JsonValue& v = root.Find("v");
  // Any other format number is refused, and the state stays empty.
  if (!v.IsNumber() || v.number != 1.0) return false;

  // Filled separately so that a bad write time halfway through the list leaves none of the earlier
  // entries behind.
  PatchState next;
  next.version = Text(root, "ver");
  next.checkedAt = ToInteger<std::int64_t>(root.Find("at"));
  const JsonValue& okValue = root.Find("ok");
  next.ok = okValue.IsBool() && okValue.boolean;
  next.patched = ToInteger<std::int32_t>(root.Find("patched"));
  const JsonValue& files = root.Find("files");
  for (const JsonEntry& e : files.IsArray() ? files.entries : JsonValue::NullValue().entries) {
    FileCacheEntry entry;
    entry.size = ToInteger<std::uint64_t>(e.value.Find("s"));
    if (!ParseWriteTime(e.value.Find("t"), entry.writeTime)) return false;
    // A missing hash is kept as an empty text, which CachedHash treats as a miss.
    entry.sha256 = Text(e.value, "h");
    // Assignment lets the later of two entries with the same path win.
    next.fileCache[Text(e.value, "p")] = std::move(entry);
  }
  if (root.Find("x").IsArray())
    for (const JsonEntry& e : root.Find("x").entries) next.expected[Text(e.value, "p")] = Text(e.value, "h");
  *this = std::move(next);
  return true;
}

std::string PatchState::SaveText() const {
  JsonValue root = JsonValue::MakeObject();
  root.Member("v") = JsonValue(1);
  root.Member("ver") = JsonValue(version);
  root.Member("at") = JsonValue(checkedAt);
  root.Member("ok") = JsonValue(ok);
  root.Member("patched") = JsonValue(static_cast<int>(patched));
  JsonValue& files = root.Member("files");
  files = JsonValue::MakeArray();
  for (const auto& [path, entry] : fileCache) {
    JsonValue item = JsonValue::MakeObject();
    item.Member("p") = JsonValue(path);
    // A double holds whole numbers exactly up to 2^53, enough for file sizes.
    item.Member("s") = JsonValue(static_cast<double>(entry.size));
    // A JSON number (a double) cannot hold every 64-bit file time exactly; a decimal text can.
    item.Member("t") = JsonValue(std::to_string(entry.writeTime));
    item.Member("h") = JsonValue(entry.sha256);
    files.Append(std::move(item));
  }
  JsonValue& x = root.Member("x");
  x = JsonValue::MakeArray();
  for (const auto& [path, hash] : expected) {
    JsonValue item = JsonValue::MakeObject();
    item.Member("p") = JsonValue(path);
    item.Member("h") = JsonValue(hash);
    x.Append(std::move(item));
  }
  return root.Dump(false);
}

bool PatchState::Save(const std::string& path) const { return WriteSealedFile(path, SaveText()); }

std::string PatchState::CachedHash(const std::string& manifestPath, const std::string& localPath) {
  // Size and time are taken before hashing. If the file changes during the hash, the entry carries
  // the old values, and the next call sees the mismatch and hashes again.
  const FileInfo info = GetFileInfo(localPath);
  if (!info.exists || info.isDirectory) {
    fileCache.erase(manifestPath);
    return {};
  }
  const auto it = fileCache.find(manifestPath);
  // Both values must match: an entry with size 100 and time 5 is not used for a file of size 100
  // and time 6.
  if (it != fileCache.end() && it->second.size == info.size && it->second.writeTime == info.writeTime &&
      !it->second.sha256.empty())
    return it->second.sha256;
  // An empty result means the hash failed; the old entry is then dropped, so the next call tries
  // again.
  std::string hash = Sha256FileHex(localPath);
  if (hash.empty())
    fileCache.erase(manifestPath);
  else
    fileCache[manifestPath] = FileCacheEntry{info.size, info.writeTime, hash};
  return hash;
}

// Nothing is hashed here; the caller vouches for sha256. Call it once the file is in its final
// place, since size and time are read from disk now. If no file is there, an earlier entry stays
// as it was.
void PatchState::Remember(const std::string& manifestPath, const std::string& localPath, const std::string& sha256) {
  const FileInfo info = GetFileInfo(localPath);
  if (info.exists && !info.isDirectory) fileCache[manifestPath] = FileCacheEntry{info.size, info.writeTime, sha256};
}

}  // namespace qlm
