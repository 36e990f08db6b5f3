/*
 * Keeps the languages and their text tables in one State that is replaced as a whole when
 * something changes. Readers copy the shared pointer through Load and work on that snapshot;
 * writers take writeMutex_, copy the current State, change the copy and hand it to Store. Language
 * files are parsed as JSON into flat lists of key and text, each list with a version hashed from
 * the same parse. Lookups search linearly, first by code and then by key.
 */
#include "core/lang.h"

#include <algorithm>

#include "core/assets.h"
#include "core/json.h"
#include "core/sha256.h"

namespace qlm {
namespace {

constexpr std::size_t kVersionDigits = 16;

// Hashes the compact dump, not the file's own text, so spacing does not matter: {"a": "x"} and
// {"a":"x"} give the same version. The 64 hex digits of the hash are cut to the first 16.
std::string VersionOfObject(const JsonValue& root) {
  return Sha256::HashHex(root.Dump(false)).substr(0, kVersionDigits);
}

// Parses a language file once and keeps its string members in file order, together with
// the version of the same parse.
bool BuildTable(std::string_view code, std::string_view jsonText, TextTable& table) {
  JsonValue root;
  // The table is touched only after the parse has succeeded, so a false return leaves it as it
  // was.
  if (!root.Parse(jsonText) || !root.IsObject()) return false;
  table.code.assign(code);
  table.version = VersionOfObject(root);
  table.entries.clear();
  table.entries.reserve(root.entries.size());
  for (const JsonEntry& member : root.entries) {
    // Members that are not strings are left out of the table but still count towards its version,
    // which covers the whole root.
    if (member.value.IsString()) table.entries.emplace_back(member.key, member.value.text);
  }
  return true;
}

// The pointer leads into state, so the caller must keep its snapshot alive while using it.
const TextTable* FindTable(const Lang::State& state, std::string_view code) {
  for (const TextTable& table : state.tables) {
    if (table.code == code) return &table;
  }
  return nullptr;
}

// At most one table per code: a newer table takes the place of the old one.
void PutTable(Lang::State& state, TextTable table) {
  for (TextTable& existing : state.tables) {
    if (existing.code == table.code) {
      existing = std::move(table);
      return;
    }
  }
  state.tables.push_back(std::move(table));
}

// An empty text is still a found text: only a missing table or key gives nullptr and lets
// Translate fall back. If a key occurs twice, the first entry wins.
const std::string* FindText(const Lang::State& state, std::string_view code, std::string_view key) {
  const TextTable* table = FindTable(state, code);
  if (table == nullptr) return nullptr;
  for (const auto& [entryKey, text] : table->entries) {
    if (entryKey == key) return &text;
  }
  return nullptr;
}

bool Listed(const std::vector<LanguageEntry>& languages, std::string_view code) {
  return std::any_of(languages.begin(), languages.end(),
                     [code](const LanguageEntry& entry) { return entry.code == code; });
}

std::string MemberText(const JsonValue& object, std::string_view key) {
  const JsonValue& value = object.Find(key);
  return value.IsString() ? value.text : std::string();
}

}  // namespace

std::string LanguageVersion(std::string_view jsonText) {
  JsonValue root;
  if (!root.Parse(jsonText) || !root.IsObject()) return std::string();
  return VersionOfObject(root);
}

// state_ starts as an empty State and is never null, so callers dereference Load() without a
// check.
Lang::Lang() : state_(std::make_shared<const State>()) {}

std::shared_ptr<const Lang::State> Lang::Load() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

// Callers hold writeMutex_ from their Load to this call; mutex_ is always the inner of the two
// locks.
void Lang::Store(std::shared_ptr<const State> next) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    state_.swap(next);
  }
  // next now holds the previous state; a reader may still share it, and otherwise it is
  // freed here, outside the lock.
}

bool Lang::LoadFromAssets(const Assets& assets, std::string_view folder) {
  std::lock_guard<std::mutex> writer(writeMutex_);
  // Starting from a copy keeps currentCode, so a reload does not lose the chosen language if it is
  // still listed.
  auto next = std::make_shared<State>(*Load());
  next->languages.clear();
  next->tables.clear();

  const std::string prefix = std::string(folder) + "/";
  // Every way out stores what was built so far: a failed load leaves no languages and no
  // tables behind, so texts show their keys instead of stale ones.
  auto finish = [&](bool ok) {
    Store(std::move(next));
    return ok;
  };

  std::string indexText;
  JsonValue index;
  if (!assets.ReadText(prefix + "languages.json", indexText) || !index.Parse(indexText)) {
    return finish(false);
  }
  const JsonValue& defaultCode = index.Find("default");
  // Without a string here the earlier default stays, which is "en" in a new Lang.
  if (defaultCode.IsString()) next->defaultCode = defaultCode.text;

  const JsonValue& list = index.Find("languages");
  if (!list.IsArray()) return finish(false);
  for (const JsonEntry& element : list.entries) {
    LanguageEntry entry{MemberText(element.value, "code"), MemberText(element.value, "name"),
                        MemberText(element.value, "flag")};
    // The code also names the language's file, so an entry without one cannot be used.
    if (entry.code.empty()) continue;
    std::string fileText;
    TextTable table;
    if (assets.ReadText(prefix + entry.code + ".json", fileText) && BuildTable(entry.code, fileText, table)) {
      PutTable(*next, std::move(table));
    }
    // Listed even when its file could not be read or parsed; its texts then come from the default
    // language. The move comes last because the code is needed above.
    next->languages.push_back(std::move(entry));
  }

  if (next->languages.empty()) return finish(false);
  // The default is settled first because the current code may fall back to it.
  if (!Listed(next->languages, next->defaultCode)) next->defaultCode = next->languages.front().code;
  if (next->currentCode.empty() || !Listed(next->languages, next->currentCode)) {
    next->currentCode = next->defaultCode;
  }
  return finish(true);
}

// Both lookups use one snapshot, so a concurrent change cannot mix two states. The text is
// returned as a copy because the snapshot may be freed on return.
std::string Lang::Translate(std::string_view key) const {
  const std::shared_ptr<const State> state = Load();
  if (const std::string* text = FindText(*state, state->currentCode, key)) return *text;
  if (state->currentCode != state->defaultCode) {
    if (const std::string* text = FindText(*state, state->defaultCode, key)) return *text;
  }
  return std::string(key);
}

bool Lang::SetCurrent(std::string_view code) {
  std::lock_guard<std::mutex> writer(writeMutex_);
  const std::shared_ptr<const State> state = Load();
  if (!Listed(state->languages, code)) return false;
  // Choosing the current language again succeeds without building a new state.
  if (state->currentCode == code) return true;
  auto next = std::make_shared<State>(*state);
  next->currentCode.assign(code);
  Store(std::move(next));
  return true;
}

// Changes the list and the codes only: the tables stay, including those of languages no longer
// listed. An empty list is ignored, so front() below has an element.
void Lang::SetLanguages(const std::vector<LanguageEntry>& languages, std::string_view defaultCode) {
  if (languages.empty()) return;
  std::lock_guard<std::mutex> writer(writeMutex_);
  auto next = std::make_shared<State>(*Load());
  next->languages = languages;
  next->defaultCode = Listed(languages, defaultCode) ? std::string(defaultCode) : languages.front().code;
  if (next->currentCode.empty() || !Listed(languages, next->currentCode)) {
    next->currentCode = next->defaultCode;
  }
  Store(std::move(next));
}

std::optional<LanguageEntry> Lang::FindLanguage(std::string_view code) const {
  const std::shared_ptr<const State> state = Load();
  for (const LanguageEntry& entry : state->languages) {
    if (entry.code == code) return entry;
  }
  return std::nullopt;
}

std::string Lang::TableVersion(std::string_view code) const {
  const std::shared_ptr<const State> state = Load();
  const TextTable* table = FindTable(*state, code);
  return table != nullptr ? table->version : std::string();
}

// Replaces the whole table for code rather than merging key by key, so a key missing from the new
// text is gone from it. The code need not be listed yet.
bool Lang::MergeStrings(std::string_view code, std::string_view jsonText) {
  if (code.empty()) return false;
  // Parsed before taking the writer lock: a large reply does not hold up other writers.
  TextTable table;
  if (!BuildTable(code, jsonText, table)) return false;
  std::lock_guard<std::mutex> writer(writeMutex_);
  auto next = std::make_shared<State>(*Load());
  PutTable(*next, std::move(table));
  Store(std::move(next));
  return true;
}

std::vector<LanguageEntry> Lang::Languages() const {
  return Load()->languages;
}

std::string Lang::CurrentCode() const {
  return Load()->currentCode;
}

std::string Lang::DefaultCode() const {
  return Load()->defaultCode;
}

Lang::State Lang::Snapshot() const {
  return *Load();
}

// Takes the state as given: unlike SetLanguages, it does not check the codes against the list.
void Lang::Restore(State state) {
  std::lock_guard<std::mutex> writer(writeMutex_);
  Store(std::make_shared<const State>(std::move(state)));
}

}  // namespace qlm
