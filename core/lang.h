// Languages and their text tables: the current and the default language, and the lookup
// with its fallbacks (current table, default table, the key itself).
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qlm {

class Assets;

struct LanguageEntry {
  std::string code;
  std::string name;
  std::string flag;  // relative to assets/, for example "lang/flags/en.png"; may be empty
};

struct TextTable {
  std::string code;
  std::string version;  // 16 lower-case hex digits, or empty
  std::vector<std::pair<std::string, std::string>> entries;
};

// The version of a language file's text: the first 16 hex digits of SHA-256 over the
// compact dump of its root object; empty when the text is not a JSON object.
std::string LanguageVersion(std::string_view jsonText);

class Lang {
 public:
  Lang();

  // Changes happen on the UI thread; Translate may also run on workers while they do.
  bool LoadFromAssets(const Assets& assets, std::string_view folder);
  std::string Translate(std::string_view key) const;
  bool SetCurrent(std::string_view code);
  void SetLanguages(const std::vector<LanguageEntry>& languages, std::string_view defaultCode);
  std::optional<LanguageEntry> FindLanguage(std::string_view code) const;
  std::string TableVersion(std::string_view code) const;
  bool MergeStrings(std::string_view code, std::string_view jsonText);

  std::vector<LanguageEntry> Languages() const;
  std::string CurrentCode() const;
  std::string DefaultCode() const;

  // The whole state, for the snapshot of the shipped languages and for restoring it.
  struct State {
    std::vector<LanguageEntry> languages;
    std::vector<TextTable> tables;
    std::string currentCode;
    std::string defaultCode = "en";
  };
  State Snapshot() const;
  void Restore(State state);

 private:
  // Readers take a reference-counted snapshot under a short lock; writers build a new
  // state and swap it in, so a reader never sees a table or code mid-change.
  std::shared_ptr<const State> Load() const;
  void Store(std::shared_ptr<const State> next);

  mutable std::mutex mutex_;  // guards state_ only, held for a pointer copy or swap
  std::mutex writeMutex_;     // serialises writers so one never drops another's change
  std::shared_ptr<const State> state_;
};

}  // namespace qlm
