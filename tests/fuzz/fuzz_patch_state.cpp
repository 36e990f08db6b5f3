// The patch state's text as unsealed from disk: any text loads or is refused with the state
// left empty, and a loaded state saves to a text that loads to the same state.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "update/patch_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  qlm::PatchState s;
  if (!s.LoadText(text)) {
    if (!s.fileCache.empty() || !s.expected.empty() || !s.version.empty() || s.ok) std::abort();
    return 0;
  }
  qlm::PatchState back;
  if (!back.LoadText(s.SaveText())) std::abort();
  if (back.version != s.version || back.ok != s.ok || back.patched != s.patched || back.expected != s.expected ||
      back.fileCache.size() != s.fileCache.size())
    std::abort();
  for (const auto& [path, entry] : s.fileCache) {
    const auto it = back.fileCache.find(path);
    if (it == back.fileCache.end() || it->second.writeTime != entry.writeTime || it->second.sha256 != entry.sha256)
      std::abort();
  }
  return 0;
}
