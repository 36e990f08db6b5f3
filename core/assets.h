// The asset store: the asset pak ("REZOZ01") held in memory, with loose files in the
// launcher's folder taking precedence over pak entries of the same relative path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qlm {

class Assets {
 public:
  struct Entry {
    std::string name;  // normalised
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };

  // The process-wide store, created on first use.
  static Assets& Instance();

  // A fresh store whose loose files are looked up in looseRoot (tests); the process-wide
  // store uses the launcher's folder.
  explicit Assets(std::string looseRoot);
  Assets(const Assets&) = delete;
  Assets& operator=(const Assets&) = delete;

  // Copies the named resource of the running executable and parses it. False, leaving the
  // store as it was, when the executable has no such resource or it is empty.
  bool LoadFromResource(const char* resourceName);

  // Replaces the pak with these bytes and parses the directory; a rejected pak is discarded
  // whole (data and directory emptied) and false is returned.
  bool LoadFromMemory(std::string bytes);

  bool Exists(std::string_view path) const;
  bool ReadFile(std::string_view path, std::string& bytes) const;
  // ReadFile, dropping a leading UTF-8 byte order mark when the content is longer than 2 bytes.
  bool ReadText(std::string_view path, std::string& text) const;

  const std::vector<Entry>& Directory() const { return directory_; }
  std::size_t PakSize() const { return data_.size(); }

  // '\' to '/', leading "./" pairs and then leading '/' removed; nothing else changes.
  static std::string Normalise(std::string_view path);

  // Parses a pak directory without keeping anything; shared by the store and the pak tool.
  // Fills entries and returns true for a valid pak; error receives a one-line reason.
  static bool ParseDirectory(std::string_view data, std::vector<Entry>& entries, std::string* error = nullptr);

 private:
  std::string LoosePath(const std::string& normalised) const;

  std::string looseRoot_;
  std::string data_;
  std::vector<Entry> directory_;
};

}  // namespace qlm
