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

  // Serves the named resource of the running executable and parses it. The resource is
  // already in memory for the life of the process, so it is read in place rather than
  // copied. False, leaving the store as it was, when the executable has no such resource or
  // it is empty.
  bool LoadFromResource(const char* resourceName);

  // Replaces the pak with these bytes (kept by the store) and parses the directory; a
  // rejected pak is discarded whole (data and directory emptied) and false is returned.
  bool LoadFromMemory(std::string bytes);

  bool Exists(std::string_view path) const;
  bool ReadFile(std::string_view path, std::string& bytes) const;
  // ReadFile, dropping a leading UTF-8 byte order mark when the content is longer than 2 bytes.
  bool ReadText(std::string_view path, std::string& text) const;
  // The bytes of a pak entry without a copy, for readers that keep a file for good (fonts).
  // Only while the pak is the executable's own resource, whose bytes never move or go away,
  // and only when no loose file replaces the entry; false means "use ReadFile".
  bool ViewEmbedded(std::string_view path, std::string_view& bytes) const;

  const std::vector<Entry>& Directory() const { return directory_; }
  std::size_t PakSize() const { return data_.size(); }

  // '\' to '/', leading "./" pairs and then leading '/' removed; nothing else changes.
  static std::string Normalise(std::string_view path);

  // Parses a pak directory without keeping anything; shared by the store and the pak tool.
  // Fills entries and returns true for a valid pak; error receives a one-line reason.
  static bool ParseDirectory(std::string_view data, std::vector<Entry>& entries, std::string* error = nullptr);

 private:
  std::string LoosePath(const std::string& normalised) const;
  const Entry* Find(const std::string& normalised) const;
  bool Parse();

  std::string looseRoot_;
  std::string owned_;      // the pak when it came from memory
  std::string_view data_;  // the pak: owned_, or the executable's resource
  bool embedded_ = false;  // data_ is the resource
  std::vector<Entry> directory_;
};

}  // namespace qlm
