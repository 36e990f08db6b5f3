// The two system settings the game-client manager touches: the per-program compatibility
// layers value it writes before a start, and the game's "WindowMode" setting it reads.
// Windows keeps both in the registry. Linux keeps the layers in a small file-backed key store
// under the user's config folder (a wine prefix has its own registry, which this does not
// reach), and "WindowMode" in the game-settings store of platform/settings_store.h.
#pragma once

#include <cstdint>
#include <string>

namespace qlm {

// The absolute form of a path (GetFullPathNameW, at most 520 characters, on Windows; the
// current folder prepended to a relative path on Linux); empty when it cannot be formed.
std::string FullProgramPath(const std::string& path);

// HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows NT\CurrentVersion\AppCompatFlags\Layers
// in its 64-bit view, whose values are named by program paths.
class CompatLayersKey {
 public:
  CompatLayersKey() = default;
  ~CompatLayersKey();
  CompatLayersKey(const CompatLayersKey&) = delete;
  CompatLayersKey& operator=(const CompatLayersKey&) = delete;

  // Opens or creates the key (Windows needs administrator rights for that). storeFolder is
  // the Linux store's folder; empty means "<config folder>/quilmora". Ignored on Windows.
  bool Open(const std::string& storeFolder = {});
  // True with the text when the value exists as a string of at most 2046 bytes.
  bool Read(const std::string& name, std::string& text);
  bool Write(const std::string& name, const std::string& text);
  bool Remove(const std::string& name);

 private:
  std::uintptr_t key_ = 0;
  std::string file_;
};

// True when HKEY_CURRENT_USER\SOFTWARE\Webzen\Mu\Config holds a non-zero 4-byte "WindowMode"
// (on Linux: the default game-settings store). Read afresh on every call: the overlay's
// toggle, the game itself and any other writer may change it between two starts.
bool ReadWindowModeSetting();

}  // namespace qlm
