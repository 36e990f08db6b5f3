/*
 * Keeps named text values in one file of tab-separated lines, and adds helpers for a program's
 * full path and the window mode. Open must succeed before Read, Write or Remove, which fail while
 * no file is set. Each of them loads the whole file again, and the two that change it write it all
 * back, so no values are cached between calls.
 */
#include "platform/game_registry.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "platform/posix/key_store_files.h"
#include "platform/settings_store.h"

namespace qlm {

namespace {

constexpr std::size_t kMaxLayerBytes = 2046;

std::string Escape(const std::string& text) {
  return posix::EscapeBytes(text);
}
std::string Unescape(const std::string& text) {
  return posix::UnescapeBytes(text);
}

using Values = std::vector<std::pair<std::string, std::string>>;

// Lines are split before unescaping, so the escaped form must hold no raw tab or newline. A file
// that cannot be read gives an empty list, and a line without a tab is skipped.
Values Load(const std::string& file) {
  Values values;
  std::string bytes;
  if (!ReadWholeFile(file, bytes)) return values;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    const std::string line = bytes.substr(start, end - start);
    const auto tab = line.find('\t');
    if (tab != std::string::npos)
      values.emplace_back(Unescape(line.substr(0, tab)), Unescape(line.substr(tab + 1)));
    start = end + 1;
  }
  return values;
}

bool Save(const std::string& file, const Values& values) {
  std::string bytes;
  for (const auto& [name, value] : values) bytes += Escape(name) + "\t" + Escape(value) + "\n";
  return WriteFileAtomic(file, bytes.data(), bytes.size());
}

using posix::DefaultFolder;

}  // namespace

// Joins without tidying: "bin/game" started in "/home" gives "/home/bin/game", and "../game" keeps
// its dots.
std::string FullProgramPath(const std::string& path) {
  if (path.empty()) return {};
  if (path[0] == '/') return path;
  char buffer[4096];
  if (!::getcwd(buffer, sizeof buffer)) return {};
  return std::string(buffer) + "/" + path;
}

CompatLayersKey::~CompatLayersKey() {
  key_ = 0;
}  // only Windows holds a key handle

bool CompatLayersKey::Open(const std::string& storeFolder) {
  const std::string folder = storeFolder.empty() ? DefaultFolder() : storeFolder;
  if (folder.empty() || !CreateDirectories(folder)) return false;
  file_ = folder + "/compat-layers";
  return true;
}

bool CompatLayersKey::Read(const std::string& name, std::string& text) {
  text.clear();
  if (file_.empty()) return false;
  for (auto& [key, value] : Load(file_)) {
    if (key != name) continue;
    // Text over the limit is refused whole, not cut: 2046 bytes pass, 2047 fail and leave text
    // empty.
    if (value.size() > kMaxLayerBytes) return false;
    text = std::move(value);
    return true;
  }
  return false;
}

bool CompatLayersKey::Write(const std::string& name, const std::string& text) {
  if (file_.empty()) return false;
  Values values = Load(file_);
  bool found = false;
  for (auto& [key, value] : values)
    if (key == name) {
      value = text;
      found = true;
    }
  if (!found) values.emplace_back(name, text);
  return Save(file_, values);
}

bool CompatLayersKey::Remove(const std::string& name) {
  if (file_.empty()) return false;
  Values values = Load(file_);
  // A name not found is no error; the file is still saved and that result returned.
  std::erase_if(values, [&](const auto& entry) { return entry.first == name; });
  return Save(file_, values);
}

bool ReadWindowModeSetting() {
  // The store the settings overlay and the game's other writers keep the game's values in.
  GameSettingsKey key;
  std::uint32_t value = 0;
  return key.Open(false) && key.ReadDword("WindowMode", value) && value != 0;
}

}  // namespace qlm
