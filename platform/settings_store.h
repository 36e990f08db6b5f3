// The game client's settings key of the current user: HKEY_CURRENT_USER\SOFTWARE\Webzen\Mu\Config
// in the registry on Windows. Linux has no registry, so a small file-backed key store in the
// user's configuration folder keeps the same value names, the same two value types and the
// same size limits, and is replaced atomically on every write. For a game run through Wine,
// setting QLM_GAME_WINEPREFIX to its prefix also copies the values into that prefix's
// registry ("reg import" through QLM_WINDOWS_RUNNER, default "wine") whenever a written key
// is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qlm {

class GameSettingsKey {
 public:
  // location: empty for the real key. On Windows another subkey of HKEY_CURRENT_USER; on
  // Linux the folder of the store (default "<config folder>/quilmora"). Tests use their own.
  explicit GameSettingsKey(std::string location = {});
  ~GameSettingsKey();
  GameSettingsKey(const GameSettingsKey&) = delete;
  GameSettingsKey& operator=(const GameSettingsKey&) = delete;

  // Opens the key, creating it when it is missing; forWrite adds the right to set values.
  bool Open(bool forWrite);
  void Close();

  // Reads a value of at most 4 bytes into a zeroed 4-byte buffer, whatever its type.
  bool ReadDword(const char* name, std::uint32_t& value);
  // Reads a value of at most limit bytes into a zeroed buffer one byte larger; a longer value
  // fails. text is the content up to its first zero; isString tells whether it was REG_SZ.
  bool ReadString(const char* name, std::size_t limit, std::string& text, bool& isString);

  bool WriteDword(const char* name, std::uint32_t value);
  // Stores the text with its terminating zero as REG_SZ.
  bool WriteString(const char* name, std::string_view text);
  // Stores raw bytes under a REG_SZ type (so a test can place an unterminated or odd value).
  bool WriteRawString(const char* name, std::string_view bytes);

  // Removes the whole key and its values (tests start from a machine without it).
  static bool DeleteKey(const std::string& location = {});

 private:
  std::string location_;
  [[maybe_unused]] std::uintptr_t handle_ = 0;  // the registry key on Windows
  std::string file_;                            // the store file on Linux, set while open
  bool writable_ = false;
  [[maybe_unused]] bool dirty_ = false;  // Linux: values were written since the key was opened
};

}  // namespace qlm
