/*
 * Serves the engine's file calls from the asset store, or from the disk for absolute paths. Open
 * loads the whole file through LoadFile into a heap object whose address is the handle; Read, Seek
 * and Tell then work on that copy, and Close frees it. LoadFile and MapFile need no handle.
 */
#include "rml/assets_file_interface.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "core/assets.h"
#include "platform/fs.h"

namespace qlm {

namespace {

// What a handle points to: the whole file, read once at Open.
struct OpenFile {
  std::string bytes;
  // Stays between 0 and bytes.size(); the subtraction in Read relies on that.
  std::uint32_t position = 0;
};

OpenFile* FromHandle(rml::FileHandle file) {
  return reinterpret_cast<OpenFile*>(file);
}

// Paths the engine builds for system fonts and the like name a real file, not an asset.
bool IsDiskPath(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return true;
  return !path.empty() && (path[0] == '/' || path[0] == '\\');
}

}  // namespace

AssetsFileInterface::AssetsFileInterface(const Assets* assets) : assets_(assets) {}

// Backslashes count as separators too, so "ui\./a//../b.png" becomes "ui/b.png". A ".." with
// nothing before it is dropped, which keeps the result from climbing above the store's root.
std::string AssetsFileInterface::Canonicalise(const std::string& path) {
  std::vector<std::string_view> segments;
  std::string slashed = path;
  for (char& c : slashed) {
    if (c == '\\') c = '/';
  }
  // The segments are views into slashed, which must stay unchanged until out has been put
  // together.
  const std::string_view view(slashed);
  std::size_t start = 0;
  while (start <= view.size()) {
    std::size_t end = view.find('/', start);
    if (end == std::string_view::npos) end = view.size();
    const std::string_view segment = view.substr(start, end - start);
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (!segment.empty() && segment != ".") {
      segments.push_back(segment);
    }
    start = end + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return out;
}

bool AssetsFileInterface::LoadFile(const std::string& path, std::string& out) {
  out.clear();
  if (IsDiskPath(path)) return ReadWholeFile(path, out);
  const Assets& store = assets_ ? *assets_ : Assets::Instance();
  return store.ReadFile(Canonicalise(path), out);
}

bool AssetsFileInterface::MapFile(const std::string& path, std::string_view& bytes) {
  if (IsDiskPath(path)) return false;
  const Assets& store = assets_ ? *assets_ : Assets::Instance();
  return store.ViewEmbedded(Canonicalise(path), bytes);
}

rml::FileHandle AssetsFileInterface::Open(const std::string& path) {
  std::string bytes;
  if (!LoadFile(path, bytes)) return 0;
  // Positions are 32-bit; a larger file could not be addressed, so it is not opened.
  if (bytes.size() > std::numeric_limits<std::uint32_t>::max()) return 0;
  // Ownership passes to the handle, so each successful Open needs one Close. Zero is left to mean
  // failure.
  auto* file = new OpenFile{std::move(bytes), 0};
  return reinterpret_cast<rml::FileHandle>(file);
}

void AssetsFileInterface::Close(rml::FileHandle file) {
  // A zero handle is harmless because deleting null does nothing; any other handle is invalid
  // afterwards.
  delete FromHandle(file);
}

std::size_t AssetsFileInterface::Read(void* buffer, std::size_t size, rml::FileHandle file) {
  OpenFile* open = FromHandle(file);
  if (!open || !buffer) return 0;
  const std::size_t left = open->bytes.size() - open->position;
  // Reads are cut at the end of the file: with 10 bytes, position 8 and size 4, this call returns
  // 2 and the next returns 0.
  const std::size_t count = size < left ? size : left;
  if (count) std::memcpy(buffer, open->bytes.data() + open->position, count);
  open->position += static_cast<std::uint32_t>(count);
  return count;
}

bool AssetsFileInterface::Seek(rml::FileHandle file, long offset, int origin) {
  OpenFile* open = FromHandle(file);
  if (!open) return false;
  std::int64_t base = 0;
  switch (origin) {
    case SEEK_SET:
      base = 0;
      break;
    case SEEK_CUR:
      base = open->position;
      break;
    case SEEK_END:
      base = static_cast<std::int64_t>(open->bytes.size());
      break;
    default:
      return false;
  }
  const std::int64_t target = base + static_cast<std::int64_t>(offset);
  // The end itself is a valid position, from which Read returns 0. In a 10-byte file, SEEK_END
  // with -4 lands on 6, while +1 is refused and leaves the position as it was.
  if (target < 0 || target > static_cast<std::int64_t>(open->bytes.size())) return false;
  open->position = static_cast<std::uint32_t>(target);
  return true;
}

std::size_t AssetsFileInterface::Tell(rml::FileHandle file) {
  const OpenFile* open = FromHandle(file);
  return open ? open->position : 0;
}

}  // namespace qlm
