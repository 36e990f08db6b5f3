// "manifest.json" of the manifest updater: every file of the game folder with its size and
// SHA-256. Its reader is deliberately strict (fixed keys in a fixed order, no escapes but
// backslash-quote and backslash-backslash) and is not the general JSON reader; the writer
// produces exactly the shape the reader accepts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

struct ManifestEntry {
  std::string path;  // "/" separators, relative to the game folder and to the file base URL
  std::uint64_t size = 0;  // 0: not compared
  std::string sha256;  // compared exactly, so upper-case digits never match
};

struct Manifest {
  std::string version;
  std::string baseUrl;  // empty: the folder "manifest.json" came from
  std::vector<ManifestEntry> files;
};

bool ParseManifest(std::string_view text, Manifest& manifest);

// Indented, one file per line, ending in a line break.
std::string FormatManifest(const Manifest& manifest);

}  // namespace qlm
