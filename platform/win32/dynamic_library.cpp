/*
 * Loads a DLL from a UTF-8 path, hands out its exported symbols and frees it with the object.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

#include "platform/fs.h"
#include "platform/text.h"

namespace qlm {

DynamicLibrary::~DynamicLibrary() {
  if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool DynamicLibrary::Load(const std::string& path) {
  if (handle_) return true;
  const std::u16string wide = Utf8ToUtf16(path);
  // The altered search path looks for the DLL's own dependencies in its folder, not the
  // executable's.
  handle_ = LoadLibraryExW(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (!handle_) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
}

std::string VideoLibraryPath() { return LauncherPath("libvlc.dll"); }

}  // namespace qlm
