// Building, listing and unpacking REZOZ01 asset paks; the qlm-pak tool is a thin shell over
// these so that the tests can run the same code in-process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/assets.h"

namespace qlm::pak {

struct SourceFile {
  std::string name;  // relative, '/' separators
  std::string bytes;
};

// Called while reading inputs with the bytes read so far and the total to read.
using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Walks each folder (relative to base, or absolute inside base) and reads every regular file
// in it. Names are the files' paths relative to base with '/' separators. False with a
// one-line reason when a folder is missing, lies outside base, or a file cannot be read.
bool CollectFiles(const std::filesystem::path& base, const std::vector<std::string>& folders,
                  std::vector<SourceFile>& files, std::string& error, const Progress& progress = {});

// Where every file goes in a pak built from these names and sizes: sorted by name in byte
// order, the first file right after the directory, files back to back in directory order.
// False with a reason for a duplicate name, one that is not a plain relative path (see
// IsSafeEntryName), one over 65535 bytes, or a pak that would not stay below 4 GiB.
struct PlannedFile {
  std::string name;
  std::uint64_t size = 0;
};
struct Layout {
  std::vector<Assets::Entry> entries;  // in directory order
  std::uint64_t directoryEnd = 0;      // header and directory
  std::uint64_t totalSize = 0;
};
bool PlanLayout(std::vector<PlannedFile> files, Layout& layout, std::string& error);

// The pak of these files in the layout PlanLayout gives; false with its reason.
bool BuildPak(std::vector<SourceFile> files, std::string& pak, std::string& error);

// True when an entry name is safe to write below a folder: relative, no drive letter or
// other ':' and no ".." segment, and naming a file rather than a folder.
bool IsSafeEntryName(const std::string& name);

// Writes every entry below folder. Nothing is written when any name is unsafe.
bool ExtractPak(const std::string& pak, const std::vector<Assets::Entry>& entries, const std::string& folder,
                std::string& error);

}  // namespace qlm::pak
