// Libraries loaded while the launcher runs, for optional features (the video decoder).
#pragma once

#include <string>

namespace qlm {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();  // unloads
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Windows: a full path, loaded so that the libraries it needs are searched in its own
  // folder first. Linux: a file name searched the usual way, or a path.
  bool Load(const std::string& path);
  bool Loaded() const { return handle_ != nullptr; }
  // Null when the library is not loaded or lacks the symbol.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// Where the video decoder (libvlc) is loaded from, as Load takes it: on Windows the DLL beside
// the launcher, which ships with it; on Linux the system's library by its file name.
std::string VideoLibraryPath();

}  // namespace qlm
