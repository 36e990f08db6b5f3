// The engine's file interface over the asset store. Absolute paths (a drive letter, or a
// leading slash or backslash) are read from the disk; everything else is canonicalised
// ("." and ".." resolved) and served by qlm::Assets.
#pragma once

#include "rml/file_interface.h"

namespace qlm {

class Assets;

class AssetsFileInterface final : public rml::FileInterface {
 public:
  // Serves from the process-wide store unless another one is given (tests).
  explicit AssetsFileInterface(const Assets* assets = nullptr);

  rml::FileHandle Open(const std::string& path) override;
  void Close(rml::FileHandle file) override;
  std::size_t Read(void* buffer, std::size_t size, rml::FileHandle file) override;
  bool Seek(rml::FileHandle file, long offset, int origin) override;
  std::size_t Tell(rml::FileHandle file) override;
  // One copy straight from the store instead of one into the handle and one out of it.
  bool LoadFile(const std::string& path, std::string& out) override;
  // Pak entries of the executable's own pak, unless a loose file replaces them.
  bool MapFile(const std::string& path, std::string_view& bytes) override;

  // Splits at '/', drops empty and "." segments, lets ".." remove the segment before it.
  static std::string Canonicalise(const std::string& path);

 private:
  const Assets* assets_;
};

}  // namespace qlm
