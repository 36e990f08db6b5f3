#include "platform/dynamic_library.h"

#include <dlfcn.h>

namespace qlm {

DynamicLibrary::~DynamicLibrary() {
  if (handle_) dlclose(handle_);
}

bool DynamicLibrary::Load(const std::string& path) {
  if (handle_) return true;
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

// The soname of libvlc 3, the version whose calls the launcher declares.
std::string VideoLibraryPath() { return "libvlc.so.5"; }

}  // namespace qlm
