/*
 * Hands out a pointer straight into the running executable's mapped resource data, found by name;
 * nothing is copied, so the bytes are read-only and the caller must not free them.
 */
#include "platform/resource.h"

#include <windows.h>

namespace qlm {

bool FindEmbeddedResource(const char* name, const std::uint8_t*& data, std::size_t& size) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC resource = FindResourceA(module, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  const DWORD length = SizeofResource(module, resource);
  if (!bytes) return false;
  data = static_cast<const std::uint8_t*>(bytes);
  size = length;
  return true;
}

}  // namespace qlm
