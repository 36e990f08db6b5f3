/*
 * Holds one registry key under HKEY_CURRENT_USER open and reads or writes its values as numbers
 * and ANSI strings. Open must succeed first, or reads and writes return false; writes also need it
 * called with forWrite. handle_ holds the HKEY as an integer, with zero for closed.
 */
#include "platform/settings_store.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace qlm {

namespace {

constexpr char kGameKey[] = "SOFTWARE\\Webzen\\Mu\\Config";

HKEY AsKey(std::uintptr_t handle) {
  return reinterpret_cast<HKEY>(handle);
}

}  // namespace

GameSettingsKey::GameSettingsKey(std::string location) : location_(std::move(location)) {}

GameSettingsKey::~GameSettingsKey() {
  Close();
}

bool GameSettingsKey::Open(bool forWrite) {
  Close();
  const REGSAM access = forWrite ? (KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) : KEY_READ;
  HKEY key = nullptr;
  const char* subkey = location_.empty() ? kGameKey : location_.c_str();
  // Creates the key when it is absent, even for reading, so a first run gets an empty key instead
  // of a failure.
  if (RegCreateKeyExA(HKEY_CURRENT_USER, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  handle_ = reinterpret_cast<std::uintptr_t>(key);
  writable_ = forWrite;
  return true;
}

void GameSettingsKey::Close() {
  if (handle_) RegCloseKey(AsKey(handle_));
  handle_ = 0;
  writable_ = false;
}

bool GameSettingsKey::ReadDword(const char* name, std::uint32_t& value) {
  if (!handle_) return false;
  BYTE buffer[4] = {};
  DWORD size = sizeof buffer;
  // A value longer than four bytes fails here; a shorter one leaves the rest of the buffer zero.
  if (RegQueryValueExA(AsKey(handle_), name, nullptr, nullptr, buffer, &size) != ERROR_SUCCESS) return false;
  std::memcpy(&value, buffer, sizeof value);
  return true;
}

bool GameSettingsKey::ReadString(const char* name, std::size_t limit, std::string& text, bool& isString) {
  if (!handle_) return false;
  // The extra byte lies beyond what the query may fill and stays zero, so the assign below finds
  // an end even when the stored text has no terminator.
  std::vector<char> buffer(limit + 1, '\0');
  DWORD size = static_cast<DWORD>(limit);
  DWORD type = 0;
  if (RegQueryValueExA(AsKey(handle_), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
      ERROR_SUCCESS)
    return false;
  // Other types still return true with their bytes in text, so the caller has to look at isString.
  isString = type == REG_SZ;
  text.assign(buffer.data());
  return true;
}

bool GameSettingsKey::WriteDword(const char* name, std::uint32_t value) {
  if (!handle_ || !writable_) return false;
  const DWORD data = value;
  return RegSetValueExA(AsKey(handle_), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                        sizeof data) == ERROR_SUCCESS;
}

bool GameSettingsKey::WriteString(const char* name, std::string_view text) {
  std::string bytes(text);
  // The size of REG_SZ data includes the terminator: "abc" is stored as four bytes.
  bytes.push_back('\0');
  return WriteRawString(name, bytes);
}

bool GameSettingsKey::WriteRawString(const char* name, std::string_view bytes) {
  if (!handle_ || !writable_) return false;
  return RegSetValueExA(AsKey(handle_), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(bytes.data()),
                        static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
}

bool GameSettingsKey::DeleteKey(const std::string& location) {
  const LONG result = RegDeleteKeyA(HKEY_CURRENT_USER, location.empty() ? kGameKey : location.c_str());
  // A key that is already gone counts as deleted.
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

}  // namespace qlm
