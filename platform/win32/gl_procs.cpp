#include "platform/gl_procs.h"

#include <windows.h>

#include <cstdint>

namespace qlm {

void* GlProcAddress(const char* name) {
  PROC proc = wglGetProcAddress(name);
  // Some drivers answer small integers instead of null for names they do not have.
  const auto value = reinterpret_cast<std::uintptr_t>(proc);
  if (value <= 3 || value == static_cast<std::uintptr_t>(-1)) return nullptr;
  return reinterpret_cast<void*>(proc);
}

}  // namespace qlm
