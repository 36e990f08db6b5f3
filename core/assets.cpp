/*
 * Finds files by relative path, first on disk and then in a pak held in memory. A Load call points
 * the view at the pak bytes and parses its directory into names, sizes and offsets; lookups
 * normalise the path, try the loose file and then cut the entry out of that view. Directory and
 * bytes belong together, so they are replaced or emptied together. Before a pak is loaded, only
 * loose files are found.
 */
#include "core/assets.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/fs.h"
#include "platform/resource.h"

namespace qlm {

namespace {

constexpr char kMagic[] = "REZOZ01";
// Leaves out the terminating zero of the literal, which is not compared with the pak.
constexpr std::size_t kMagicSize = 7;
// The magic and a 32-bit entry count, so the first entry starts at byte 11.
constexpr std::size_t kHeaderSize = kMagicSize + 4;
// Name length, size and offset: the smallest possible directory entry.
constexpr std::size_t kMinEntrySize = 2 + 4 + 4;

std::uint16_t ReadU16(std::string_view data, std::size_t at) {
  // The casts keep bytes from 0x80 up from being sign-extended into the other half. Low byte
  // first: 34 12 reads as 0x1234. The caller checks the bounds.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                    (static_cast<unsigned char>(data[at + 1]) << 8));
}

std::uint32_t ReadU32(std::string_view data, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
  }
  return value;
}

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

}  // namespace

Assets& Assets::Instance() {
  static Assets store(LauncherDirectory());
  return store;
}

Assets::Assets(std::string looseRoot) : looseRoot_(std::move(looseRoot)) {}

bool Assets::LoadFromResource(const char* resourceName) {
  const std::uint8_t* bytes = nullptr;
  std::size_t size = 0;
  if (!resourceName || !FindEmbeddedResource(resourceName, bytes, size) || !bytes || size == 0) return false;
  owned_.clear();
  owned_.shrink_to_fit();
  data_ = std::string_view(reinterpret_cast<const char*>(bytes), size);
  embedded_ = true;
  return Parse();
}

bool Assets::LoadFromMemory(std::string bytes) {
  owned_ = std::move(bytes);
  // The view points into owned_, so it is set after the move and must be reset whenever owned_
  // changes.
  data_ = owned_;
  embedded_ = false;
  return Parse();
}

bool Assets::Parse() {
  directory_.clear();
  if (ParseDirectory(data_, directory_)) return true;
  // Serving part of a damaged pak could mix entries from different builds; loose files only.
  owned_.clear();
  owned_.shrink_to_fit();
  data_ = {};
  embedded_ = false;
  directory_.clear();
  return false;
}

std::string Assets::Normalise(std::string_view path) {
  std::string out(path);
  std::replace(out.begin(), out.end(), '\\', '/');
  std::size_t start = 0;
  while (out.size() - start >= 2 && out[start] == '.' && out[start + 1] == '/') start += 2;
  while (start < out.size() && out[start] == '/') ++start;
  out.erase(0, start);
  return out;
}

std::string Assets::LoosePath(const std::string& normalised) const {
  std::string path = looseRoot_;
  path += PathSeparator();
  for (char c : normalised) path += (c == '/') ? PathSeparator() : c;
  return path;
}

// Compares exactly, including case; of duplicate names the first in the directory wins.
const Assets::Entry* Assets::Find(const std::string& normalised) const {
  for (const Entry& e : directory_) {
    if (e.name == normalised) return &e;
  }
  return nullptr;
}

bool Assets::Exists(std::string_view path) const {
  const std::string name = Normalise(path);
  if (FileExists(LoosePath(name))) return true;
  return Find(name) != nullptr;
}

// bytes is cleared before path is read, so path must not point into it.
bool Assets::ReadFile(std::string_view path, std::string& bytes) const {
  bytes.clear();
  const std::string name = Normalise(path);
  const std::string loose = LoosePath(name);
  if (FileExists(loose)) {
    if (ReadWholeFile(loose, bytes)) return true;
    // A loose file we cannot read completely must not hide the packed copy.
    bytes.clear();
  }
  const Entry* e = Find(name);
  if (!e) return false;
  bytes.assign(data_.substr(e->offset, e->size));
  return true;
}

bool Assets::ViewEmbedded(std::string_view path, std::string_view& bytes) const {
  if (!embedded_) return false;
  const std::string name = Normalise(path);
  // Even an unreadable loose file gives false here; ReadFile then falls back to the packed copy.
  if (FileExists(LoosePath(name))) return false;
  const Entry* e = Find(name);
  if (!e) return false;
  bytes = data_.substr(e->offset, e->size);
  return true;
}

bool Assets::ReadText(std::string_view path, std::string& text) const {
  if (!ReadFile(path, text)) return false;
  if (text.size() > 2 && std::memcmp(text.data(), "\xEF\xBB\xBF", 3) == 0) text.erase(0, 3);
  return true;
}

bool Assets::ParseDirectory(std::string_view data, std::vector<Entry>& entries, std::string* error) {
  entries.clear();
  if (data.size() < kHeaderSize) {
    return Fail(error, "too short for a pak header (" + std::to_string(data.size()) + " bytes)");
  }
  if (data.compare(0, kMagicSize, std::string_view(kMagic, kMagicSize)) != 0) {
    return Fail(error, "not a REZOZ01 pak");
  }
  const std::uint32_t count = ReadU32(data, kMagicSize);
  // The count is outside input: never reserve more than the bytes could possibly describe.
  entries.reserve(std::min<std::size_t>(count, (data.size() - kHeaderSize) / kMinEntrySize));

  std::size_t p = kHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto where = [&] { return "entry " + std::to_string(i) + " at byte " + std::to_string(p); };
    // p never passes the end of data, because each step forward is checked first; otherwise this
    // unsigned subtraction would wrap.
    if (data.size() - p < 2) {
      entries.clear();
      return Fail(error, where() + ": directory truncated");
    }
    const std::size_t n = ReadU16(data, p);
    // The 8 bytes are size and offset: a 5-byte name needs 13 more bytes after its length field.
    if (data.size() - p - 2 < n + 8) {
      entries.clear();
      return Fail(error, where() + ": directory truncated");
    }
    Entry entry;
    entry.name = Normalise(data.substr(p + 2, n));
    entry.size = ReadU32(data, p + 2 + n);
    entry.offset = ReadU32(data, p + 2 + n + 4);
    // Added in 64 bits, since offset 0xFFFFFFFF with size 2 would wrap to 1 in 32 bits and pass.
    // Offsets count from the start of the pak. This check is what lets the readers call substr
    // without a range test.
    if (static_cast<std::uint64_t>(entry.offset) + entry.size > data.size()) {
      entries.clear();
      return Fail(error, where() + ": data past the end of the pak (offset " + std::to_string(entry.offset) +
                             ", size " + std::to_string(entry.size) + ", pak " + std::to_string(data.size()) +
                             " bytes)");
    }
    entries.push_back(std::move(entry));
    p += 2 + n + 8;
  }
  return true;
}

}  // namespace qlm
