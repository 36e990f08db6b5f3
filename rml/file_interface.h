// How the document engine reads files: documents, style sheets, fonts and images.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlm::rml {

using FileHandle = std::uintptr_t;  // 0 is the null handle

class FileInterface {
 public:
  virtual ~FileInterface();
  virtual FileHandle Open(const std::string& path) = 0;
  virtual void Close(FileHandle file) = 0;
  virtual std::size_t Read(void* buffer, std::size_t size, FileHandle file) = 0;
  // origin is SEEK_SET, SEEK_CUR or SEEK_END.
  virtual bool Seek(FileHandle file, long offset, int origin) = 0;
  virtual std::size_t Tell(FileHandle file) = 0;
  // Defaults built on Seek, Tell and Read.
  virtual std::size_t Length(FileHandle file);
  virtual bool LoadFile(const std::string& path, std::string& out);
  // The whole file in place, valid for the life of the process, for readers that keep a file
  // for good (font faces); false (the default) means "read it with LoadFile".
  virtual bool MapFile(const std::string& path, std::string_view& bytes);
};

}  // namespace qlm::rml
