/*
 * Builds whole-file loading from the primitive calls a subclass supplies.
 */
#include "rml/file_interface.h"

#include <cstdio>

namespace qlm::rml {

FileInterface::~FileInterface() = default;

std::size_t FileInterface::Length(FileHandle file) {
  const std::size_t current = Tell(file);
  if (!Seek(file, 0, SEEK_END)) return 0;
  const std::size_t length = Tell(file);
  // Restores the position, so asking for the length does not disturb a reader part way through.
  Seek(file, static_cast<long>(current), SEEK_SET);
  return length;
}

bool FileInterface::LoadFile(const std::string& path, std::string& out) {
  out.clear();
  const FileHandle file = Open(path);
  if (!file) return false;
  const std::size_t length = Length(file);
  out.resize(length);
  const std::size_t got = length ? Read(out.data(), length, file) : 0;
  Close(file);
  out.resize(got);
  // A short read returns false but leaves the bytes it got in out.
  return got == length;
}

bool FileInterface::MapFile(const std::string&, std::string_view&) {
  return false;
}

}  // namespace qlm::rml
