// What the manifest updater remembers about the game folder between runs: the hashes the last
// manifest expected, and a cache of file hashes keyed by size and write time. Kept sealed in
// "launcher_updates.isveth" so that a copied or edited state does not load.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace qlm {

struct FileCacheEntry {
  std::uint64_t size = 0;
  std::uint64_t writeTime = 0;  // Windows file time (100 ns ticks since 1601)
  std::string sha256;
};

class PatchState {
 public:
  static constexpr const char* kFileName = "launcher_updates.isveth";

  std::string version;
  std::int64_t checkedAt = 0;  // seconds since 1970
  bool ok = false;
  std::int32_t patched = 0;
  std::map<std::string, FileCacheEntry> fileCache;  // by manifest path
  std::map<std::string, std::string> expected;      // manifest path to SHA-256

  // Resets the object, then reads the sealed file; false (and the object empty) when it is
  // missing, does not unseal or is not a state of version 1.
  bool Load(const std::string& path);
  bool Save(const std::string& path) const;

  // The same over the unsealed JSON text (what the sealed file holds).
  bool LoadText(std::string_view text);
  std::string SaveText() const;

  // The file's SHA-256, from the cache when its size and write time are unchanged; empty
  // (and the entry forgotten) when the file is missing or unreadable.
  std::string CachedHash(const std::string& manifestPath, const std::string& localPath);

  // Records hash for the file as it is now, without hashing it.
  void Remember(const std::string& manifestPath, const std::string& localPath, const std::string& sha256);

  void Reset();
};

}  // namespace qlm
