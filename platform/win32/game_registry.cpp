/*
 * Reads, writes and removes values under the machine-wide AppCompatFlags\Layers key, and reads the
 * game's window mode for the current user. Open stores the key handle that Read, Write and Remove
 * need; until then they return false. The destructor closes it.
 */
#include "platform/game_registry.h"

#include <windows.h>

#include <vector>

#include "platform/text.h"

namespace qlm {

namespace {

std::wstring Wide(const std::string& text) {
  const std::u16string w = Utf8ToUtf16(text);
  return std::wstring(w.begin(), w.end());
}

HKEY AsKey(std::uintptr_t key) {
  return reinterpret_cast<HKEY>(key);
}

constexpr DWORD kMaxLayerBytes = 2046;

}  // namespace

std::string FullProgramPath(const std::string& path) {
  wchar_t buffer[520];
  const DWORD n = GetFullPathNameW(Wide(path).c_str(), 520, buffer, nullptr);
  if (n == 0 || n >= 520) return {};
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), n));
}

CompatLayersKey::~CompatLayersKey() {
  if (key_) RegCloseKey(AsKey(key_));
}

bool CompatLayersKey::Open(const std::string&) {
  if (key_) return true;
  HKEY key = nullptr;
  // Creates the key when missing. The 64-bit view is named explicitly, so a 32-bit build is not
  // redirected to the WOW6432Node copy. Writing under HKEY_LOCAL_MACHINE normally needs elevation.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                      L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers", 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  key_ = reinterpret_cast<std::uintptr_t>(key);
  return true;
}

bool CompatLayersKey::Read(const std::string& name, std::string& text) {
  text.clear();
  if (!key_) return false;
  // 2046 / 2 + 1 = 1024 characters, one more than the query may fill, so a terminator follows even
  // when the stored value has none.
  wchar_t buffer[kMaxLayerBytes / 2 + 1] = {};
  DWORD type = 0;
  DWORD size = kMaxLayerBytes;
  if (RegQueryValueExW(AsKey(key_), Wide(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer),
                       &size) != ERROR_SUCCESS ||
      type != REG_SZ || size > kMaxLayerBytes)
    return false;
  // The size is in bytes and usually counts the terminator: "AB" reads as 6 bytes, 3 characters,
  // trimmed to 2.
  std::size_t chars = size / 2;
  while (chars > 0 && buffer[chars - 1] == L'\0') --chars;
  text = Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), chars));
  return true;
}

bool CompatLayersKey::Write(const std::string& name, const std::string& text) {
  if (!key_) return false;
  const std::wstring value = Wide(text);
  // The registry expects the terminator in the byte count: two characters are written as 6 bytes.
  return RegSetValueExW(AsKey(key_), Wide(name).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool CompatLayersKey::Remove(const std::string& name) {
  if (!key_) return false;
  const LONG r = RegDeleteValueW(AsKey(key_), Wide(name).c_str());
  // A value that was not there counts as removed.
  return r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
}

bool ReadWindowModeSetting() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Webzen\\Mu\\Config", 0, KEY_QUERY_VALUE, &key) !=
      ERROR_SUCCESS)
    return false;
  BYTE value[4] = {};
  DWORD size = sizeof value;
  DWORD type = 0;
  const bool read = RegQueryValueExA(key, "WindowMode", nullptr, &type, value, &size) == ERROR_SUCCESS;
  RegCloseKey(key);
  // A non-zero byte anywhere means on; a missing key or value means off.
  return read && (value[0] | value[1] | value[2] | value[3]) != 0;
}

}  // namespace qlm
